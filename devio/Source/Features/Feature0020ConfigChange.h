#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x0020: the device's 16-bit configuration cookie. A program that configured the
// device writes a cookie of its own; 0 means nobody holds the device's configuration.
class IIFeature0020ConfigChange {
public:
    struct GetCookieResponse {
        std::uint16_t cookie = 0;
    };

    // Another program wrote its cookie: seen in that program's answer.
    class ConfigReport {
    public:
        virtual void onCookieSet(unsigned int /*swid*/, unsigned short /*cookie*/) {}
        virtual ~ConfigReport() = default;
    };

    virtual ~IIFeature0020ConfigChange() = default;
    virtual future<GetCookieResponse> GetCookie() = 0;
    // Completes once the device has acknowledged the write.
    virtual future<void> SetComplete(unsigned short cookie) = 0;
    virtual bool GetConfigurationCookie(unsigned short* cookie) = 0;
    virtual bool SetConfigurationComplete(unsigned short cookie) = 0;
};

class IFeature0020ConfigChange : public IIFeature0020ConfigChange,
                                 public Producer<IIFeature0020ConfigChange::ConfigReport> {
public:
    ~IFeature0020ConfigChange() override = default;
};

class Feature0020ConfigChange : public Feature,
                                public FeatureCreator<Feature0020ConfigChange>,
                                public IFeature0020ConfigChange {
public:
    Feature0020ConfigChange(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature0020ConfigChange() override = default;

    future<GetCookieResponse> GetCookie() override;
    future<void> SetComplete(unsigned short cookie) override;
    bool GetConfigurationCookie(unsigned short* cookie) override;
    bool SetConfigurationComplete(unsigned short cookie) override;

    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusionFeature0020ConfigChange {
public:
    IFeatureForceInclusionFeature0020ConfigChange();
};
using IFeatureForceInclusion0020 = IFeatureForceInclusionFeature0020ConfigChange;
static IFeatureForceInclusionFeature0020ConfigChange ForceInclusion0020;

} // namespace devio
