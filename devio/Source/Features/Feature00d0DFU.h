#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// The device's one-byte DFU status, passed on unchanged; the caller gives the values their meaning.
enum DfuStatus : std::uint32_t {};

// HID++ 2.0 feature 0x00D0: a device in its bootloader takes an image's start, its 16-byte packets
// and the restart. Every status the device reports about a packet, answered or sent by itself,
// reaches the subscribers as the one event onDfuStatus; the feature keeps nothing of a transfer.
class IIFeature00d0DFU {
public:
    class Report {
    public:
        virtual void onDfuStatus(unsigned int packet, std::vector<Byte> payload) = 0;
        virtual ~Report() = default;
    };

    struct DfuCmdDataResult {
        DfuStatus status{};     // payload byte 4
        std::vector<Byte> data; // the whole answer payload
        unsigned int packet = 0; // the number a data packet went out as; 0 for the start
    };

    virtual ~IIFeature00d0DFU() = default;
    virtual future<DfuCmdDataResult> DfuStart(std::vector<Byte> data) = 0;
    // `packet` is the number of the status being answered; the data goes out as packet + 1.
    virtual future<void> DFUSendPacketAsync(unsigned int packet, std::vector<Byte> data) = 0;
    virtual future<DfuCmdDataResult> DFUSendPacketAsync_WithResult(unsigned int packet,
                                                                   std::vector<Byte> data) = 0;
    // 255 restarts every entity, another value the one entity of that number.
    virtual future<void> RestartAsync(int value) = 0;
    virtual bool DfuStart(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply) = 0;
    virtual bool DFUSendPacket(unsigned int packet, std::vector<Byte> data) = 0;
    virtual bool Restart(int value) = 0;
};

class IFeature00d0DFU : public IIFeature00d0DFU, public Producer<IIFeature00d0DFU::Report> {
public:
    ~IFeature00d0DFU() override = default;
};

class Feature00d0DFU : public Feature, public FeatureCreator<Feature00d0DFU>, public IFeature00d0DFU {
public:
    using Feature::Feature;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;

    future<DfuCmdDataResult> DfuStart(std::vector<Byte> data) override;
    future<void> DFUSendPacketAsync(unsigned int packet, std::vector<Byte> data) override;
    future<DfuCmdDataResult> DFUSendPacketAsync_WithResult(unsigned int packet, std::vector<Byte> data) override;
    future<void> RestartAsync(int value) override;
    bool DFUSendPacket(unsigned int packet, std::vector<Byte> data) override;
    bool DfuStart(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply) override;
    bool Restart(int value) override;

    // A data packet as function 0 to 3, its answer decoded; no event.
    future<DfuCmdDataResult> DfuCmdData(int function, std::vector<Byte> data);
    bool DfuCmdData0(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply);
    bool DfuCmdData1(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply);
    bool DfuCmdData2(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply);
    bool DfuCmdData3(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply);

private:
    // The function id `function` with the caller's bytes, the answer decoded with packet 0.
    future<DfuCmdDataResult> command(int function, std::vector<Byte> data);
    // Waits for a start or data command: a device-library failure goes into the last-error record
    // and leaves the outputs alone.
    bool waited(future<DfuCmdDataResult> answer, DfuStatus& status, std::vector<Byte>* reply);
    void report_status(unsigned int packet, std::vector<Byte> payload);
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion00d0 {
public:
    IFeatureForceInclusion00d0();
};
static IFeatureForceInclusion00d0 ForceInclusion00d0;

} // namespace devio
