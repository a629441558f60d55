#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x0007: the device's settable name. Names travel in chunks from a character
// index; writes go in chunks of 15 bytes.
class IFeature0007DeviceFriendlyName {
public:
    virtual ~IFeature0007DeviceFriendlyName() = default;
    virtual bool GetFriendlyNameLen(unsigned short* nameLen, unsigned short* nameMaxLen,
                                    unsigned short* defaultNameLen) = 0;
    virtual bool GetFriendlyName(unsigned short charIndex, std::vector<Byte>* chunk) = 0;
    virtual bool GetDefaultFriendlyName(unsigned short charIndex, std::vector<Byte>* chunk) = 0;
    virtual bool SetFriendlyName(unsigned short charIndex, const std::vector<Byte>& chunk) = 0;
    virtual bool ResetFriendlyName() = 0;
    // Whole names are made of whole chunks: the filler after the name's end stays in the string.
    virtual bool GetFriendlyName(std::string* name) = 0;
    virtual bool GetDefaultFriendlyName(std::string* name) = 0;
    // Writes at most the device's maximum length, never cutting a UTF-8 character.
    virtual bool SetFriendlyName(const std::string& name) = 0;
};

// Every request goes to the device itself, never to its response cache.
class Feature0007DeviceFriendlyName : public Feature,
                                      public FeatureCreator<Feature0007DeviceFriendlyName>,
                                      public IFeature0007DeviceFriendlyName {
public:
    Feature0007DeviceFriendlyName(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool GetFriendlyNameLen(unsigned short* nameLen, unsigned short* nameMaxLen,
                            unsigned short* defaultNameLen) override;
    bool GetFriendlyName(unsigned short charIndex, std::vector<Byte>* chunk) override;
    bool GetDefaultFriendlyName(unsigned short charIndex, std::vector<Byte>* chunk) override;
    bool SetFriendlyName(unsigned short charIndex, const std::vector<Byte>& chunk) override;
    bool ResetFriendlyName() override;
    bool GetFriendlyName(std::string* name) override;
    bool GetDefaultFriendlyName(std::string* name) override;
    bool SetFriendlyName(const std::string& name) override;

private:
    using ChunkReader = std::function<bool(unsigned short, std::vector<Byte>*)>;

    bool GetNameHelper(unsigned short charIndex, std::vector<Byte>* chunk, int function,
                       const std::string& operationName);
    static bool GetNameHelper(std::string* name, unsigned short length, const ChunkReader& readChunk);
};

class IFeatureForceInclusion0007 {
public:
    IFeatureForceInclusion0007();
};
static IFeatureForceInclusion0007 ForceInclusion0007;

} // namespace devio
