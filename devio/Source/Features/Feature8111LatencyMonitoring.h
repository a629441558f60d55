#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8111: a device's latency-monitoring capabilities, switching its latency
// notifications on (with a setting and six strictly increasing bounds) or off, and the latency
// events it then sends.
class IIFeature8111LatencyMonitoring {
public:
    // Reply bytes 0 to 2, undecoded.
    struct Capabilities {
        Byte byte0 = 0;
        Byte byte1 = 0;
        Byte byte2 = 0;
    };
    // The eight 16-bit values of one latency event, in payload order.
    struct LatencyEventInfo {
        std::array<std::uint16_t, 8> values{};
    };

    class Report {
    public:
        virtual ~Report() = default;
        virtual void onLatencyEvent(const LatencyEventInfo& info) = 0;
    };

    virtual ~IIFeature8111LatencyMonitoring() = default;
    virtual bool GetCapabilities(Capabilities& capabilities) = 0;
    // Only the low byte of each bound goes on the wire; the increasing test uses the whole values.
    virtual bool EnableNotifications(bool enable, uint8_t setting, const std::vector<unsigned int>& thresholds) = 0;
};

class IFeature8111LatencyMonitoring : public IIFeature8111LatencyMonitoring,
                                      public Producer<IIFeature8111LatencyMonitoring::Report> {
public:
    ~IFeature8111LatencyMonitoring() override = default;
};

class Feature8111LatencyMonitoring : public Feature,
                                     public FeatureCreator<Feature8111LatencyMonitoring>,
                                     public IFeature8111LatencyMonitoring {
public:
    Feature8111LatencyMonitoring(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8111LatencyMonitoring() override = default;

    bool GetCapabilities(Capabilities& capabilities) override;
    bool EnableNotifications(bool enable, uint8_t setting, const std::vector<unsigned int>& thresholds) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8111 {
public:
    IFeatureForceInclusion8111();
};
static IFeatureForceInclusion8111 ForceInclusion8111;

} // namespace devio
