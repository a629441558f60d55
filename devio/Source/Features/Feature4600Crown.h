#pragma once

#include <cstdint>
#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x4600: a crown control's capabilities, its mode, its turns and presses.
class IIFeature4600Crown {
public:
    struct CrownInfo {
        bool cap0 = false; // byte 0, bits 0 to 5
        bool cap1 = false;
        bool cap2 = false;
        bool cap3 = false;
        bool cap4 = false;
        bool cap5 = false;
        bool cap6 = false; // byte 1, bits 0 to 3
        bool cap7 = false;
        bool cap8 = false;
        bool cap9 = false;
        std::uint32_t value0 = 0;
        std::uint32_t value1 = 0;
    };
    // One wire byte per member.
    struct CrownMode {
        std::uint8_t mode0 = 0;
        std::uint8_t mode1 = 0;
        std::uint32_t mode2 = 0;
        std::uint32_t mode3 = 0;
        std::uint32_t mode4 = 0;
    };
    struct CrownEventData {
        std::uint8_t kind = 0;
        int delta0 = 0;
        int delta1 = 0;
        std::uint32_t value = 0;
        std::uint16_t counter = 0;
    };

    class CrownEvent {
    public:
        virtual ~CrownEvent() = default;
        virtual void onCrownEvent(CrownEventData /*data*/) {}
        virtual void onModeChanged(unsigned int /*swid*/, CrownMode /*mode*/) {}
    };
    virtual ~IIFeature4600Crown() = default;
};

class IFeature4600Crown : public IIFeature4600Crown, public Producer<IIFeature4600Crown::CrownEvent> {
public:
    ~IFeature4600Crown() override = default;
    virtual bool GetInfo(CrownInfo* info) = 0;
    virtual bool GetMode(CrownMode* mode) = 0;
    // After success `mode` holds the device's answer.
    virtual bool SetMode(CrownMode* mode) = 0;
};

// Short replies are never failures here: missing bytes read as zero. A null record is refused
// before anything is sent.
class Feature4600Crown : public Feature, public FeatureCreator<Feature4600Crown>, public IFeature4600Crown {
public:
    using Feature::Feature;
    ~Feature4600Crown() override = default;

    bool GetInfo(CrownInfo* info) override;
    bool GetMode(CrownMode* mode) override;
    bool SetMode(CrownMode* mode) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    // Another program's SetMode, seen as a reply no request of ours asked for.
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature4600Crown {
public:
    IFeatureForceInclusionFeature4600Crown();
};
using IFeatureForceInclusion4600 = IFeatureForceInclusionFeature4600Crown;
static IFeatureForceInclusionFeature4600Crown ForceInclusion4600;

} // namespace devio
