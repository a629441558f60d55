#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x0008: the range of keep-alive timeouts a device accepts, holding it alive for
// a while, and ending that. Timeouts are in the device's own unit; renewing them is the caller's.
class IFeature0008SwitchAndKeepAlive {
public:
    virtual ~IFeature0008SwitchAndKeepAlive() = default;
    virtual bool getTimeoutRange(unsigned short* timeoutMin, unsigned short* timeoutMax) = 0;
    virtual bool keepAlive(unsigned short requestedTimeout, unsigned short* finalTimeout) = 0;
    virtual bool terminate() = 0;
};

class Feature0008SwitchAndKeepAlive : public Feature,
                                      public FeatureCreator<Feature0008SwitchAndKeepAlive>,
                                      public IFeature0008SwitchAndKeepAlive {
public:
    Feature0008SwitchAndKeepAlive(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getTimeoutRange(unsigned short* timeoutMin, unsigned short* timeoutMax) override;
    bool keepAlive(unsigned short requestedTimeout, unsigned short* finalTimeout) override;
    bool terminate() override;
};

class IFeatureForceInclusion0008 {
public:
    IFeatureForceInclusion0008();
};
static IFeatureForceInclusion0008 ForceInclusion0008;

} // namespace devio
