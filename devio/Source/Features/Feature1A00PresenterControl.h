#pragma once

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1A00 of presentation remotes: an information word, vibration and a block of
// settings. Every value is the device's own number, passed through; 16-bit values are signed.
class IFeature1A00PresenterControl {
public:
    virtual ~IFeature1A00PresenterControl() = default;
    virtual bool GetFeatureInfo(short* info) = 0;
    virtual bool Vibrate(short a1, Byte a2) = 0;
    // The settings block in reply order, behind one leading byte.
    virtual bool SetPresenterSettings(Byte lead, Byte s1, short s2, Byte s3, short s4, Byte s5, Byte s6,
                                      Byte s7, Byte s8) = 0;
    // `s8` is written only when the reply holds it.
    virtual bool GetPresenterSettings(Byte* s1, short* s2, Byte* s3, short* s4, Byte* s5, Byte* s6, Byte* s7,
                                      Byte* s8) = 0;
};

class Feature1A00PresenterControl : public Feature,
                                    public FeatureCreator<Feature1A00PresenterControl>,
                                    public IFeature1A00PresenterControl {
public:
    using Feature::Feature;

    bool GetFeatureInfo(short* info) override;
    bool Vibrate(short a1, Byte a2) override;
    bool SetPresenterSettings(Byte lead, Byte s1, short s2, Byte s3, short s4, Byte s5, Byte s6, Byte s7,
                              Byte s8) override;
    bool GetPresenterSettings(Byte* s1, short* s2, Byte* s3, short* s4, Byte* s5, Byte* s6, Byte* s7,
                              Byte* s8) override;
};

class IFeatureForceInclusion1A00 {
public:
    IFeatureForceInclusion1A00();
};
static IFeatureForceInclusion1A00 ForceInclusion1A00;

} // namespace devio
