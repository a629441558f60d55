#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x2121: the high-resolution wheel's capabilities, mode (four flags and two
// values), ratchet switch and analytics data; its notifications, and the settings that other
// programs read or write, become events.
class IIFeature2121HiResWheel {
public:
    class Report {
    public:
        virtual void onGetAnalyticsData(unsigned int /*swid*/, std::vector<Byte> /*data*/) {}
        virtual void onWheelMovement(bool /*high_resolution*/, unsigned int /*periods*/, int /*delta_v*/,
                                     int /*delta_h*/) {}
        virtual ~Report() = default;
    };

    // Another program set the wheel mode: the flags and values its answer carried.
    class SettingChange {
    public:
        virtual void onSettingChange(unsigned int /*swid*/, bool /*flag0*/, bool /*flag1*/, bool /*flag2*/,
                                     unsigned int /*value1*/, unsigned int /*value2*/, bool /*flag3*/) {}
        virtual ~SettingChange() = default;
    };

    class RatchetSwitch {
    public:
        virtual void onRatchetSwitch(bool /*state*/) {}
        virtual ~RatchetSwitch() = default;
    };

    virtual ~IIFeature2121HiResWheel() = default;
    virtual bool GetWheelCapability(unsigned int* multiplier, bool* cap0, bool* cap1, bool* cap2, bool* cap3,
                                    bool* cap4, unsigned int* value2, unsigned int* value3) = 0;
    virtual bool GetWheelMode(bool* flag0, bool* flag1, bool* flag2, unsigned int* value1,
                              unsigned int* value2, bool* flag3) = 0;
    virtual bool SetWheelMode(bool flag0, bool flag1, bool flag2, unsigned int value1, unsigned int value2,
                              bool flag3, bool* out_flag0, bool* out_flag1, bool* out_flag2,
                              unsigned int* out_value1, unsigned int* out_value2, bool* out_flag3) = 0;
    virtual bool GetRatchetSwitchState(bool* state) = 0;
    virtual bool GetAnalyticsData(std::vector<Byte>* data) = 0;
    // Writes the default wheel mode; completes once the device answered, whatever it answered.
    virtual future<void> Reset() = 0;
    virtual bool GetWheelMode(bool* flag0, bool* flag1, unsigned int* value1, unsigned int* value2) = 0;
    virtual bool SetWheelMode(bool flag0, bool flag1, unsigned int value1, unsigned int value2,
                              bool* out_flag0, bool* out_flag1, unsigned int* out_value1,
                              unsigned int* out_value2) = 0;
};

class IFeature2121HiResWheel : public IIFeature2121HiResWheel,
                               public Producer<IIFeature2121HiResWheel::Report>,
                               public Producer<IIFeature2121HiResWheel::SettingChange>,
                               public Producer<IIFeature2121HiResWheel::RatchetSwitch> {
public:
    ~IFeature2121HiResWheel() override = default;
};

class Feature2121HiResWheel : public Feature,
                              public FeatureCreator<Feature2121HiResWheel>,
                              public IFeature2121HiResWheel {
public:
    Feature2121HiResWheel(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature2121HiResWheel() override = default;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<Byte>& payload) override;

    bool GetWheelCapability(unsigned int* multiplier, bool* cap0, bool* cap1, bool* cap2, bool* cap3,
                            bool* cap4, unsigned int* value2, unsigned int* value3) override;
    bool GetWheelMode(bool* flag0, bool* flag1, bool* flag2, unsigned int* value1, unsigned int* value2,
                      bool* flag3) override;
    bool GetWheelMode(bool* flag0, bool* flag1, unsigned int* value1, unsigned int* value2) override;
    // Marks the device configured before it sends; sends nothing when that fails.
    bool SetWheelMode(bool flag0, bool flag1, bool flag2, unsigned int value1, unsigned int value2,
                      bool flag3, bool* out_flag0, bool* out_flag1, bool* out_flag2, unsigned int* out_value1,
                      unsigned int* out_value2, bool* out_flag3) override;
    bool SetWheelMode(bool flag0, bool flag1, unsigned int value1, unsigned int value2, bool* out_flag0,
                      bool* out_flag1, unsigned int* out_value1, unsigned int* out_value2) override;
    bool GetRatchetSwitchState(bool* state) override;
    bool GetAnalyticsData(std::vector<Byte>* data) override;
    future<void> Reset() override;

private:
    // The function's answer when it has at least `least` bytes; false with the error otherwise.
    bool ask(int function, const std::vector<Byte>& params, Cached cached, std::size_t least,
             std::vector<Byte>& reply);
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusionFeature2121HiResWheel {
public:
    IFeatureForceInclusionFeature2121HiResWheel();
};
using IFeatureForceInclusion2121 = IFeatureForceInclusionFeature2121HiResWheel;
static IFeatureForceInclusionFeature2121HiResWheel ForceInclusion2121;

} // namespace devio
