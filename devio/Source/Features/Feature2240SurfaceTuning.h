#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// The sensor's calibration block, by position only; the first three bytes go back to the device.
struct CalibrationData {
    Byte byte0 = 0;
    Byte byte1 = 0;
    Byte byte2 = 0;
    Byte byte3 = 0;
    Byte byte4 = 0;
    Byte byte5 = 0;
    Byte byte6 = 0;
    Byte byte7 = 0;
    Byte byte8 = 0;
};

// HID++ 2.0 feature 0x2240: calibrates the sensor to the surface it runs on.
class IIFeature2240SurfaceTuning {
public:
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onShutterCalibrationDone(bool /*succeeded*/, Byte /*value*/) {}
        virtual void onSqualCalibrationDone(bool /*succeeded*/, Byte /*first*/, Byte /*second*/) {}
    };
    virtual ~IIFeature2240SurfaceTuning() = default;
};

class IFeature2240SurfaceTuning : public IIFeature2240SurfaceTuning,
                                  public Producer<IIFeature2240SurfaceTuning::Report> {
public:
    ~IFeature2240SurfaceTuning() override = default;
    virtual bool GetCalibrationData(CalibrationData* data) = 0;
    virtual bool SetCalibrationData(CalibrationData* data) = 0;
    virtual bool InitializeCalibration() = 0;
    virtual bool CalibrateShutter() = 0;
    virtual bool CalibrateSqual() = 0;
    virtual bool StopCalibration() = 0;
    virtual bool ExitCalibrationMode() = 0;
};

class Feature2240SurfaceTuning : public Feature,
                                 public FeatureCreator<Feature2240SurfaceTuning>,
                                 public IFeature2240SurfaceTuning {
public:
    using Feature::Feature;
    ~Feature2240SurfaceTuning() override = default;

    // A reply shorter than the record's nine bytes is too short; the record is then untouched.
    bool GetCalibrationData(CalibrationData* data) override;
    bool SetCalibrationData(CalibrationData* data) override;
    bool InitializeCalibration() override;
    bool CalibrateShutter() override;
    bool CalibrateSqual() override;
    bool StopCalibration() override;
    bool ExitCalibrationMode() override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;

private:
    bool command(int function);
};

class IFeatureForceInclusionFeature2240SurfaceTuning {
public:
    IFeatureForceInclusionFeature2240SurfaceTuning();
};
using IFeatureForceInclusion2240 = IFeatureForceInclusionFeature2240SurfaceTuning;
static IFeatureForceInclusionFeature2240SurfaceTuning ForceInclusion2240;

} // namespace devio
