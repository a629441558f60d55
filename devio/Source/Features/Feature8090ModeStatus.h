#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// A device's mode status, four opaque bytes in wire order. GetModeStatus fills only the first two.
struct ModeStatus {
    Byte byte0 = 0;
    Byte byte1 = 0;
    Byte byte2 = 0;
    Byte byte3 = 0;
};

// A device's configuration capability, two opaque bytes in wire order.
struct DevCapability {
    Byte byte0 = 0;
    Byte byte1 = 0;
};

// HID++ 2.0 feature 0x8090: reads and writes a device's mode status, reads its configuration
// capability and reports mode-status changes. No bit of these bytes is decoded here.
class IIFeature8090ModeStatus {
public:
    class Report {
    public:
        virtual ~Report() = default;
        // Payload bytes 0 to 3.
        virtual void onStatusReport(Byte byte0, Byte byte1, Byte byte2, Byte byte3) = 0;
    };

    virtual ~IIFeature8090ModeStatus() = default;
    virtual bool GetModeStatus(ModeStatus& status) = 0;
    // The record is only read.
    virtual bool SetModeStatus(ModeStatus& status) = 0;
    virtual bool GetDevConfig(DevCapability& capability) = 0;
};

class IFeature8090ModeStatus : public IIFeature8090ModeStatus, public Producer<IIFeature8090ModeStatus::Report> {
public:
    ~IFeature8090ModeStatus() override = default;
};

class Feature8090ModeStatus : public Feature,
                              public FeatureCreator<Feature8090ModeStatus>,
                              public IFeature8090ModeStatus {
public:
    Feature8090ModeStatus(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8090ModeStatus() override = default;

    bool GetModeStatus(ModeStatus& status) override;
    bool SetModeStatus(ModeStatus& status) override;
    bool GetDevConfig(DevCapability& capability) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8090 {
public:
    IFeatureForceInclusion8090();
};
static IFeatureForceInclusion8090 ForceInclusion8090;

} // namespace devio
