/*
 * Declares the interface and implementing class for HID++ 2.0 feature 0x2202 in three layers.
 * IIFeature2202ExtendedAdjustableDPI holds the plain value records and the Event listener
 * interface. IFeature2202ExtendedAdjustableDPI adds a Producer of those events and one pure
 * virtual per device call. Each call returns whether it succeeded and fills caller-owned outputs.
 * Feature2202ExtendedAdjustableDPI implements them on Feature, with two private helpers for
 * replies that echo the sensor index or carry big-endian pairs.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x2202: a pointing device's sensors with their resolution ranges and lists,
// lift-off levels, resolution parameters and calibration. Unnamed members are the device's numbers,
// passed through unchanged.
class IIFeature2202ExtendedAdjustableDPI {
public:
    struct SensorCapabilities {
        std::uint8_t lodCount = 0;
        bool flag0 = false;
        bool flag1 = false;
        bool flag2 = false;
        bool flag3 = false;
    };
    // Appended to, never cleared, by GetSensorDpiRanges.
    struct SensorDpiRanges {
        std::vector<std::uint16_t> dpiRangeValues;
        std::vector<std::uint16_t> dpiRangeSteps;
    };
    struct SensorDpiParameters {
        std::uint8_t sensor = 0;
        std::uint16_t value1 = 0;
        std::uint16_t value2 = 0;
        std::uint16_t value3 = 0;
        std::uint16_t value4 = 0;
        std::uint8_t extra = 0;
    };
    // Narrower than SensorDpiParameters: the setter takes two values where the getter reports
    // four, and this same record arrives in Event::sensorDpiParametersEvent.
    struct DpiParameters {
        std::uint8_t sensor = 0;
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        std::uint8_t extra = 0;
    };
    struct SensorDpiStatus {
        std::uint8_t sensor = 0;
        std::uint8_t status1 = 0;
        std::uint8_t status2 = 0;
        std::uint8_t status3 = 0;
    };
    struct DpiCalibrationInfo {
        std::uint8_t sensor = 0;
        std::uint8_t info = 0;
        std::uint16_t value1 = 0;
        std::uint16_t value2 = 0;
        std::uint16_t value3 = 0;
        std::uint8_t byte1 = 0;
        std::uint8_t byte2 = 0;
        std::uint8_t byte3 = 0;
    };
    struct StartDpiCalibrationInfo {
        std::uint8_t sensor = 0;
        std::uint8_t info = 0;
        std::uint16_t value = 0;
        std::uint8_t byte1 = 0;
        std::uint8_t byte2 = 0;
        std::uint8_t byte3 = 0;
        std::uint8_t byte4 = 0;
    };
    // The two corrections are signed, unlike the unsigned 16-bit values in the other records of
    // this feature.
    struct CalibrationCompletedInfo {
        std::uint8_t sensor = 0;
        std::uint8_t info = 0;
        std::int16_t firstCorrection = 0;
        bool flag = false;
        std::int16_t secondCorrection = 0;
    };

    // Both callbacks are pure virtual, so every listener must override both even if it needs only
    // one; each takes its record by value.
    class Event {
    public:
        virtual ~Event() = default;
        virtual void sensorDpiParametersEvent(DpiParameters parameters) = 0;
        virtual void calibrationCompletedEvent(CalibrationCompletedInfo info) = 0;
    };
    virtual ~IIFeature2202ExtendedAdjustableDPI() = default;
};

class IFeature2202ExtendedAdjustableDPI : public IIFeature2202ExtendedAdjustableDPI,
                                          public Producer<IIFeature2202ExtendedAdjustableDPI::Event> {
public:
    ~IFeature2202ExtendedAdjustableDPI() override = default;
    virtual bool GetSensorCount(uint8_t& count) = 0;
    virtual bool GetSensorCapabilities(uint8_t sensor, SensorCapabilities* caps) = 0;
    // Results accumulate: calling twice with the same SensorDpiRanges doubles both vectors, so
    // pass a fresh record or clear both vectors between calls.
    virtual bool GetSensorDpiRanges(uint8_t sensor, uint8_t selector, SensorDpiRanges* ranges) = 0;
    // Appends to `list`.
    virtual bool GetSensorDpiList(uint8_t sensor, uint8_t selector, std::vector<uint16_t>& list) = 0;
    // Appends to `list` as many levels as the sensor's capabilities count.
    virtual bool GetSensorLodList(uint8_t sensor, std::vector<uint8_t>& list) = 0;
    virtual bool GetSensorDpiParameters(uint8_t sensor, SensorDpiParameters* params) = 0;
    virtual bool SetSensorDpiParameters(const DpiParameters params) = 0;
    virtual bool ShowSensorDpiStatus(const SensorDpiStatus status) = 0;
    virtual bool GetDpiCalibrationInfo(uint8_t sensor, DpiCalibrationInfo* info) = 0;
    virtual bool StartDpiCalibration(const StartDpiCalibrationInfo info) = 0;
    // Corrections from -4095 to 4095; others are refused with Hpp20InvalidArgument, unsent.
    virtual bool SetDpiCalibration(const uint8_t sensor, const uint8_t second, const int16_t correction) = 0;
};

class Feature2202ExtendedAdjustableDPI : public Feature,
                                         public FeatureCreator<Feature2202ExtendedAdjustableDPI>,
                                         public IFeature2202ExtendedAdjustableDPI {
public:
    // The other feature classes here inherit Feature's constructors, but this one declares its
    // own; holding the device as a weak_ptr means the feature does not keep the device alive.
    Feature2202ExtendedAdjustableDPI(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature2202ExtendedAdjustableDPI() override = default;

    bool GetSensorCount(uint8_t& count) override;
    bool GetSensorCapabilities(uint8_t sensor, SensorCapabilities* caps) override;
    bool GetSensorDpiRanges(uint8_t sensor, uint8_t selector, SensorDpiRanges* ranges) override;
    bool GetSensorDpiList(uint8_t sensor, uint8_t selector, std::vector<uint16_t>& list) override;
    bool GetSensorLodList(uint8_t sensor, std::vector<uint8_t>& list) override;
    bool GetSensorDpiParameters(uint8_t sensor, SensorDpiParameters* params) override;
    bool SetSensorDpiParameters(const DpiParameters params) override;
    bool ShowSensorDpiStatus(const SensorDpiStatus status) override;
    bool GetDpiCalibrationInfo(uint8_t sensor, DpiCalibrationInfo* info) override;
    bool StartDpiCalibration(const StartDpiCalibrationInfo info) override;
    bool SetDpiCalibration(const uint8_t sensor, const uint8_t second, const int16_t correction) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;

private:
    // A request whose reply, of at least `minimum` bytes, starts with the sensor index (params[0]).
    bool exchange_echoed(int function, const std::vector<Byte>& params, std::size_t minimum, Cached cached,
                         std::vector<Byte>& payload);
    // The reply of a range or list request: two echoed bytes, then big-endian entries.
    bool exchange_pairs(int function, uint8_t sensor, uint8_t selector, std::vector<Byte>& payload);
};

class IFeatureForceInclusionFeature2202ExtendedAdjustableDPI {
public:
    IFeatureForceInclusionFeature2202ExtendedAdjustableDPI();
};
using IFeatureForceInclusion2202 = IFeatureForceInclusionFeature2202ExtendedAdjustableDPI;
// A static object at namespace scope in a header, so every translation unit that includes it gets
// its own copy, whose constructor runs during static initialization.
static IFeatureForceInclusion2202 ForceInclusion2202;

} // namespace devio
