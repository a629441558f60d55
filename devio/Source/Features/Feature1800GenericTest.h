#pragma once

#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1800: free-form test commands the device defines, sent as function 0 with the
// command as the first parameter byte; every notification is handed on as it came.
class IIFeature1800GenericTest {
public:
    class GenericResponse {
    public:
        virtual ~GenericResponse() = default;
        virtual void onTestResponse(int /*event*/, const std::vector<Byte>& /*payload*/) {}
    };

    virtual ~IIFeature1800GenericTest() = default;
};

class IFeature1800GenericTest : public IIFeature1800GenericTest,
                                public Producer<IIFeature1800GenericTest::GenericResponse> {
public:
    // The reply must repeat the command in its first byte; `response` (if set) gets the whole payload.
    virtual bool sendCommand(Byte command, std::vector<Byte> params, std::vector<Byte>* response) = 0;
};

class Feature1800GenericTest : public Feature,
                               public FeatureCreator<Feature1800GenericTest>,
                               public IFeature1800GenericTest {
public:
    using Feature::Feature;

    bool sendCommand(Byte command, std::vector<Byte> params, std::vector<Byte>* response) override;
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1800 {
public:
    IFeatureForceInclusion1800();
};
static IFeatureForceInclusion1800 ForceInclusion1800;

} // namespace devio
