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
#include "devio/Source/Features/Feature2005ButtonSwapCancel.h"
#include "devio/Source/Features/Feature2006PointerAxesOrientation.h"
#include "devio/Source/Features/Feature2205PointerMotionScaling.h"
#include "devio/Source/Features/Feature2230AngleSnapping.h"
#include "devio/Source/Features/Feature2240SurfaceTuning.h"
#include "devio/Source/Features/Feature2250ActivityTracking.h"
#include "devio/Source/Features/Feature2400HybridTracking.h"
#include "devio/Source/Features/Feature40A0FnInversion.h"
#include "devio/Source/Features/Feature40A2FnInversion.h"
#include "devio/Source/Features/Feature40A3FnInversion.h"
#include "devio/Source/Features/Feature4220LockKeyState.h"
#include "devio/Source/Features/Feature4521DisableKeys.h"
#include "devio/Source/Features/Feature4522DisableKeysByUsage.h"
#include "devio/Source/Features/Feature4530DualPlatform.h"
#include "devio/Source/Features/Feature4531MultiPlatform.h"
#include "devio/Source/Features/Feature4540KBLayout.h"
#include "devio/Source/Features/Feature4600Crown.h"
#include "devio/Source/Features/Feature6010Gestures.h"
#include "devio/Source/Features/Feature6012Gestures.h"
#include "devio/Source/Features/Feature6100TouchPadRawXY.h"
#include "devio/Source/Features/Feature6500Gestures.h"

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
