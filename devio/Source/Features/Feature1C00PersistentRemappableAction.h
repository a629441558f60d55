/*
 * Declares the interface of HID++ 2.0 feature 0x1C00 and the class that implements it. Each call
 * is blocking and returns success as a bool, with results passed back through reference arguments.
 */
#pragma once

#include <cstdint>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1C00: persistent action records of the device's controls, keyed by a 16-bit
// control id. Outputs hold their preset values unless a reply replaces them; a failed request always
// leaves Failure in the last-error record.
class IFeature1C00PersistentRemappableAction {
public:
    // All fields are preset to all ones. Decoded words are only 16 bits wide, so after a
    // successful read word0 and word4 are at most 0xFFFF, below their preset.
    struct PersistentAction {
        std::uint32_t word0 = 0xFFFFFFFF;
        Byte byte2 = 0xFF;
        Byte byte3 = 0xFF;
        std::uint32_t word4 = 0xFFFFFFFF;
        Byte byte6 = 0xFF;
        Byte byte7 = 0xFF;
    };

    virtual ~IFeature1C00PersistentRemappableAction() = default;
    virtual bool getFeatureInfo(unsigned int& info) = 0;
    // Each count is returned as 0–255 on success and stays -1 on failure.
    virtual bool getCount(int& first, int& second) = 0;
    virtual bool getCidInfo(Byte x, Byte y, unsigned int& value) = 0;
    virtual bool getPersistentAction(unsigned int cid, Byte z, PersistentAction& action) = 0;
    virtual bool setPersistentAction(unsigned int cid, Byte a, Byte b, unsigned int value, Byte c) = 0;
    virtual bool resetPersistentAction(unsigned int cid, Byte z) = 0;
    virtual bool resetToFactorySettings(Byte z) = 0;
};

class Feature1C00PersistentRemappableAction : public Feature,
                                              public FeatureCreator<Feature1C00PersistentRemappableAction>,
                                              public IFeature1C00PersistentRemappableAction {
public:
    using Feature::Feature;

    bool getFeatureInfo(unsigned int& info) override;
    bool getCount(int& first, int& second) override;
    bool getCidInfo(Byte x, Byte y, unsigned int& value) override;
    bool getPersistentAction(unsigned int cid, Byte z, PersistentAction& action) override;
    bool setPersistentAction(unsigned int cid, Byte a, Byte b, unsigned int value, Byte c) override;
    bool resetPersistentAction(unsigned int cid, Byte z) override;
    bool resetToFactorySettings(Byte z) override;

private:
    // Shared send-and-check step. minimum is the number of reply bytes the caller will index; 0
    // accepts any reply.
    bool ask(int function, const std::vector<Byte>& params, std::vector<Byte>& reply, std::size_t minimum);
};

class IFeatureForceInclusion1C00 {
public:
    IFeatureForceInclusion1C00();
};
static IFeatureForceInclusion1C00 ForceInclusion1C00;

} // namespace devio
