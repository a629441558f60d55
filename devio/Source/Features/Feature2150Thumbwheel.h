#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x2150: a mouse's thumbwheel, its description, its reporting status and mode,
// its rotation notifications, and reporting changes made by other programs on the host.
class IIFeature2150Thumbwheel {
public:
    // The device's numbers: 0 or 1.
    enum Direction : Byte {};
    enum ReportingMode : Byte {};

    class Event {
    public:
        virtual ~Event() = default;
        virtual void OnThumbwheelEvent(short rotation, int second, Byte third, bool flag1, bool flag2,
                                       bool flag3) = 0;
        // The reporting read back after another program (`swid`) changed it.
        virtual void OnThumbwheelReportingChanged(unsigned int swid, ReportingMode mode, bool flag) = 0;
    };
    virtual ~IIFeature2150Thumbwheel() = default;
};

class IFeature2150Thumbwheel : public IIFeature2150Thumbwheel, public Producer<IIFeature2150Thumbwheel::Event> {
public:
    ~IFeature2150Thumbwheel() override = default;
    virtual bool GetThumbwheelInfo(unsigned short* first, unsigned short* second, Direction* direction, bool* bit0,
                                   bool* bit1, bool* bit2, bool* bit3, unsigned short* last) = 0;
    // A reporting mode of 2 or more is refused when `mode` is asked for.
    virtual bool GetThumbwheelStatus(ReportingMode* mode, bool* flag0, bool* flag1, bool* flag2) = 0;
    // Marks the device configured first; sends nothing when that fails.
    virtual bool SetThumbwheelReporting(ReportingMode mode, bool flag) = 0;
};

// Another program's reporting change is read back on the library's thread pool, never on the thread
// that delivers reports, through an executor that runs nothing once this object is gone.
class Feature2150Thumbwheel : public Feature,
                              public FeatureCreator<Feature2150Thumbwheel>,
                              public IFeature2150Thumbwheel {
public:
    Feature2150Thumbwheel(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature2150Thumbwheel() override = default;

    bool GetThumbwheelInfo(unsigned short* first, unsigned short* second, Direction* direction, bool* bit0,
                           bool* bit1, bool* bit2, bool* bit3, unsigned short* last) override;
    bool GetThumbwheelStatus(ReportingMode* mode, bool* flag0, bool* flag1, bool* flag2) override;
    bool SetThumbwheelReporting(ReportingMode mode, bool flag) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;

private:
    weak_executor_from_this<Feature2150Thumbwheel> m_executor;
};

class IFeatureForceInclusionFeature2150Thumbwheel {
public:
    IFeatureForceInclusionFeature2150Thumbwheel();
};
using IFeatureForceInclusion2150 = IFeatureForceInclusionFeature2150Thumbwheel;
static IFeatureForceInclusion2150 ForceInclusion2150;

} // namespace devio
