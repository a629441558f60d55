#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8100: the profiles a gaming device keeps in its own memory. Onboard mode,
// the active profile and its resolution, memory reads and writes by sector and address, the CRC
// and macros. Nothing is kept here, not even between the steps of a memory write, and no memory
// content is interpreted.
class IIFeature8100OnboardProfiles {
public:
    // A profile number; its low 16 bits travel on the wire.
    enum ProfileId : std::uint32_t {};

    // The description of the device's profile support (reply bytes 0 to 9).
    struct OnboardProfilesInfo {
        std::uint32_t byte0 = 0;
        std::uint32_t byte1 = 0;
        std::uint32_t byte2 = 0;
        std::uint32_t byte3 = 0;
        std::uint32_t byte4 = 0;
        std::uint32_t byte5 = 0;
        std::uint32_t byte6 = 0;
        std::uint32_t word7 = 0; // bytes 7-8
        bool bits01Is2 = false;  // byte 9, bits 0-1 hold 2
        bool bits23Is2 = false;  // byte 9, bits 2-3 hold 2
        std::uint32_t bits45 = 0;
    };

    class Report {
    public:
        virtual ~Report() = default;
        virtual void onProfileActivated(ProfileId profile) = 0;
        virtual void onActiveProfileResolutionChanged(int resolution) = 0;
    };

    virtual ~IIFeature8100OnboardProfiles() = default;
    virtual bool GetOnboardProfilesInfo(OnboardProfilesInfo& info) = 0;
    virtual bool SetOnboardMode(bool onboard) = 0;
    virtual bool IsOnboardMode(bool& onboard) = 0;
    virtual bool SetActiveProfile(ProfileId profile) = 0;
    virtual bool GetActiveProfile(ProfileId& profile) = 0;
    // Sixteen bytes (or at least `count`) from the address; `data` takes the whole reply.
    virtual bool ReadData(int sector, int sectorAddr, std::vector<Byte>& data) = 0;
    virtual bool ReadData(int sector, int sectorAddr, uint8_t count, std::vector<Byte>& data) = 0;
    // A memory write: BeginWrite, any number of 16-byte WriteData, EndWrite, each its own request.
    virtual bool BeginWrite(int sector, int sectorAddr, int count) = 0;
    // 1 to 16 bytes, padded with zeros to 16; `value` is the device's answer.
    virtual bool WriteData(const std::vector<Byte>& data, int& value) = 0;
    virtual bool EndWrite() = 0;
    virtual bool ExecuteMacro(int first, int second) = 0;
    virtual bool GetCRC(int sector, std::vector<Byte>& data) = 0;
    virtual bool GetActiveProfileResolution(int& resolution) = 0;
    virtual bool SetActiveProfileResolution(int resolution) = 0;
};

class IFeature8100OnboardProfiles : public IIFeature8100OnboardProfiles,
                                    public Producer<IIFeature8100OnboardProfiles::Report> {
public:
    ~IFeature8100OnboardProfiles() override = default;
};

class Feature8100OnboardProfiles : public Feature,
                                   public FeatureCreator<Feature8100OnboardProfiles>,
                                   public IFeature8100OnboardProfiles {
public:
    Feature8100OnboardProfiles(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8100OnboardProfiles() override = default;

    bool GetOnboardProfilesInfo(OnboardProfilesInfo& info) override;
    bool SetOnboardMode(bool onboard) override;
    bool IsOnboardMode(bool& onboard) override;
    bool SetActiveProfile(ProfileId profile) override;
    bool GetActiveProfile(ProfileId& profile) override;
    bool ReadData(int sector, int sectorAddr, std::vector<Byte>& data) override;
    bool ReadData(int sector, int sectorAddr, uint8_t count, std::vector<Byte>& data) override;
    bool BeginWrite(int sector, int sectorAddr, int count) override;
    bool WriteData(const std::vector<Byte>& data, int& value) override;
    bool EndWrite() override;
    bool ExecuteMacro(int first, int second) override;
    bool GetCRC(int sector, std::vector<Byte>& data) override;
    bool GetActiveProfileResolution(int& resolution) override;
    bool SetActiveProfileResolution(int resolution) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;

private:
    // The operation's request; only a failed request is traced, under the operation's own
    // signature `function` with the text `failed`, not a reply that is too short.
    bool ask(const char* function, const char* failed, int command, const std::vector<Byte>& params,
             std::vector<Byte>& reply);
    bool read_data(const char* function, int sector, int sectorAddr, std::vector<Byte> params, std::size_t minimum,
                   std::vector<Byte>& data);
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8100 {
public:
    IFeatureForceInclusion8100();
};
static IFeatureForceInclusion8100 ForceInclusion8100;

} // namespace devio
