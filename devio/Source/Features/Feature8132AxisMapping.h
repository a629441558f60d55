/*
 * Declares the axis-mapping interface, its event sink and the class that implements it over the
 * generic Feature base. Callers use IFeature8132AxisMapping, which adds a Producer of Event so
 * that subscribers can receive OnReportAxisUpdated. Feature8132AxisMapping joins that interface
 * with Feature and FeatureCreator.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8132: the axes a racing device describes and the report axis each of them is
// delivered on.
class IIFeature8132AxisMapping {
public:
    // Fields 3 and 4 come from reply bytes 3 and 2, in that crossed order.
    struct AxisInfo {
        // value1 and value2 are reply bytes 0 and 1, in order.
        std::uint8_t value1 = 0;
        std::uint8_t value2 = 0;
        std::uint32_t value3 = 0; // one byte
        std::uint8_t value4 = 0;
        // Read from reply bytes 4 and 5 through wire::be16.
        std::uint16_t value5 = 0;
    };

    class Event {
    public:
        virtual ~Event() = default;
        // Called on each subscriber with the two bytes of an update report, axis first.
        virtual void OnReportAxisUpdated(unsigned char axis, unsigned char reportAxis) = 0;
    };

    virtual ~IIFeature8132AxisMapping() = default;
    // The getters fill their outputs through pointers, and the implementation refuses a null
    // pointer before any request.
    virtual bool getInfo(unsigned char* info) = 0;
    virtual bool getAxisInfo(unsigned char axis, AxisInfo* info) = 0;
    virtual bool getReportAxis(unsigned char axis, unsigned char* reportAxis) = 0;
    virtual bool setReportAxis(unsigned char axis, unsigned char reportAxis) = 0;
};

class IFeature8132AxisMapping : public IIFeature8132AxisMapping,
                                public Producer<IIFeature8132AxisMapping::Event> {};

class Feature8132AxisMapping : public Feature,
                               public FeatureCreator<Feature8132AxisMapping>,
                               public IFeature8132AxisMapping {
public:
    Feature8132AxisMapping(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getInfo(unsigned char* info) override;
    bool getAxisInfo(unsigned char axis, AxisInfo* info) override;
    bool getReportAxis(unsigned char axis, unsigned char* reportAxis) override;
    bool setReportAxis(unsigned char axis, unsigned char reportAxis) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8132 {
public:
    IFeatureForceInclusion8132();
};
// Declared static in a header, so every translation unit that includes it gets its own instance,
// and its constructor runs during static initialization.
static IFeatureForceInclusion8132 ForceInclusion8132;

} // namespace devio
