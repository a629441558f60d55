#pragma once

#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1A01: the motion sensor of presentation remotes: its parameters, modes and
// state, and its raw X/Y/Z samples and a second kind of three-value report as events.
class IIFeature1A013DSensor {
public:
    class RawXYZReport {
    public:
        virtual ~RawXYZReport() = default;
        virtual void onRawXYZReport(short /*x*/, short /*y*/, short /*z*/) {}
    };
    class Notif1Report {
    public:
        virtual ~Notif1Report() = default;
        virtual void onNotif1(short /*first*/, short /*second*/, short /*third*/) {}
    };
    // Subscribers may join it, but no notification of the device produces it.
    class Notif2Report {
    public:
        virtual ~Notif2Report() = default;
    };

    virtual ~IIFeature1A013DSensor() = default;
};

class IFeature1A013DSensor : public IIFeature1A013DSensor,
                             public Producer<IIFeature1A013DSensor::RawXYZReport>,
                             public Producer<IIFeature1A013DSensor::Notif1Report>,
                             public Producer<IIFeature1A013DSensor::Notif2Report> {
public:
    // The parameter block in reply order, behind one leading byte. Values pass through unchanged.
    virtual bool SetParameters(Byte lead, Byte p1, short p2, Byte p3, Byte p4, short p5, short p6,
                               short p7) = 0;
    virtual bool GetParameters(Byte* p1, short* p2, Byte* p3, Byte* p4, short* p5, short* p6, short* p7) = 0;
    virtual bool GetNumOfModes(Byte* count) = 0;
    virtual bool SetMode(Byte mode) = 0;
    virtual bool Get3DSensorState(Byte* state) = 0;
};

class Feature1A013DSensor : public Feature,
                            public FeatureCreator<Feature1A013DSensor>,
                            public IFeature1A013DSensor {
public:
    using Feature::Feature;

    bool SetParameters(Byte lead, Byte p1, short p2, Byte p3, Byte p4, short p5, short p6, short p7) override;
    bool GetParameters(Byte* p1, short* p2, Byte* p3, Byte* p4, short* p5, short* p6, short* p7) override;
    bool GetNumOfModes(Byte* count) override;
    bool SetMode(Byte mode) override;
    bool Get3DSensorState(Byte* state) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;

private:
    bool readByte(int function, Byte* value);
};

class IFeatureForceInclusion1A01 {
public:
    IFeatureForceInclusion1A01();
};
static IFeatureForceInclusion1A01 ForceInclusion1A01;

} // namespace devio
