#include "app/logging/Logging.h"

#include <cstdlib>

#include "app/logging/xLog.h"
#include "devio/Source/Logging/xLog.h"

// The force-inclusion objects of the device library's features, which link every feature file with
// its self-registration in, must be built by this unit's static initialiser before the Logging
// instance below. The list grows with each feature.
#include "devio/Source/Features/Feature0000Root.h"
#include "devio/Source/Features/Feature0000VerrinRoot.h"
#include "devio/Source/Features/Feature0001FeatureSet.h"
#include "devio/Source/Features/Feature0001VerrinFeatureSet.h"
#include "devio/Source/Features/Feature8010Gkey.h"
#include "devio/Source/Features/Feature8020Mkeys.h"
#include "devio/Source/Features/Feature8030MR.h"
#include "devio/Source/Features/Feature8040BrightnessControl.h"
#include "devio/Source/Features/Feature8060ReportRate.h"
#include "devio/Source/Features/Feature8090ModeStatus.h"
#include "devio/Source/Features/Feature8100OnboardProfiles.h"
#include "devio/Source/Features/Feature8110MouseButtonSpy.h"
#include "devio/Source/Features/Feature8111LatencyMonitoring.h"
#include "devio/Source/Features/Feature8120GamingAttachments.h"
#include "devio/Source/Features/Feature9001TestPMW3816.h"

namespace dfu {

namespace {

void unbuffer_both() {
    devio::XLogUnbuffer();
    dfu::XLogUnbuffer();
}

void at_exit() {
    unbuffer_both();
}

} // namespace

// The exit handler is registered after the first unbuffering, which builds the log buffers' statics:
// a handler registered before them would run after their destructors.
Logging::Logging() noexcept {
    devio::EnableLogging(false);
    dfu::EnableLogging(false);
    unbuffer_both();
    if (std::atexit(at_exit) != 0) {
        DFU_TRACE("Untagged", 0, "std::atexit registration failure to flush xlog buffers.\n");
    }
}

void Logging::enable(bool on) noexcept {
    devio::EnableLogging(on);
    dfu::EnableLogging(on);
    unbuffer_both();
}

void Logging::flush() {
    unbuffer_both();
}

namespace {

const Logging s_logging;

} // namespace

} // namespace dfu
