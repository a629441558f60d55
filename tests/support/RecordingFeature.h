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

// What a feature or its subscriber was handed, in order.
struct FeatureCall {
    std::string kind; // "report" or "unexpected"
    unsigned int function;
    unsigned int swid;
    std::vector<devio::Byte> payload;
    bool operator==(const FeatureCall&) const = default;
};

// Records both report handlers, from any thread.
class FeatureCallLog {
public:
    void report(int function, const std::vector<devio::Byte>& payload);
    void unexpected(unsigned int function, unsigned int swid, const std::vector<devio::Byte>& payload);
    std::vector<FeatureCall> calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<FeatureCall> m_calls; // m_mutex
};

// A feature class of the tests' own, registered under HID++ 2.0 only: it records the reports its
// Device hands to its own handlers.
class RecordingFeature : public devio::Feature,
                         public devio::FeatureCreator<RecordingFeature>,
                         public IRecordingFeature {
public:
    static constexpr int kId = 0x7E57;

    using Feature::Feature;

    // Defined with the registration, so that whatever uses the class links the registration in.
    void onFeatureReport(int function, const std::vector<devio::Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<devio::Byte>& payload) override;
    std::vector<FeatureCall> calls() const { return m_log.calls(); }

private:
    FeatureCallLog m_log;
};

// Records what a feature's FeatureReport producer delivers.
class FeatureReportRecorder : public devio::Subscriber<devio::IIFeature::FeatureReport> {
public:
    void onFeatureReport(int function, const std::vector<devio::Byte>& payload) override {
        m_log.report(function, payload);
    }
    void onUnexpectedResponse(unsigned int function, unsigned int swid,
                              const std::vector<devio::Byte>& payload) override {
        m_log.unexpected(function, swid, payload);
    }
    std::vector<FeatureCall> calls() const { return m_log.calls(); }

private:
    FeatureCallLog m_log;
};

} // namespace testsupport
