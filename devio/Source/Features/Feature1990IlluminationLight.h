/*
 * Three layers work together here. IIFeature1990IlluminationLight holds the wire function numbers,
 * the info and level-table structures and the Report callbacks. IFeature1990IlluminationLight adds
 * the pure virtual calls and makes the feature a Producer of Reports. Feature1990IlluminationLight
 * implements them on Feature. Brightness and colour temperature share one set of private helpers
 * that take the function index, so both controls reach the device through the same info,
 * level-read and level-write path. Device notifications arrive in onFeatureReport, and subscribers
 * hear of changes through the Report callbacks.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1990: a light's illumination, brightness and colour temperature, the level
// tables each of the two controls steps through, and their changes. Values are the device's own
// 16-bit numbers.
class IIFeature1990IlluminationLight {
public:
    // Function numbers sent with each request. Brightness sits at 2–6 and colour temperature at
    // 7–11 in parallel order, and the effective maximum is last at 12. Neither level reset has an
    // index of its own here.
    enum FunctionIndex : int {
        GetIlluminationFunction = 0,
        SetIlluminationFunction = 1,
        GetBrightnessInfoFunction = 2,
        GetBrightnessFunction = 3,
        SetBrightnessFunction = 4,
        GetBrightnessLevelsFunction = 5,
        SetBrightnessLevelsFunction = 6,
        GetColorTemperatureInfoFunction = 7,
        GetColorTemperatureFunction = 8,
        SetColorTemperatureFunction = 9,
        GetColorTemperatureLevelsFunction = 10,
        SetColorTemperatureLevelsFunction = 11,
        GetBrightnessEffectiveMaxFunction = 12,
    };

    // What an info request reports for one control; getControlInfo fills it for either control.
    // The words and flags are kept as the device's numbers, and no meaning is given to them here.
    struct ControlInfo {
        std::uint16_t word1 = 0;
        std::uint16_t word2 = 0;
        std::uint16_t word3 = 0;
        std::uint16_t count = 0; // 0..15
        bool flag0 = false;
        bool flag1 = false;
        bool flag2 = false;
        bool flag3 = false;
    };

    // A control's level table. levelType chooses between the kRange and kList forms, and a list is
    // carried in levels.
    struct ControlLevels {
        static constexpr int kRange = 1;
        static constexpr int kList = 2;
        // The count travels in four bits.
        static constexpr std::size_t kMaxLevels = 15;

        int levelType = 0; // kRange or kList; anything else is unsupported
        std::uint16_t range0 = 0;
        std::uint16_t range1 = 0;
        std::uint16_t range2 = 0;
        std::vector<std::uint16_t> levels;
    };

    // It has no named values, so the source stays the device's raw byte, and any uint8_t converts
    // to it.
    enum BrightnessClampedEventSource : std::uint8_t {};

    // Every callback has an empty default body, so a subscriber overrides only the changes it
    // needs.
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onIlluminationChanged(bool /*on*/) {}
        virtual void onBrightnessChanged(std::uint16_t /*value*/) {}
        virtual void onColorTemperatureChanged(std::uint16_t /*value*/) {}
        virtual void onBrightnessEffectiveMaxChanged(std::uint16_t /*value*/) {}
        virtual void onBrightnessClamped(BrightnessClampedEventSource /*source*/, std::uint16_t /*value*/) {}
    };

    virtual ~IIFeature1990IlluminationLight() = default;
};

// Adds the calls themselves, each returning a success flag, and lets subscribers register for
// Reports.
class IFeature1990IlluminationLight : public IIFeature1990IlluminationLight,
                                      public Producer<IIFeature1990IlluminationLight::Report> {
public:
    virtual bool GetIllumination(bool& on) = 0;
    virtual bool SetIllumination(bool on) = 0;
    virtual bool GetBrightnessInfo(ControlInfo& info) = 0;
    virtual bool GetBrightness(std::uint16_t& value) = 0;
    virtual bool SetBrightness(std::uint16_t value) = 0;
    virtual bool GetBrightnessLevels(ControlLevels& levels) = 0;
    virtual bool SetBrightnessLevels(const ControlLevels& levels) = 0;
    virtual bool ResetBrightnessLevels() = 0;
    virtual bool GetBrightnessEffectiveMax(std::uint16_t& value) = 0;
    virtual bool GetColorTemperatureInfo(ControlInfo& info) = 0;
    virtual bool GetColorTemperature(std::uint16_t& value) = 0;
    virtual bool SetColorTemperature(std::uint16_t value) = 0;
    virtual bool GetColorTemperatureLevels(ControlLevels& levels) = 0;
    virtual bool SetColorTemperatureLevels(const ControlLevels& levels) = 0;
    virtual bool ResetColorTemperatureLevels() = 0;
};

// A level-table read or write takes one exchange per packet and holds no lock across them: another
// client may change the table in between.
class Feature1990IlluminationLight : public Feature,
                                     public FeatureCreator<Feature1990IlluminationLight>,
                                     public IFeature1990IlluminationLight {
public:
    using Feature::Feature;

    bool GetIllumination(bool& on) override;
    bool SetIllumination(bool on) override;
    bool GetBrightnessInfo(ControlInfo& info) override;
    bool GetBrightness(std::uint16_t& value) override;
    bool SetBrightness(std::uint16_t value) override;
    bool GetBrightnessLevels(ControlLevels& levels) override;
    bool SetBrightnessLevels(const ControlLevels& levels) override;
    bool ResetBrightnessLevels() override;
    bool GetBrightnessEffectiveMax(std::uint16_t& value) override;
    bool GetColorTemperatureInfo(ControlInfo& info) override;
    bool GetColorTemperature(std::uint16_t& value) override;
    bool SetColorTemperature(std::uint16_t value) override;
    bool GetColorTemperatureLevels(ControlLevels& levels) override;
    bool SetColorTemperatureLevels(const ControlLevels& levels) override;
    bool ResetColorTemperatureLevels() override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;

private:
    // The caller passes its function index, which lets one routine serve both controls; name tells
    // the two controls apart.
    bool getControlInfo(const std::string& name, FunctionIndex function, ControlInfo& info);
    bool getControlLevels(const std::string& name, FunctionIndex function, ControlLevels& levels);
    bool setControlLevels(const std::string& name, FunctionIndex function, const ControlLevels& levels);

    // One big-endian 16-bit value from `function`; `name` and `signature` name the operation in traces.
    bool readValue(FunctionIndex function, std::uint16_t& value, const char* name, const char* signature);
    bool sendLevelPacket(FunctionIndex function, const std::vector<Byte>& packet);
};

class IFeatureForceInclusion1990 {
public:
    IFeatureForceInclusion1990();
};
// Because this object is static in a header, each source file that includes the header gets its
// own instance, built during static initialisation.
static IFeatureForceInclusion1990 ForceInclusion1990;

} // namespace devio
