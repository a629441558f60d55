#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

namespace HybridReporting {

// One byte on the wire.
enum Mode : std::uint32_t { Mode0 = 0, Mode1 = 1, ModeFF = 255 };

// A hybrid state change, by position.
struct SpeedInfo {
    std::uint16_t value0 = 0;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::int32_t value3 = 0;
    std::int32_t value4 = 0;
    std::uint16_t value5 = 0;
    std::uint16_t value6 = 0;
    std::uint32_t value7 = 0;
};

} // namespace HybridReporting

// HID++ 2.0 feature 0x2400: the hybrid tracking engine, its reporting mode and its notifications.
class IIFeature2400HybridTracking {
public:
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onHybridRawData(const std::vector<Byte>& /*payload*/) {}
        virtual void onHybridStateChange(const HybridReporting::SpeedInfo& /*info*/) {}
    };
    virtual ~IIFeature2400HybridTracking() = default;
};

class IFeature2400HybridTracking : public IIFeature2400HybridTracking,
                                   public Producer<IIFeature2400HybridTracking::Report> {
public:
    ~IFeature2400HybridTracking() override = default;
    virtual bool IsHybridEngineEnabled(bool& enabled) = 0;
    virtual bool EnableHybridEngine(bool enable) = 0;
    virtual bool GetHybridReportingMode(HybridReporting::Mode& mode) = 0;
    virtual bool SetHybridReportingMode(const HybridReporting::Mode mode) = 0;
};

class Feature2400HybridTracking : public Feature,
                                  public FeatureCreator<Feature2400HybridTracking>,
                                  public IFeature2400HybridTracking {
public:
    using Feature::Feature;
    ~Feature2400HybridTracking() override = default;

    bool IsHybridEngineEnabled(bool& enabled) override;
    bool EnableHybridEngine(bool enable) override;
    // A mode byte other than 0x00, 0x01 and 0xFF gives false with CommandResponseInvalid, the mode untouched.
    bool GetHybridReportingMode(HybridReporting::Mode& mode) override;
    bool SetHybridReportingMode(const HybridReporting::Mode mode) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    // Decodes a state-change notification of 16 bytes or more and produces it.
    void speedReport(const std::vector<Byte>& payload);
};

class IFeatureForceInclusionFeature2400HybridTracking {
public:
    IFeatureForceInclusionFeature2400HybridTracking();
};
using IFeatureForceInclusion2400 = IFeatureForceInclusionFeature2400HybridTracking;
static IFeatureForceInclusionFeature2400HybridTracking ForceInclusion2400;

} // namespace devio
