#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x0021: the device's 32-byte identifier, read in two halves, and asking the
// device for a new one. Another program's request for a new identifier is told to subscribers.
class IIFeature0021CryptoIdentifier {
public:
    class RegenDetect {
    public:
        // `swid`: the software id of the program whose request was seen.
        virtual void onRegenerateIdentifier(unsigned int /*swid*/) {}
        virtual ~RegenDetect() = default;
    };

    virtual ~IIFeature0021CryptoIdentifier() = default;
    virtual bool GetIdentifier(std::vector<unsigned char>& identifier) = 0;
    virtual bool RegenerateIdentifier() = 0;
};

class IFeature0021CryptoIdentifier : public IIFeature0021CryptoIdentifier,
                                     public Producer<IIFeature0021CryptoIdentifier::RegenDetect> {
public:
    ~IFeature0021CryptoIdentifier() override = default;
};

class Feature0021CryptoIdentifier : public Feature,
                                    public FeatureCreator<Feature0021CryptoIdentifier>,
                                    public IFeature0021CryptoIdentifier {
public:
    Feature0021CryptoIdentifier(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;

    bool GetIdentifier(std::vector<unsigned char>& identifier) override;
    bool RegenerateIdentifier() override;

private:
    bool append_half(int function, std::vector<unsigned char>& identifier);
};

class IFeatureForceInclusion0021 {
public:
    IFeatureForceInclusion0021();
};
static IFeatureForceInclusion0021 ForceInclusion0021;

} // namespace devio
