#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x9001: the test interface of a gaming mouse's PMW3816 optical sensor. Single
// register reads and writes, sensor commands, and the sensor's tracking and frame-capture reports.
class IIFeature9001TestPMW3816 {
public:
    class Event {
    public:
        virtual ~Event() = default;
        // The ten values of a tracking report, in payload order (byte 12 is not delivered).
        virtual void OnTrackingReport(int16_t value0, int16_t value2, Byte value4, Byte value5, Byte value6,
                                      Byte value7, uint16_t value8, uint16_t value10, Byte value13,
                                      uint16_t value14) = 0;
        // The whole frame-capture payload, undecoded.
        virtual void OnFrameCaptureReport(std::vector<Byte> payload) = 0;
    };

    virtual ~IIFeature9001TestPMW3816() = default;
    // A null `value` reads the register and drops what it holds.
    virtual bool ReadSensorRegister(Byte address, Byte* value) = 0;
    virtual bool WriteSensorRegister(Byte address, Byte value) = 0;
    virtual bool ResetSensor() = 0;
    virtual bool ShutdownSensor() = 0;
    virtual bool TrackingTest(unsigned short value) = 0;
    virtual bool FrameCapture() = 0;
    virtual bool ContinuousPower() = 0;
};

class IFeature9001TestPMW3816 : public IIFeature9001TestPMW3816, public Producer<IIFeature9001TestPMW3816::Event> {
public:
    ~IFeature9001TestPMW3816() override = default;
};

class Feature9001TestPMW3816 : public Feature,
                               public FeatureCreator<Feature9001TestPMW3816>,
                               public IFeature9001TestPMW3816 {
public:
    Feature9001TestPMW3816(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature9001TestPMW3816() override = default;

    bool ReadSensorRegister(Byte address, Byte* value) override;
    bool WriteSensorRegister(Byte address, Byte value) override;
    bool ResetSensor() override;
    bool ShutdownSensor() override;
    bool TrackingTest(unsigned short value) override;
    bool FrameCapture() override;
    bool ContinuousPower() override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;

private:
    void on_tracking_report(const std::vector<Byte>& payload);
    void on_frame_capture_report(const std::vector<Byte>& payload);
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion9001 {
public:
    IFeatureForceInclusion9001();
};
static IFeatureForceInclusion9001 ForceInclusion9001;

} // namespace devio
