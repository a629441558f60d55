#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/LedHelper.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x807A: the rev-light bar of a racing wheel, its display modes, LED colours and
// three RPM values.
class IIFeature807ARpmIndicator {
public:
    // A mode id the device defines; passed through unchanged.
    enum mode : unsigned char {};

    class Report {
    public:
        virtual ~Report() = default;
        virtual void OnRPMModeChanged(mode newMode) = 0;
    };

    virtual ~IIFeature807ARpmIndicator() = default;
    virtual bool GetInfo(LedHelper::LedType* ledType, int* value1, int* modeCount) = 0;
    virtual bool GetModeInfo(std::vector<mode>* modes) = 0;
    virtual bool GetMode(mode* current) = 0;
    virtual bool SetMode(mode newMode, mode* answered) = 0;
    virtual bool GetLedColor(int selector, int count, std::vector<unsigned int>* colours) = 0;
    virtual bool SetLedColor(int selector, int count, const std::vector<unsigned int>& colours) = 0;
    virtual bool SetRpm(int rpm1, int rpm2, int rpm3) = 0;
    virtual bool GetRpm(int* rpm1, int* rpm2, int* rpm3) = 0;
};

class IFeature807ARpmIndicator : public IIFeature807ARpmIndicator,
                                 public Producer<IIFeature807ARpmIndicator::Report> {};

// Remembers the LED layout and the mode count once read (0 until then), so the colour and mode
// operations ask the device for them only once.
class Feature807ARpmIndicator : public Feature,
                                public FeatureCreator<Feature807ARpmIndicator>,
                                public IFeature807ARpmIndicator {
public:
    Feature807ARpmIndicator(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool GetInfo(LedHelper::LedType* ledType, int* value1, int* modeCount) override;
    bool GetModeInfo(std::vector<mode>* modes) override;
    bool GetMode(mode* current) override;
    bool SetMode(mode newMode, mode* answered) override;
    bool GetLedColor(int selector, int count, std::vector<unsigned int>* colours) override;
    bool SetLedColor(int selector, int count, const std::vector<unsigned int>& colours) override;
    bool SetRpm(int rpm1, int rpm2, int rpm3) override;
    bool GetRpm(int* rpm1, int* rpm2, int* rpm3) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;

private:
    // The LED layout, read into the cache when it is still unknown.
    bool known_led_type(LedHelper::LedType& type);

    // Written by whichever thread reads function 0; concurrent first reads store the same values.
    std::atomic<LedHelper::LedType> m_ledType{LedHelper::LedType{}};
    std::atomic<int> m_modeCount{0};
};

class IFeatureForceInclusion807A {
public:
    IFeatureForceInclusion807A();
};
static IFeatureForceInclusion807A ForceInclusion807A;

} // namespace devio
