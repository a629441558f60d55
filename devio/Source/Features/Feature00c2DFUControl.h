#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x00C2, the third DFU-control generation: the switch goes out without a reply,
// since the device may restart at once, and every failed transfer reports Failure.
class IIFeature00c2DFUControl {
public:
    // Never produced; there so that callers can subscribe as to the other generations.
    class ConfigReport {
    public:
        virtual void onCookieSet(unsigned int /*swid*/, unsigned short /*cookie*/) {}
        virtual ~ConfigReport() = default;
    };

    virtual ~IIFeature00c2DFUControl() = default;
    // Bit 0 of payload byte 2, handed on uninterpreted.
    virtual bool getDFUStatus(bool& status) = 0;
    // Set asks for the bootloader, clear takes the request back; true once written.
    virtual bool startDFU(bool enter, unsigned int param) = 0;
};

class IFeature00c2DFUControl : public IIFeature00c2DFUControl,
                               public Producer<IIFeature00c2DFUControl::ConfigReport> {
public:
    ~IFeature00c2DFUControl() override = default;
};

class Feature00c2DFUControl : public Feature,
                              public FeatureCreator<Feature00c2DFUControl>,
                              public IFeature00c2DFUControl {
public:
    using Feature::Feature;

    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<Byte>& payload) override;

    bool getDFUStatus(bool& status) override;
    bool startDFU(bool enter, unsigned int param) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion00c2 {
public:
    IFeatureForceInclusion00c2();
};
static IFeatureForceInclusion00c2 ForceInclusion00c2;

} // namespace devio
