#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1F20: a measurement device's state (a 16-bit value and four flags), its sleep
// timeout in non-volatile memory and, from feature version 4 on, one extended setting. The feature
// learns its version from the device's Root feature.
class IIFeature1F20ADCMeasurement {
public:
    struct DeviceState {
        std::uint16_t measurement = 0;
        bool flagBit1 = false;
        bool flagBit0 = false;
        bool flagBit2 = false;
        bool flagBit3 = false;
    };

    // A bit set of extended settings; bit 0 is the one this feature reads and writes.
    enum SettingsFlags : std::uint32_t { SettingBit0 = 1 };

    class Report {
    public:
        virtual ~Report() = default;
        virtual void onStatusChange(const DeviceState& /*state*/) {}
    };

    virtual ~IIFeature1F20ADCMeasurement() = default;
};

// Refusals and replies too short return false without touching the last-error record.
class IFeature1F20ADCMeasurement : public IIFeature1F20ADCMeasurement,
                                   public Producer<IIFeature1F20ADCMeasurement::Report> {
public:
    // `index` 0 to 15.
    virtual bool GetDeviceState(DeviceState& state, int index) = 0;
    virtual bool GetNvSleepTimeout(unsigned char& timeout) = 0;
    virtual bool SetNvSleepTimeout(unsigned char timeout) = 0;
    // Version 4 and above; `value` is written only when the reply's flags hold bit 0.
    virtual bool GetExtendedSettings(SettingsFlags& flags, unsigned char& value) = 0;
    // Version 4 and above; only SettingBit0.
    virtual bool SetExtendedSetting(SettingsFlags setting, unsigned char value) = 0;
};

class Feature1F20ADCMeasurement : public Feature,
                                  public FeatureCreator<Feature1F20ADCMeasurement>,
                                  public IFeature1F20ADCMeasurement {
public:
    using Feature::Feature;

    bool GetDeviceState(DeviceState& state, int index) override;
    bool GetNvSleepTimeout(unsigned char& timeout) override;
    bool SetNvSleepTimeout(unsigned char timeout) override;
    bool GetExtendedSettings(SettingsFlags& flags, unsigned char& value) override;
    bool SetExtendedSetting(SettingsFlags setting, unsigned char value) override;

    // The version learned from the Root feature; asks it while the version is not known.
    int version() override;
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;

    void cacheFeatureVersion();
    // From the version already learned, without asking: false while it is not known.
    bool hasExtendedSettings() const;

private:
    // Learns the version first when it is not known yet.
    bool extendedSettingsSupported();

    // Written by whichever caller learns the version; two that race store the same answer.
    std::atomic<unsigned int> m_cachedVersion{255};
};

class IFeatureForceInclusion1F20 {
public:
    IFeatureForceInclusion1F20();
};
static IFeatureForceInclusion1F20 ForceInclusion1F20;

} // namespace devio
