#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1B03: the device's special keys and buttons, which of them are pressed, and
// how each reports (bit 0 of its flags: diverted to the host).
class IIFeature1B03SpecialKeys {
public:
    class KeyReport {
    public:
        virtual ~KeyReport() = default;
        virtual void onKeyChange(std::vector<unsigned int> /*controls*/) {}
        // Another program on the host set a control's reporting.
        virtual void OnKeyDiverted(unsigned int /*swid*/, unsigned int /*control*/, bool /*diverted*/) {}
    };

    virtual ~IIFeature1B03SpecialKeys() = default;
};

class IFeature1B03SpecialKeys : public IIFeature1B03SpecialKeys,
                                public Producer<IIFeature1B03SpecialKeys::KeyReport> {
public:
    virtual bool GetCount(unsigned int* count) = 0;
    virtual bool GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId, Byte* flags) = 0;
    virtual bool GetCtrlIdReporting(unsigned int ctrlId, Byte* flags) = 0;
    virtual bool SetCtrlIdReporting(unsigned int ctrlId, Byte flags) = 0;
};

class Feature1B03SpecialKeys : public Feature,
                               public FeatureCreator<Feature1B03SpecialKeys>,
                               public IFeature1B03SpecialKeys {
public:
    using Feature::Feature;

    bool GetCount(unsigned int* count) override;
    bool GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId, Byte* flags) override;
    bool GetCtrlIdReporting(unsigned int ctrlId, Byte* flags) override;
    bool SetCtrlIdReporting(unsigned int ctrlId, Byte flags) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1B03 {
public:
    IFeatureForceInclusion1B03();
};
static IFeatureForceInclusion1B03 ForceInclusion1B03;

} // namespace devio
