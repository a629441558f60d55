/*
 * Sets up logging for both the device library and the application's own log at static
 * initialisation, through the file-scope Logging object defined at the end of this unit. The
 * constructor starts both logs switched off, flushes their buffers, and registers an exit handler
 * that flushes them again. enable switches both logs together, flushes them, and installs the
 * listener that reports damaged files into the application log. flush empties both buffers on
 * demand. Every entry point here switches and flushes the two logs as a pair, with the device
 * library first.
 */
#include "app/logging/Logging.h"

#include <cstdlib>

#include "app/logging/xLog.h"
#include "devio/Source/Logging/xLog.h"
#include "platform/defaults/DamagedFiles.h"

// The force-inclusion objects of the device library's features, which link every feature file with
// its self-registration in, must be built by this unit's static initialiser before the Logging
// instance below. The list grows with each feature.
#include "devio/Source/Features/Feature0000Root.h"
#include "devio/Source/Features/Feature0000VerrinRoot.h"
#include "devio/Source/Features/Feature0001FeatureSet.h"
#include "devio/Source/Features/Feature0001VerrinFeatureSet.h"
#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Features/Feature0005DeviceNameType.h"
#include "devio/Source/Features/Feature0007DeviceFriendlyName.h"
#include "devio/Source/Features/Feature0008SwitchAndKeepAlive.h"
#include "devio/Source/Features/Feature0009Subdevices.h"
#include "devio/Source/Features/Feature0020ConfigChange.h"
#include "devio/Source/Features/Feature0021CryptoIdentifier.h"
#include "devio/Source/Features/Feature00c0DFUControl.h"
#include "devio/Source/Features/Feature00c1DFUControl.h"
#include "devio/Source/Features/Feature00c2DFUControl.h"
#include "devio/Source/Features/Feature00c3DFUControl.h"
#include "devio/Source/Features/Feature00d0DFU.h"
#include "devio/Source/Features/Feature1000BatteryUnifiedLeveStatus.h"
#include "devio/Source/Features/Feature1001BatteryVoltage.h"
#include "devio/Source/Features/Feature1004UnifiedBattery.h"
#include "devio/Source/Features/Feature1010ChargingControl.h"
#include "devio/Source/Features/Feature1300LEDControl.h"
#include "devio/Source/Features/Feature1500ForcePairing.h"
#include "devio/Source/Features/Feature1800GenericTest.h"
#include "devio/Source/Features/Feature1801ManufacturingMode.h"
#include "devio/Source/Features/Feature1802DeviceReset.h"
#include "devio/Source/Features/Feature1805OOBState.h"
#include "devio/Source/Features/Feature1806ConfigurableDeviceProperties.h"
#include "devio/Source/Features/Feature1807ConfigurableProperties.h"
#include "devio/Source/Features/Feature1814ChangeHost.h"
#include "devio/Source/Features/Feature1815HostsInfos.h"
#include "devio/Source/Features/Feature1816BleProPrepairing.h"
#include "devio/Source/Features/Feature1890RfTest.h"
#include "devio/Source/Features/Feature18A1LEDState.h"
#include "devio/Source/Features/Feature1981KeyboardBacklight.h"
#include "devio/Source/Features/Feature1982Backlight.h"
#include "devio/Source/Features/Feature1983KeyboardBacklight.h"
#include "devio/Source/Features/Feature1990IlluminationLight.h"
#include "devio/Source/Features/Feature1A00PresenterControl.h"
#include "devio/Source/Features/Feature1A013DSensor.h"
#include "devio/Source/Features/Feature1B00SpecialKeys.h"
#include "devio/Source/Features/Feature1B03SpecialKeys.h"
#include "devio/Source/Features/Feature1B04SpecialKeys.h"
#include "devio/Source/Features/Feature1BC0ReportHIDUsages.h"
#include "devio/Source/Features/Feature1C00PersistentRemappableAction.h"
#include "devio/Source/Features/Feature1D4BWirelessStatus.h"
#include "devio/Source/Features/Feature1E00EnableHiddenFeatures.h"
#include "devio/Source/Features/Feature1F1FFirmwareProperties.h"
#include "devio/Source/Features/Feature1F20ADCMeasurement.h"
#include "devio/Source/Features/Feature2005ButtonSwapCancel.h"
#include "devio/Source/Features/Feature2006PointerAxesOrientation.h"
#include "devio/Source/Features/Feature2110Dextrel.h"
#include "devio/Source/Features/Feature2111DextrelWithTunableTorque.h"
#include "devio/Source/Features/Feature2121HiResWheel.h"
#include "devio/Source/Features/Feature2130RatchetWheel.h"
#include "devio/Source/Features/Feature2150Thumbwheel.h"
#include "devio/Source/Features/Feature2201AdjustableDPI.h"
#include "devio/Source/Features/Feature2202ExtendedAdjustableDPI.h"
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
#include "devio/Source/Features/Feature6501Gestures.h"
#include "devio/Source/Features/Feature8010Gkey.h"
#include "devio/Source/Features/Feature8020Mkeys.h"
#include "devio/Source/Features/Feature8030MR.h"
#include "devio/Source/Features/Feature8040BrightnessControl.h"
#include "devio/Source/Features/Feature8060ReportRate.h"
#include "devio/Source/Features/Feature8070ColorLEDEffects.h"
#include "devio/Source/Features/Feature8071RGBEffects.h"
#include "devio/Source/Features/Feature807ARpmIndicator.h"
#include "devio/Source/Features/Feature807BRpmLedPattern.h"
#include "devio/Source/Features/Feature8080PerKeyLighting.h"
#include "devio/Source/Features/Feature8081PerKeyLighting.h"
#include "devio/Source/Features/Feature8090ModeStatus.h"
#include "devio/Source/Features/Feature80A3LegacyAxisResponseCurve.h"
#include "devio/Source/Features/Feature80A4AxisResponseCurve.h"
#include "devio/Source/Features/Feature80D0CombinedPedals.h"
#include "devio/Source/Features/Feature8100OnboardProfiles.h"
#include "devio/Source/Features/Feature8110MouseButtonSpy.h"
#include "devio/Source/Features/Feature8111LatencyMonitoring.h"
#include "devio/Source/Features/Feature8120GamingAttachments.h"
#include "devio/Source/Features/Feature8123ForceFeedback.h"
#include "devio/Source/Features/Feature8127DualClutch.h"
#include "devio/Source/Features/Feature8130DisplayGameData.h"
#include "devio/Source/Features/Feature8131CenterSpring.h"
#include "devio/Source/Features/Feature8132AxisMapping.h"
#include "devio/Source/Features/Feature8133GlobalDamping.h"
#include "devio/Source/Features/Feature8134BrakeForce.h"
#include "devio/Source/Features/Feature8135PedalStatus.h"
#include "devio/Source/Features/Feature8136TorqueLimit.h"
#include "devio/Source/Features/Feature8137ConfigurationProfiles.h"
#include "devio/Source/Features/Feature8138OperatingRange.h"
#include "devio/Source/Features/Feature8139Quavera.h"
#include "devio/Source/Features/Feature8300Sidetone.h"
#include "devio/Source/Features/Feature8305BassTone.h"
#include "devio/Source/Features/Feature8310Equalizer.h"
#include "devio/Source/Features/Feature8320JackDetection.h"
#include "devio/Source/Features/Feature8330MicrophonePolarPattern.h"
#include "devio/Source/Features/Feature8350MicrophoneBlendAdjust.h"
#include "devio/Source/Features/Feature8360MicrophoneHeadphoneAdjust.h"
#include "devio/Source/Features/Feature8370MicrophoneGainAdjust.h"
#include "devio/Source/Features/Feature9001TestPMW3816.h"

namespace dfu {

namespace {

// Flushes the device library's buffer and then the application's; every path in this unit goes
// through here, so both logs are flushed together.
void unbuffer_both() {
    devio::XLogUnbuffer();
    dfu::XLogUnbuffer();
}

// std::atexit needs a function with no arguments and no return value; this one just forwards to
// unbuffer_both.
void at_exit() {
    unbuffer_both();
}

// The trace tag and level under which damaged-file messages are written.
constexpr const char* kTag = "Untagged";
constexpr unsigned kError = 0;

// Damaged settings, cache and consent files are told in the application's log, once per file per
// run; those read before start-up switched the log on are told then.
void trace_damaged_files() {
    // The listener receives the file name and the fault text and writes both into one trace line.
    // Because enable calls this every time, the listener is installed again whenever logging is
    // switched, on or off.
    platform::DamagedFiles::instance().set_listener([](const std::string& file, const std::string& fault) {
        DFU_TRACE(kTag, kError, "Damaged file %s reads as absent: %s\n", file.c_str(), fault.c_str());
    });
}

} // namespace

// The exit handler is registered after the first unbuffering, which builds the log buffers' statics:
// a handler registered before them would run after their destructors.
Logging::Logging() noexcept {
    // Both logs start switched off; enable is what turns them on.
    devio::EnableLogging(false);
    dfu::EnableLogging(false);
    unbuffer_both();
    // A nonzero return means the handler was not registered. This is only traced, and construction
    // carries on because the constructor is noexcept.
    if (std::atexit(at_exit) != 0) {
        DFU_TRACE("Untagged", 0, "std::atexit registration failure to flush xlog buffers.\n");
    }
}

// Follows the constructor's order: set both logs' state, flush, then attach the damaged-file
// listener.
void Logging::enable(bool on) noexcept {
    devio::EnableLogging(on);
    dfu::EnableLogging(on);
    unbuffer_both();
    trace_damaged_files();
}

// Flushes on demand and leaves the on/off state of both logs unchanged.
void Logging::flush() {
    unbuffer_both();
}

namespace {

// Its constructor runs during this unit's static initialisation; nothing else refers to the
// object, so it exists only for that constructor's effects.
const Logging s_logging;

} // namespace

} // namespace dfu
