#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/LedHelper.h"

namespace devio {

// HID++ 2.0 feature 0x807B: the stored colour patterns of a racing wheel's rev lights, each with
// its type, one colour per LED and a name.
class IIFeature807BRpmLedPattern {
public:
    struct Info {
        unsigned char patternCount1 = 0;
        unsigned char patternCount2 = 0; // the two counts added: the highest index the setters take
        unsigned char maxNameLength = 0;
        LedHelper::LedType ledType{};
        unsigned char ledCount = 0;
    };
    // A pattern type the device defines; passed through unchanged.
    enum PatternType : unsigned char {};

    virtual ~IIFeature807BRpmLedPattern() = default;
    virtual bool GetInfo(Info* info) = 0;
    virtual bool GetPatternColors(unsigned char index, PatternType* type,
                                  std::vector<unsigned int>* colours) = 0;
    virtual bool SetPatternColors(unsigned char index, PatternType type,
                                  const std::vector<unsigned int>& colours) = 0;
    virtual bool GetPatternName(unsigned char index, std::string* name) = 0;
    virtual bool SetPatternName(unsigned char index, const std::string& name) = 0;
};

class IFeature807BRpmLedPattern : public IIFeature807BRpmLedPattern {};

// Keeps nothing: every operation that needs the device's counts or LED layout reads them again,
// from the response cache where it can.
class Feature807BRpmLedPattern : public Feature,
                                 public FeatureCreator<Feature807BRpmLedPattern>,
                                 public IFeature807BRpmLedPattern {
public:
    Feature807BRpmLedPattern(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool GetInfo(Info* info) override;
    bool GetPatternColors(unsigned char index, PatternType* type,
                          std::vector<unsigned int>* colours) override;
    bool SetPatternColors(unsigned char index, PatternType type,
                          const std::vector<unsigned int>& colours) override;
    bool GetPatternName(unsigned char index, std::string* name) override;
    bool SetPatternName(unsigned char index, const std::string& name) override;

private:
    // The device's description, when it has a pattern at `index`.
    bool info_for_index(unsigned char index, Info& info);
};

class IFeatureForceInclusion807B {
public:
    IFeatureForceInclusion807B();
};
static IFeatureForceInclusion807B ForceInclusion807B;

} // namespace devio
