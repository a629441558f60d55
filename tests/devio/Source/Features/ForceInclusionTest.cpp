// The force-inclusion classes of the feature headers under the names the library's interface gives
// them: IFeatureForceInclusion followed by the feature id as the interface spells it (or the class
// name for Root and FeatureSet), the class of the header's object ForceInclusion with the same suffix.

#include <type_traits>

#include <gtest/gtest.h>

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

namespace force_inclusion_test {

// One checked header: its suffix for the failure message and whether its object has the matching
// class.
struct Row {
    const char* suffix;
    // Computed at compile time and stored, so one mismatch is reported without hiding the other
    // rows.
    bool object_of_that_class;
};

// ROW pastes the suffix onto both names and also turns it into text. ROW(8320) compares
// devio::IFeatureForceInclusion8320 with decltype(devio::ForceInclusion8320). decltype of a plain
// variable name yields its declared type, cv-qualifiers included, so an object declared const or
// with a derived class fails the row. The suffix must match the interface's spelling exactly, case
// included, as with 18a1, 1e00 and 80d0 beside upper-case header names. Root and FeatureSet use
// their class names. A suffix with no declared class or object stops the build rather than failing
// a row.
TEST(ForceInclusionTest, EveryFeatureHeadersObjectIsOfTheClassNamedAfterItsFeature) {
// clang-format off
#define ROW(suffix) \
    Row{#suffix, std::is_same_v<devio::IFeatureForceInclusion##suffix, \
                                decltype(devio::ForceInclusion##suffix)>}
    // The 8030 row is spelled out because its object is ForceInclude8030, not ForceInclusion8030,
    // so the macro cannot build it.
    const Row rows[] = {
        ROW(Feature0000Root), ROW(Feature0001FeatureSet), ROW(0003), ROW(0005), ROW(0007), ROW(0008),
        ROW(0009), ROW(0020), ROW(0021), ROW(1D4B), ROW(2121), ROW(00c0), ROW(00c1), ROW(00c2), ROW(00c3),
        ROW(00d0), ROW(1000), ROW(1500), ROW(1814), ROW(1815), ROW(1816), ROW(1001), ROW(1004), ROW(1010),
        ROW(1300), ROW(1800), ROW(1801), ROW(1802), ROW(1805), ROW(1806), ROW(1807), ROW(1890), ROW(18a1),
        ROW(1981), ROW(1982), ROW(1983), ROW(1990), ROW(1A00), ROW(1A01), ROW(1B00), ROW(1B03), ROW(1B04),
        ROW(1BC0), ROW(1C00), ROW(1e00), ROW(1F1F), ROW(1F20), ROW(2005), ROW(2006), ROW(2110), ROW(2111),
        ROW(2130), ROW(2150), ROW(2201), ROW(2202), ROW(2205), ROW(2230), ROW(2240), ROW(2250), ROW(2400),
        ROW(40A0), ROW(40A2), ROW(40A3), ROW(4220), ROW(4521), ROW(4522), ROW(4530), ROW(4531), ROW(4540),
        ROW(4600), ROW(6010), ROW(6012), ROW(6100), ROW(6500), ROW(6501), ROW(8010), ROW(8020), ROW(8040),
        ROW(8060), ROW(8070), ROW(8071), ROW(8080), ROW(8081), ROW(8090), ROW(8100), ROW(8110), ROW(8111),
        ROW(8120), ROW(9001), ROW(807A), ROW(807B), ROW(80A3), ROW(80A4), ROW(80d0), ROW(8123), ROW(8127),
        ROW(8130), ROW(8131), ROW(8132), ROW(8133), ROW(8134), ROW(8135), ROW(8136), ROW(8137), ROW(8138),
        ROW(8139), ROW(8300), ROW(8305), ROW(8310), ROW(8320), ROW(8330), ROW(8350), ROW(8360), ROW(8370),
        // The one object named otherwise.
        Row{"8030", std::is_same_v<devio::IFeatureForceInclusion8030, decltype(devio::ForceInclude8030)>},
    };
#undef ROW
    // clang-format on
    for (const auto& row : rows) {
        // Each failing row is reported with its suffix, so one run lists every header whose object
        // does not match.
        EXPECT_TRUE(row.object_of_that_class) << row.suffix;
    }
}

} // namespace force_inclusion_test
