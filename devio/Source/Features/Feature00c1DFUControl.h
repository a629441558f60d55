#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x00C1, the second DFU-control generation: a switch with a flag (set asks for
// the bootloader, clear takes the request back) and three parameters, and a read of one byte.
class IIFeature00c1DFUControl {
public:
    // Never produced; there so that callers can subscribe as to the other generations.
    class ConfigReport {
    public:
        virtual void onCookieSet(unsigned int /*swid*/, unsigned short /*cookie*/) {}
        virtual ~ConfigReport() = default;
    };

    virtual ~IIFeature00c1DFUControl() = default;
    // Payload byte 1, handed on uninterpreted.
    virtual bool GetDFUControl(unsigned int* value) = 0;
    // Only the low byte of each number goes out. Waits for the reply.
    virtual bool SetDFUControl(bool enter, unsigned int p1, unsigned int p2, unsigned int p3) = 0;
};

class IFeature00c1DFUControl : public IIFeature00c1DFUControl,
                               public Producer<IIFeature00c1DFUControl::ConfigReport> {
public:
    ~IFeature00c1DFUControl() override = default;
};

class Feature00c1DFUControl : public Feature,
                              public FeatureCreator<Feature00c1DFUControl>,
                              public IFeature00c1DFUControl {
public:
    using Feature::Feature;

    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<Byte>& payload) override;

    // Both keep the error of a failed send.
    bool GetDFUControl(unsigned int* value) override;
    bool SetDFUControl(bool enter, unsigned int p1, unsigned int p2, unsigned int p3) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion00c1 {
public:
    IFeatureForceInclusion00c1();
};
static IFeatureForceInclusion00c1 ForceInclusion00c1;

} // namespace devio
