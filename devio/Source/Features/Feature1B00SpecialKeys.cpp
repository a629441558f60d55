/*
 * The count and control-info reads are delegated to the shared special_keys helpers. Each
 * notification long enough to parse becomes a KeyReport carrying the list of control ids read from
 * it.
 */
#include "devio/Source/Features/Feature1B00SpecialKeys.h"

#include "devio/Source/Features/SpecialKeyControls.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1B00, regHIDPP200x1B00, IFeature1B00SpecialKeys, 0x1B00,
                   Feature1B00SpecialKeys, FeatureProtocol::Hpp20)

bool Feature1B00SpecialKeys::GetCount(unsigned int* count) {
    return special_keys::read_count(*this, count);
}

bool Feature1B00SpecialKeys::GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId,
                                           Byte* flags) {
    return special_keys::read_ctrl_id_info(*this, index, ctrlId, secondId, flags);
}

// Every notification of the feature, whatever its event number, lists the pressed controls.
void Feature1B00SpecialKeys::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    if (payload.size() < special_keys::kKeyReportMinimum) {
        return;
    }
    // The ids are parsed once into the lambda's capture, so every subscriber gets the same list.
    Producer<KeyReport>::produce(
        [controls = special_keys::control_ids(payload)](KeyReport* subscriber) { subscriber->onKeyChange(controls); },
        "Feature1B00SpecialKeys::KeyReport::onKeyChange");
}

} // namespace devio
