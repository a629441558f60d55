#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

class IDevice;

// HID++ 2.0 feature 0x1814: a multi-host device's hosts, a switch to another host, and the hosts'
// cookies. Host numbers, flags and cookies travel as single bytes; the values are the device's.
class IIFeature1814ChangeHost {
public:
    // A cookie this program wrote, with the arguments exactly as passed.
    class CookieChange {
    public:
        virtual ~CookieChange() = default;
        virtual void onCookieChange(std::shared_ptr<IDevice> /*device*/, short /*hostIndex*/,
                                    short /*cookie*/) {}
    };

    virtual ~IIFeature1814ChangeHost() = default;
};

class IFeature1814ChangeHost : public IIFeature1814ChangeHost,
                               public Producer<IIFeature1814ChangeHost::CookieChange> {
public:
    ~IFeature1814ChangeHost() override = default;
    // Null outputs are skipped; flags read 0 from a two-byte answer.
    virtual bool GetHostInfo(short* nbHost, short* currHost, short* flags) = 0;
    // Without reply the call returns once the command has been sent.
    virtual bool SetCurrentHost(short currHost, bool withReply) = 0;
    // `*sizeOfCookiesArray` is the capacity of `cookies` going in and the count coming out.
    virtual bool GetCookies(short* sizeOfCookiesArray, short* cookies) = 0;
    virtual bool SetCookie(short hostIndex, short cookie) = 0;
};

class Feature1814ChangeHost : public Feature,
                              public FeatureCreator<Feature1814ChangeHost>,
                              public IFeature1814ChangeHost {
public:
    using Feature::Feature;

    bool GetHostInfo(short* nbHost, short* currHost, short* flags) override;
    bool SetCurrentHost(short currHost, bool withReply) override;
    bool GetCookies(short* sizeOfCookiesArray, short* cookies) override;
    bool SetCookie(short hostIndex, short cookie) override;
};

class IFeatureForceInclusion1814 {
public:
    IFeatureForceInclusion1814();
};
static IFeatureForceInclusion1814 ForceInclusion1814;

} // namespace devio
