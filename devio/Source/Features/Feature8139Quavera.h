/*
 * Declares a racing-wheel feature with a get and a set for each of its two gains, KF and QV.
 * Getters fill an unsigned short through a pointer, setters take the value, and every call returns
 * success as bool. Listeners implement Event, which has one callback per gain, and subscribe
 * through the Producer base of IFeature8139Quavera. Feature8139Quavera combines that interface
 * with Feature and FeatureCreator.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8139: the two force gains of a racing wheel, KF and QV.
class IIFeature8139Quavera {
public:
    class Event {
    public:
        virtual ~Event() = default;
        virtual void onGainKFUpdated(unsigned short gain) = 0;
        virtual void onGainQVUpdated(unsigned short gain) = 0;
    };

    virtual ~IIFeature8139Quavera() = default;
    virtual bool getGainKF(unsigned short* gain) = 0;
    virtual bool setGainKF(unsigned short gain) = 0;
    virtual bool getGainQV(unsigned short* gain) = 0;
    virtual bool setGainQV(unsigned short gain) = 0;
};

class IFeature8139Quavera : public IIFeature8139Quavera, public Producer<IIFeature8139Quavera::Event> {};

class Feature8139Quavera : public Feature,
                           public FeatureCreator<Feature8139Quavera>,
                           public IFeature8139Quavera {
public:
    Feature8139Quavera(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getGainKF(unsigned short* gain) override;
    bool setGainKF(unsigned short gain) override;
    bool getGainQV(unsigned short* gain) override;
    bool setGainQV(unsigned short gain) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8139 {
public:
    IFeatureForceInclusion8139();
};
// Static at namespace scope, so each unit that includes this header constructs its own copy at
// start-up.
static IFeatureForceInclusion8139 ForceInclusion8139;

} // namespace devio
