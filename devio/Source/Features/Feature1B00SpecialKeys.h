/*
 * IIFeature1B00SpecialKeys holds the KeyReport callback. IFeature1B00SpecialKeys adds the count
 * and per-index control-info reads and lets subscribers register for KeyReports.
 * Feature1B00SpecialKeys implements those reads and receives device notifications in
 * onFeatureReport.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1B00: the device's special keys and buttons, and which of them are pressed.
class IIFeature1B00SpecialKeys {
public:
    class KeyReport {
    public:
        virtual ~KeyReport() = default;
        // The list is taken by value, and the empty default body makes overriding optional.
        virtual void onKeyChange(std::vector<unsigned int> /*controls*/) {}
    };

    virtual ~IIFeature1B00SpecialKeys() = default;
};

class IFeature1B00SpecialKeys : public IIFeature1B00SpecialKeys,
                                public Producer<IIFeature1B00SpecialKeys::KeyReport> {
public:
    virtual bool GetCount(unsigned int* count) = 0;
    virtual bool GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId, Byte* flags) = 0;
};

class Feature1B00SpecialKeys : public Feature,
                               public FeatureCreator<Feature1B00SpecialKeys>,
                               public IFeature1B00SpecialKeys {
public:
    using Feature::Feature;

    bool GetCount(unsigned int* count) override;
    bool GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId, Byte* flags) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1B00 {
public:
    IFeatureForceInclusion1B00();
};
// Because this object is static in a header, each source file that includes the header gets its
// own instance, built during static initialisation.
static IFeatureForceInclusion1B00 ForceInclusion1B00;

} // namespace devio
