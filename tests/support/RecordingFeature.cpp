/*
 * Registers RecordingFeature under its id for HID++ 2.0 only, and sends both of the feature's
 * report handlers into a FeatureCallLog. The log appends each call under its mutex, in arrival
 * order.
 */
#include "support/RecordingFeature.h"

namespace testsupport {

namespace recording_feature_detail {
unsigned char inclusion = 0;
// A namespace-scope object, so the registration runs during static initialization of any program
// that links this file.
const devio::FeatureRegistration regRecordingFeature(inclusion, typeid(IRecordingFeature),
                                                     RecordingFeature::kId,
                                                     &devio::FeatureCreator<RecordingFeature>::create_feature,
                                                     devio::FeatureProtocol::Hpp20);
} // namespace recording_feature_detail

void RecordingFeature::onFeatureReport(int function, const std::vector<devio::Byte>& payload) {
    m_log.report(function, payload);
}

void RecordingFeature::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                            const std::vector<devio::Byte>& payload) {
    m_log.unexpected(function, swid, payload);
}

void FeatureCallLog::report(int function, const std::vector<devio::Byte>& payload) {
    std::lock_guard lock(m_mutex);
    // A report carries no swid, so 0 is stored; a report and an unexpected response with swid 0
    // then differ only in kind.
    m_calls.push_back({"report", static_cast<unsigned int>(function), 0, payload});
}

void FeatureCallLog::unexpected(unsigned int function, unsigned int swid,
                                const std::vector<devio::Byte>& payload) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({"unexpected", function, swid, payload});
}

std::vector<FeatureCall> FeatureCallLog::calls() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so a test can inspect it while handlers on other threads keep appending.
    return m_calls;
}

} // namespace testsupport
