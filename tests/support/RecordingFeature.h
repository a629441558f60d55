#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"

namespace testsupport {

// The interface of the tests' own feature class.
class IRecordingFeature {
public:
    virtual ~IRecordingFeature() = default;
};

// A feature class of the tests' own, registered under HID++ 2.0 only: it records the reports its
// Device hands to its own handlers.
class RecordingFeature : public devio::Feature,
                         public devio::FeatureCreator<RecordingFeature>,
                         public IRecordingFeature {
public:
    static constexpr int kId = 0x7E57;

    struct Call {
        std::string kind; // "report" or "unexpected"
        unsigned int function;
        unsigned int swid;
        std::vector<devio::Byte> payload;
        bool operator==(const Call&) const = default;
    };

    using Feature::Feature;

    void onFeatureReport(int function, const std::vector<devio::Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<devio::Byte>& payload) override;
    std::vector<Call> calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls; // m_mutex
};

// Records what a feature's FeatureReport producer delivers.
class FeatureReportRecorder : public devio::Subscriber<devio::IIFeature::FeatureReport> {
public:
    void onFeatureReport(int function, const std::vector<devio::Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<devio::Byte>& payload) override;
    std::vector<RecordingFeature::Call> calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<RecordingFeature::Call> m_calls; // m_mutex
};

} // namespace testsupport
