#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

enum LEDType : std::uint32_t {
    LEDTypeBattery = 1,
    LEDTypeDPI = 2,
    LEDTypeProfile = 3,
    LEDTypeLogo = 4,
    LEDTypeCosmetic = 5,
};

// Single-bit values: a set of them is a capability mask, one of them a state.
enum LEDCapability : std::uint32_t {
    LEDOff = 0x01,
    LEDOn = 0x02,
    LEDBlink = 0x04,
    LEDTraveling = 0x08,
    LEDRampUp = 0x10,
    LEDRampDown = 0x20,
    LEDHeartBeat = 0x40,
    LEDBreathing = 0x80,
};
using LEDState = LEDCapability;

enum LEDNvConfig : std::uint32_t { LEDNvAlwaysOff = 1, LEDNvAlwaysOn = 2, LEDNvNone = 3, LEDNvOnThenOff = 4 };

struct LEDInfo {
    std::int32_t index = 0; // echoed by the device
    std::int32_t type = 0;  // an LEDType
    std::int32_t physicalLEDs = 0;
    std::int32_t capabilities = 0;   // LEDCapability bits, 16 bits
    std::int32_t nvCapabilities = 0; // an LEDNvConfig
};

// HID++ 2.0 feature 0x1300: a device's LEDs, who controls them, their state (effect) and their
// stored configuration.
class IFeature1300LEDControl {
public:
    virtual ~IFeature1300LEDControl() = default;

    virtual bool GetLEDCount(int& count) = 0;
    virtual bool GetLEDInfo(int index, LEDInfo& info) = 0;
    virtual bool HasSWControl(bool& on) = 0;
    virtual bool SetSWControl(bool on) = 0;
    virtual bool GetLEDState(int index, LEDState& state) = 0;
    virtual bool GetLEDStateAdditionalInfo(int index, LEDState& state, int& stateParam, bool& extraPresent,
                                           int& extraValue) = 0;
    // noWait: the request is queued and its outcome dropped; the result is true whatever it brings.
    virtual bool SetLEDState(int index, LEDState state, int param1, int param2, int param3, bool noWait) = 0;
    virtual bool GetNvConfig(int index, LEDNvConfig& config) = 0;
    virtual bool SetNvConfig(int index, LEDNvConfig config) = 0;
    virtual future<void> SetLEDState_Async(int index, LEDState state, int param1, int param2, int param3) = 0;

    static const char* LEDTypeToString(LEDType type);
    // The names of the set bits, lowest first, each followed by a blank.
    static std::string LEDCapabilityToString(int mask);
    static const char* LEDStateToString(LEDCapability state);
    static const char* LEDNvConfigToString(int config);
};

// A set-state request still waiting in the device's queue for the same LED is brought up to the
// newest bytes rather than sent twice.
class Feature1300LEDControl : public Feature,
                              public FeatureCreator<Feature1300LEDControl>,
                              public IFeature1300LEDControl {
public:
    using Feature::Feature;

    bool GetLEDCount(int& count) override;
    bool GetLEDInfo(int index, LEDInfo& info) override;
    bool HasSWControl(bool& on) override;
    bool SetSWControl(bool on) override;
    bool GetLEDState(int index, LEDState& state) override;
    bool GetLEDStateAdditionalInfo(int index, LEDState& state, int& stateParam, bool& extraPresent,
                                   int& extraValue) override;
    bool SetLEDState(int index, LEDState state, int param1, int param2, int param3, bool noWait) override;
    bool GetNvConfig(int index, LEDNvConfig& config) override;
    bool SetNvConfig(int index, LEDNvConfig config) override;
    future<void> SetLEDState_Async(int index, LEDState state, int param1, int param2, int param3) override;

private:
    // The reply of one request, at least `minimum` bytes long; failures traced under the operation's
    // name and signature.
    bool read(int function, const std::vector<Byte>& params, std::size_t minimum, std::vector<Byte>& reply,
              const char* name, const char* signature);
    // The set-state request, queued with the same-LED match.
    future<std::vector<Byte>> sendState(int index, LEDState state, int param1, int param2, int param3);
};

class IFeatureForceInclusion1300 {
public:
    IFeatureForceInclusion1300();
};
static IFeatureForceInclusion1300 ForceInclusion1300;

} // namespace devio
