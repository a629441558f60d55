#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8110: watches and remaps the buttons of a mouse. The number of buttons,
// spying on and off, the 16-entry button map, and every button notification the device sends
// (whether or not spying was started here: nothing is remembered).
class IIFeature8110MouseButtonSpy {
public:
    class Report {
    public:
        virtual ~Report() = default;
        // Payload bytes 0-1, most significant first.
        virtual void onButtonReport(unsigned short buttons) = 0;
    };

    virtual ~IIFeature8110MouseButtonSpy() = default;
    virtual bool GetButtonCount(int* count) = 0;
    virtual bool StartSpy() = 0;
    virtual bool StopSpy() = 0;
    // On success the map holds exactly 16 entries.
    virtual bool GetButtonMap(std::vector<Byte>& map) = 0;
    // Positions past the map's end are sent as their own number (i + 1); entries past 16 are not sent.
    virtual bool SetButtonMap(const std::vector<Byte>& map) = 0;
};

class IFeature8110MouseButtonSpy : public IIFeature8110MouseButtonSpy,
                                   public Producer<IIFeature8110MouseButtonSpy::Report> {
public:
    ~IFeature8110MouseButtonSpy() override = default;
};

class Feature8110MouseButtonSpy : public Feature,
                                  public FeatureCreator<Feature8110MouseButtonSpy>,
                                  public IFeature8110MouseButtonSpy {
public:
    Feature8110MouseButtonSpy(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8110MouseButtonSpy() override = default;

    bool GetButtonCount(int* count) override;
    bool StartSpy() override;
    bool StopSpy() override;
    bool GetButtonMap(std::vector<Byte>& map) override;
    bool SetButtonMap(const std::vector<Byte>& map) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8110 {
public:
    IFeatureForceInclusion8110();
};
static IFeatureForceInclusion8110 ForceInclusion8110;

} // namespace devio
