#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x80A3: the response curve of each analogue axis of a racing device, as three
// parameter bytes and a flag, and the output the curve gives for one input. Axes and values are
// taken as int and sent as their low bits.
class IFeature80A3LegacyAxisResponseCurve {
public:
    struct axis_properties {
        Byte value = 0; // as the device gives it
    };
    struct axis_parameters {
        int parameter1 = 0; // each one byte, 0-255
        int parameter2 = 0;
        int parameter3 = 0;
        bool flag = false;
    };

    virtual ~IFeature80A3LegacyAxisResponseCurve() = default;
    virtual bool GetInfo(int* value) = 0;
    virtual bool GetAxisInfo(int axis, int* value1, int* value2, int* value3,
                             axis_properties* properties) = 0;
    virtual bool GetAxisParameters(int axis, axis_parameters* parameters) = 0;
    virtual bool SetAxisParameters(int axis, const axis_parameters& parameters) = 0;
    virtual bool GetCalculatedValue(int axis, int input, int* output) = 0;
};

class Feature80A3LegacyAxisResponseCurve : public Feature,
                                           public FeatureCreator<Feature80A3LegacyAxisResponseCurve>,
                                           public IFeature80A3LegacyAxisResponseCurve {
public:
    Feature80A3LegacyAxisResponseCurve(int id, Byte index, std::weak_ptr<IDevice> device,
                                       FeatureProtocol protocol);

    bool GetInfo(int* value) override;
    bool GetAxisInfo(int axis, int* value1, int* value2, int* value3, axis_properties* properties) override;
    bool GetAxisParameters(int axis, axis_parameters* parameters) override;
    bool SetAxisParameters(int axis, const axis_parameters& parameters) override;
    bool GetCalculatedValue(int axis, int input, int* output) override;
};

class IFeatureForceInclusion80A3 {
public:
    IFeatureForceInclusion80A3();
};
static IFeatureForceInclusion80A3 ForceInclusion80A3;

} // namespace devio
