#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x00C0, the first DFU-control generation: it can only ask the device to start
// its bootloader, and has nothing to read.
class IIFeature00c0DFUControl {
public:
    // Another program's answer to the switch function carries its configuration cookie.
    class ConfigReport {
    public:
        virtual void onCookieSet(unsigned int /*swid*/, unsigned short /*cookie*/) {}
        virtual ~ConfigReport() = default;
    };

    virtual ~IIFeature00c0DFUControl() = default;
    virtual bool SetDFUMode() = 0;
};

class IFeature00c0DFUControl : public IIFeature00c0DFUControl,
                               public Producer<IIFeature00c0DFUControl::ConfigReport> {
public:
    ~IFeature00c0DFUControl() override = default;
};

class Feature00c0DFUControl : public Feature,
                              public FeatureCreator<Feature00c0DFUControl>,
                              public IFeature00c0DFUControl {
public:
    using Feature::Feature;

    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<Byte>& payload) override;

    // Waits for the reply; the error is the send's.
    bool SetDFUMode() override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion00c0 {
public:
    IFeatureForceInclusion00c0();
};
static IFeatureForceInclusion00c0 ForceInclusion00c0;

} // namespace devio
