#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x6100: the touchpad's description, its raw-report state, its gesture-handling
// output, and raw reports of two touch points.
class IIFeature6100TouchPadRawXY {
public:
    // The device's description by position; the library gives the values no meaning.
    struct touchPadInfo_s {
        std::uint16_t item1 = 0;
        std::uint16_t item2 = 0;
        std::uint8_t item3 = 0;
        std::uint8_t item4 = 0;
        std::uint8_t item5 = 0;
        std::uint8_t item6 = 0;
        std::uint8_t item7 = 0;
        bool item8 = false;
        std::uint8_t item9 = 0;
        std::uint16_t item10 = 0;
        std::uint8_t item11 = 0;
    };
    // One raw report: the report's own fields and two points.
    struct DualXYData {
        std::uint16_t word = 0;
        int topX1 = 0;
        int topY1 = 0;
        int x1 = 0;
        int y1 = 0;
        int byte1a = 0;
        int byte1b = 0;
        int nibble1 = 0;
        int topX2 = 0;
        int topY2 = 0;
        int x2 = 0;
        int y2 = 0;
        int byte2a = 0;
        int byte2b = 0;
        int nibble2 = 0;
        bool flag0 = false;
        bool flag1 = false;
        bool flag2 = false;
        bool flag3 = false;
        int lowNibble = 0;
    };
    class Report {
    public:
        virtual ~Report() = default;
        virtual void reserved0() {}
        virtual void reserved1() {}
        virtual void onDualXYData(DualXYData /*data*/) {}
        virtual void onModeChanged(unsigned int /*swid*/) {}
    };
    virtual ~IIFeature6100TouchPadRawXY() = default;
};

class IFeature6100TouchPadRawXY : public IIFeature6100TouchPadRawXY,
                                  public Producer<IIFeature6100TouchPadRawXY::Report> {
public:
    ~IFeature6100TouchPadRawXY() override = default;
    virtual bool GetTouchPadInfo(touchPadInfo_s* info) = 0;
    virtual bool GetRawReportState(Byte* state) = 0;
    virtual bool SetRawReportState(Byte state) = 0;
    virtual bool GetGesturesHandlingOutput(std::vector<Byte>* output) = 0;
    virtual bool SetGesturesHandlingOutput(const std::vector<Byte>& output) = 0;
};

class Feature6100TouchPadRawXY : public Feature,
                                 public FeatureCreator<Feature6100TouchPadRawXY>,
                                 public IFeature6100TouchPadRawXY {
public:
    using Feature::Feature;
    ~Feature6100TouchPadRawXY() override = default;

    bool GetTouchPadInfo(touchPadInfo_s* info) override;
    bool GetRawReportState(Byte* state) override;
    bool SetRawReportState(Byte state) override;
    bool GetGesturesHandlingOutput(std::vector<Byte>* output) override;
    // At least five bytes, all sent in one request.
    bool SetGesturesHandlingOutput(const std::vector<Byte>& output) override;
    bool SetRawReportStateNow(Byte state);

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    // Another program's raw-report-state change, seen as a reply no request of ours asked for.
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature6100TouchPadRawXY {
public:
    IFeatureForceInclusionFeature6100TouchPadRawXY();
};
using IFeatureForceInclusion6100 = IFeatureForceInclusionFeature6100TouchPadRawXY;
static IFeatureForceInclusionFeature6100TouchPadRawXY ForceInclusion6100;

} // namespace devio
