#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8127: the dual clutch of a racing wheel: an information byte, the usage of a
// button and four settings (two flags, two one-byte values).
class IIFeature8127DualClutch {
public:
    // A state the device defines, carried as its byte.
    enum DualClutchState : int {};

    class Report {
    public:
        virtual ~Report() = default;
        virtual void OnSettingsChanged(bool flag0, int value1, int value2, bool flag3,
                                       DualClutchState clutchState, bool flag5) = 0;
    };

    virtual ~IIFeature8127DualClutch() = default;
    virtual bool GetInfo(int* info) = 0;
    virtual bool GetButtonUsage(int button, int* usage) = 0;
    virtual bool GetSettings(bool* flag0, int* value1, int* value2, bool* flag3) = 0;
    virtual bool SetSettings(bool flag0, int value1, int value2, bool flag3) = 0;
};

class IFeature8127DualClutch : public IIFeature8127DualClutch,
                               public Producer<IIFeature8127DualClutch::Report> {};

// Reply bytes the answer lacks read as 0: no operation tests a length.
class Feature8127DualClutch : public Feature,
                              public FeatureCreator<Feature8127DualClutch>,
                              public IFeature8127DualClutch {
public:
    Feature8127DualClutch(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool GetInfo(int* info) override;
    bool GetButtonUsage(int button, int* usage) override;
    bool GetSettings(bool* flag0, int* value1, int* value2, bool* flag3) override;
    bool SetSettings(bool flag0, int value1, int value2, bool flag3) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8127 {
public:
    IFeatureForceInclusion8127();
};
static IFeatureForceInclusion8127 ForceInclusion8127;

} // namespace devio
