/*
 * Sets how the page-buffer engine counts progress: signature pieces share the points still left,
 * and without a signature progress goes straight to 99.
 */
#include "app/legacy/DFUSorvikHid.h"

namespace legacy {

void CDFUSorvikHid::BeforeSignature(DFUStats& stats) {
    stats.step = stats.countdown = StepFor(m_signatureLines.size(), kFullProgress - stats.progress);
}

void CDFUSorvikHid::WithoutSignature(DFUStats& stats) {
    stats.progress = kBeforeFinish;
    SignalProgress(stats.progress);
}

FirmwareVersion CDFUSorvikHid::FallbackVersion() const {
    return FamilyVersion(0x13, 0x00);
}

} // namespace legacy
