#pragma once

#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1801: production commands the device defines; the command is the request's
// function id. Every notification is handed on as it came.
class IIFeature1801ManufacturingMode {
public:
    class GenericResponse {
    public:
        virtual ~GenericResponse() = default;
        virtual void onTestResponse(int /*event*/, const std::vector<Byte>& /*payload*/) {}
    };

    virtual ~IIFeature1801ManufacturingMode() = default;
};

class IFeature1801ManufacturingMode : public IIFeature1801ManufacturingMode,
                                      public Producer<IIFeature1801ManufacturingMode::GenericResponse> {
public:
    // Commands are function ids, 0 to 15; `response` (if set) gets the whole payload.
    virtual bool sendCommand(Byte command, std::vector<Byte> params, std::vector<Byte>* response) = 0;
};

class Feature1801ManufacturingMode : public Feature,
                                     public FeatureCreator<Feature1801ManufacturingMode>,
                                     public IFeature1801ManufacturingMode {
public:
    using Feature::Feature;

    bool sendCommand(Byte command, std::vector<Byte> params, std::vector<Byte>* response) override;
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1801 {
public:
    IFeatureForceInclusion1801();
};
static IFeatureForceInclusion1801 ForceInclusion1801;

} // namespace devio
