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
    FirmwareVersion version;
    CopyField(version.name, "RQR");
    version.major = 0x13;
    version.minor = 0x00;
    version.build = 0x0001;
    return version;
}

} // namespace legacy
