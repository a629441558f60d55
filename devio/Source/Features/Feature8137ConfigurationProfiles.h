/*
 * Declares the configuration-profile interface, the records its getters fill, its status Event,
 * the Producer-backed interface for subscribers, and the implementing class. ProfileInfo holds two
 * flags decoded from one byte per profile. Status pairs a byte with a flag. Profile pairs the
 * requested index with its name as read.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8137: the configuration profiles of a racing device, their flags, the
// device's status, the selected profile and each profile's name. Names are raw bytes.
class IIFeature8137ConfigurationProfiles {
public:
    struct ProfileInfo {
        // Bit 0 of the profile's flag byte, as 0 or 1.
        unsigned char bit0 = 0;
        // Bit 1 of the same byte, as 0 or 1.
        unsigned char bit1 = 0;
    };
    struct Status {
        unsigned char value = 0;
        // True for any nonzero second reply byte.
        bool flag = false;
    };
    struct Profile {
        // Copied from the argument to getProfileName, not read from the device.
        unsigned char index = 0;
        std::string name;
    };

    class Event {
    public:
        virtual ~Event() = default;
        // flag arrives as the raw report byte, not reduced to true or false as it is in Status.
        virtual void OnStatusChanged(unsigned char value, unsigned char flag) = 0;
    };

    virtual ~IIFeature8137ConfigurationProfiles() = default;
    // profiles may be null only when the device lists no profiles; otherwise the reply is refused.
    virtual bool getInfo(unsigned char* count, unsigned char* maxNameLength,
                         std::vector<ProfileInfo>* profiles) = 0;
    virtual bool getStatus(Status* status) = 0;
    virtual bool setProfile(unsigned char profile) = 0;
    virtual bool getProfileName(unsigned char profile, Profile* record) = 0;
    // A name longer than the device's limit is refused before any request is sent.
    virtual bool setProfileName(unsigned char profile, const std::string& name) = 0;
};

class IFeature8137ConfigurationProfiles : public IIFeature8137ConfigurationProfiles,
                                          public Producer<IIFeature8137ConfigurationProfiles::Event> {};

// Short replies are refused without an error code of the feature's own.
class Feature8137ConfigurationProfiles : public Feature,
                                         public FeatureCreator<Feature8137ConfigurationProfiles>,
                                         public IFeature8137ConfigurationProfiles {
public:
    Feature8137ConfigurationProfiles(int id, Byte index, std::weak_ptr<IDevice> device,
                                     FeatureProtocol protocol);

    bool getInfo(unsigned char* count, unsigned char* maxNameLength,
                 std::vector<ProfileInfo>* profiles) override;
    bool getStatus(Status* status) override;
    bool setProfile(unsigned char profile) override;
    bool getProfileName(unsigned char profile, Profile* record) override;
    bool setProfileName(unsigned char profile, const std::string& name) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8137 {
public:
    IFeatureForceInclusion8137();
};
// Static in a header, so each including translation unit constructs its own instance during static
// initialization.
static IFeatureForceInclusion8137 ForceInclusion8137;

} // namespace devio
