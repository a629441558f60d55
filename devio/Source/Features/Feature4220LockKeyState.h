#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x4220: the keyboard's lock states as one byte, and each change of them.
class IIFeature4220LockKeyState {
public:
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onLockKeyChange(short /*lockStates*/) {}
    };
    virtual ~IIFeature4220LockKeyState() = default;
};

class IFeature4220LockKeyState : public IIFeature4220LockKeyState, public Producer<IIFeature4220LockKeyState::Report> {
public:
    ~IFeature4220LockKeyState() override = default;
    virtual bool GetLockState(short* lockStates) = 0;
};

class Feature4220LockKeyState : public Feature,
                                public FeatureCreator<Feature4220LockKeyState>,
                                public IFeature4220LockKeyState {
public:
    using Feature::Feature;
    ~Feature4220LockKeyState() override = default;

    bool GetLockState(short* lockStates) override;

    // Every notification is a lock-state change, whatever its event number.
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature4220LockKeyState {
public:
    IFeatureForceInclusionFeature4220LockKeyState();
};
using IFeatureForceInclusion4220 = IFeatureForceInclusionFeature4220LockKeyState;
static IFeatureForceInclusionFeature4220LockKeyState ForceInclusion4220;

} // namespace devio
