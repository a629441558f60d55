/*
 * Declares the force-feedback feature of a racing wheel in three layers: a pure interface of
 * operations, an interface that adds a Producer of ForceNotification subscribers, and the concrete
 * Feature that implements both. Every download method takes the same effect header fields first
 * (an out-pointer for the slot id, type, axis, auto-start, duration, delay) and then the fields of
 * its own kind. The concrete class also exposes packEffectHeader and downloadEffect as the shared
 * steps for building and sending a record. Every operation returns a bool, and values come back
 * through out-pointers.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8123: the force-feedback motor of a racing wheel. Effects of four kinds are
// packed into the device's fixed-point records and downloaded into its slots; the device tells which
// effects expired.
class IIFeature8123ForceFeedback {
public:
    // Values the device defines; only their low bits travel (4, 3 and 8 bits).
    enum EffectType : int {};
    // Like EffectType, these enums list no enumerators; with a fixed int base any int converts
    // with static_cast, so callers pass the device's numbers directly.
    enum ForceAxis : int {};
    enum EffectState : int {};

    // The element type of the Producer that IFeature8123ForceFeedback adds.
    class ForceNotification {
    public:
        virtual ~ForceNotification() = default;
        // One call can carry several ids at once, as a vector.
        virtual void onExpiredForces(const std::vector<unsigned int>& effectIds) = 0;
    };

    virtual ~IIFeature8123ForceFeedback() = default;
    // Fills two raw information bytes; their meaning is left to the caller.
    virtual bool getInfo(unsigned int* infoByte0, unsigned int* infoByte1) = 0;
    virtual bool resetAll() = 0;
    // effectId is an out-parameter for the slot the device assigns, not an input; the float levels
    // are turned into the device's fixed-point fields by the implementation.
    virtual bool downloadEffectConstant(unsigned int* effectId, EffectType type, ForceAxis axis,
                                        bool autoStart, unsigned int duration, unsigned int delay,
                                        float level, float attackLevel, unsigned int attackLength,
                                        float fadeLevel, unsigned int fadeLength) = 0;
    // Periodic effects add magnitude, offset, period, phase and a trailing factor to the attack
    // and fade envelope that the constant kind has.
    virtual bool downloadEffectPeriodic(unsigned int* effectId, EffectType type, ForceAxis axis,
                                        bool autoStart, unsigned int duration, unsigned int delay,
                                        float magnitude, float offset, unsigned int period, float phase,
                                        float attackLevel, unsigned int attackLength, float fadeLevel,
                                        unsigned int fadeLength, float trailingFactor) = 0;
    // Condition effects carry no envelope: they describe a response split at centre, with a
    // coefficient and a saturation on each side and a dead band.
    virtual bool downloadEffectCondition(unsigned int* effectId, EffectType type, ForceAxis axis,
                                         bool autoStart, unsigned int duration, unsigned int delay,
                                         float leftSaturation, float leftCoefficient, float deadBand,
                                         float centre, float rightCoefficient, float rightSaturation) = 0;
    // Ramp effects replace the single level with a start and an end level and keep the envelope
    // fields.
    virtual bool downloadEffectRamp(unsigned int* effectId, EffectType type, ForceAxis axis, bool autoStart,
                                    unsigned int duration, unsigned int delay, float startLevel,
                                    float endLevel, float attackLevel, unsigned int attackLength,
                                    float fadeLevel, unsigned int fadeLength) = 0;
    // Acts on an effect already in a slot, named by its id.
    virtual bool setEffectState(unsigned int effectId, EffectState state) = 0;
    virtual bool destroyEffect(unsigned int effectId) = 0;
    virtual bool getAperture(unsigned int* aperture) = 0;
    virtual bool setAperture(unsigned int aperture) = 0;
    virtual bool getGlobalGains(float* gain1, float* gain2) = 0;
    virtual bool setGlobalGains(float gain1, float gain2) = 0;
};

// Adds the subscriber list to the operations; code that only sends commands can hold the
// IIFeature8123ForceFeedback base alone.
class IFeature8123ForceFeedback : public IIFeature8123ForceFeedback,
                                  public Producer<IIFeature8123ForceFeedback::ForceNotification> {};

// FeatureCreator takes this class itself as its template argument.
class Feature8123ForceFeedback : public Feature,
                                 public FeatureCreator<Feature8123ForceFeedback>,
                                 public IFeature8123ForceFeedback {
public:
    // The device is held through a weak_ptr, so the feature does not keep it alive.
    Feature8123ForceFeedback(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getInfo(unsigned int* infoByte0, unsigned int* infoByte1) override;
    bool resetAll() override;
    bool downloadEffectConstant(unsigned int* effectId, EffectType type, ForceAxis axis, bool autoStart,
                                unsigned int duration, unsigned int delay, float level, float attackLevel,
                                unsigned int attackLength, float fadeLevel, unsigned int fadeLength) override;
    bool downloadEffectPeriodic(unsigned int* effectId, EffectType type, ForceAxis axis, bool autoStart,
                                unsigned int duration, unsigned int delay, float magnitude, float offset,
                                unsigned int period, float phase, float attackLevel,
                                unsigned int attackLength, float fadeLevel, unsigned int fadeLength,
                                float trailingFactor) override;
    bool downloadEffectCondition(unsigned int* effectId, EffectType type, ForceAxis axis, bool autoStart,
                                 unsigned int duration, unsigned int delay, float leftSaturation,
                                 float leftCoefficient, float deadBand, float centre, float rightCoefficient,
                                 float rightSaturation) override;
    bool downloadEffectRamp(unsigned int* effectId, EffectType type, ForceAxis axis, bool autoStart,
                            unsigned int duration, unsigned int delay, float startLevel, float endLevel,
                            float attackLevel, unsigned int attackLength, float fadeLevel,
                            unsigned int fadeLength) override;
    bool setEffectState(unsigned int effectId, EffectState state) override;
    bool destroyEffect(unsigned int effectId) override;
    bool getAperture(unsigned int* aperture) override;
    bool setAperture(unsigned int aperture) override;
    bool getGlobalGains(float* gain1, float* gain2) override;
    bool setGlobalGains(float gain1, float gain2) override;

    // Sends a packed effect record; the slot id the device gives goes to `effectId` unless it is null.
    bool downloadEffect(unsigned int* effectId, const std::vector<Byte>& record);
    // Writes bytes 0 to 5 of `record` (as far as it holds them); the record keeps its size.
    void packEffectHeader(std::vector<Byte>& record, unsigned int effectId, EffectType type, ForceAxis axis,
                          bool autoStart, unsigned int duration, unsigned int delay);

    // Entry point for reports the device sends for this feature, with the report's function number
    // and payload.
    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8123 {
public:
    IFeatureForceInclusion8123();
};
// A namespace-scope static: every translation unit that includes this header gets its own
// instance, built during static initialisation, so each includer references the constructor's
// definition.
static IFeatureForceInclusion8123 ForceInclusion8123;

} // namespace devio
