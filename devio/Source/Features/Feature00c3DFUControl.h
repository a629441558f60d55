#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x00C3, the fourth DFU-control generation: as 0x00C2, with a read that tells
// how the switch takes effect and within what time-out, and a notification when that time-out
// passed without the switch.
class IIFeature00c3DFUControl {
public:
    // Payload byte 3 of the read, handed on unchanged; the caller gives the values their meaning.
    enum ActionType : Byte {};

    class Events {
    public:
        virtual ~Events() = default;
        virtual void onDfuTimeoutEvent() {}
    };

    virtual ~IIFeature00c3DFUControl() = default;
    // Each non-null output is written on success, none on failure; `extra` is made 3 bytes long.
    virtual bool getDfuControl(bool* enabled, Byte* param, Byte* timeout, ActionType* action,
                               std::vector<Byte>* extra) = 0;
    // Set asks for the bootloader, clear takes the request back; true once written.
    virtual bool setDfuControl(bool enter, Byte param) = 0;
};

class IFeature00c3DFUControl : public IIFeature00c3DFUControl, public Producer<IIFeature00c3DFUControl::Events> {
public:
    ~IFeature00c3DFUControl() override = default;
};

class Feature00c3DFUControl : public Feature,
                              public FeatureCreator<Feature00c3DFUControl>,
                              public IFeature00c3DFUControl {
public:
    using Feature::Feature;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<Byte>& payload) override;

    bool getDfuControl(bool* enabled, Byte* param, Byte* timeout, ActionType* action,
                       std::vector<Byte>* extra) override;
    bool setDfuControl(bool enter, Byte param) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion00c3 {
public:
    IFeatureForceInclusion00c3();
};
static IFeatureForceInclusion00c3 ForceInclusion00c3;

} // namespace devio
