// Every device-level feature of this family is found by its interface on a device that lists it,
// and answers DeviceRemoved (0x1C00: Failure), sending nothing, once its device is gone.

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1800GenericTest.h"
#include "devio/Source/Features/Feature1801ManufacturingMode.h"
#include "devio/Source/Features/Feature1802DeviceReset.h"
#include "devio/Source/Features/Feature1805OOBState.h"
#include "devio/Source/Features/Feature1806ConfigurableDeviceProperties.h"
#include "devio/Source/Features/Feature1807ConfigurableProperties.h"
#include "devio/Source/Features/Feature1890RfTest.h"
#include "devio/Source/Features/Feature18A1LEDState.h"
#include "devio/Source/Features/Feature1A00PresenterControl.h"
#include "devio/Source/Features/Feature1A013DSensor.h"
#include "devio/Source/Features/Feature1BC0ReportHIDUsages.h"
#include "devio/Source/Features/Feature1C00PersistentRemappableAction.h"
#include "devio/Source/Features/Feature1E00EnableHiddenFeatures.h"
#include "devio/Source/Features/Feature1F1FFirmwareProperties.h"
#include "devio/Source/Features/Feature1F20ADCMeasurement.h"
#include "support/FeatureFixture.h"

namespace device_level_features_test {

using devio::Byte;
using devio::ErrorCode;

// Builds one case per device-level feature id and runs every case through a lookup test and a
// removed-device test.
class DeviceLevelFeaturesTest : public testsupport::FeatureFixture {
protected:
    struct Case {
        std::uint16_t id;
        std::function<bool()> found;               // the lookup by interface over the simulated device
        std::function<void(devio::Feature&)> call; // one operation, on a feature whose device is gone
        ErrorCode gone = ErrorCode::DeviceRemoved; // what that operation records
    };

    // Looks up through the fixture's feature<Interface>() and gives true when that yields a
    // non-null object of the interface.
    template <typename Interface>
    std::function<bool()> finds() {
        return [this] { return std::dynamic_pointer_cast<Interface>(feature<Interface>()) != nullptr; };
    }

    // Casts the feature to its concrete Class before calling; a wrong class throws std::bad_cast,
    // which fails the case.
    template <typename Class, typename Call>
    static std::function<void(devio::Feature&)> on(Call call) {
        return [call](devio::Feature& feature) { call(dynamic_cast<Class&>(feature)); };
    }

    // Built on each call because finds() captures this; the 15 cases run from 0x1800 to 0x1F20.
    std::vector<Case> cases() {
        return {
            {0x1800, finds<devio::IFeature1800GenericTest>(),
             on<devio::Feature1800GenericTest>([](auto& f) { EXPECT_FALSE(f.sendCommand(1, {}, nullptr)); })},
            {0x1801, finds<devio::IFeature1801ManufacturingMode>(),
             on<devio::Feature1801ManufacturingMode>(
                 [](auto& f) { EXPECT_FALSE(f.sendCommand(1, {}, nullptr)); })},
            {0x1802, finds<devio::IFeature1802DeviceReset>(),
             on<devio::Feature1802DeviceReset>([](auto& f) { f.forceDeviceReset(); })},
            {0x1805, finds<devio::IFeature1805OOBState>(),
             on<devio::Feature1805OOBState>([](auto& f) { f.SetOobState(); })},
            {0x1806, finds<devio::IFeature1806ConfigurableDeviceProperties>(),
             on<devio::Feature1806ConfigurableDeviceProperties>(
                 [](auto& f) { EXPECT_FALSE(f.setDeviceName(0, {0x41}, 0)); })},
            {0x1807, finds<devio::IFeature1807ConfigurableProperties>(),
             on<devio::Feature1807ConfigurableProperties>(
                 [](auto& f) { EXPECT_FALSE(f.deleteProperty(1)); })},
            {0x1890, finds<devio::IFeature1890RfTest>(),
             on<devio::Feature1890RfTest>([](auto& f) { EXPECT_FALSE(f.RFTxCW(1, 2, 3, 4, 5)); })},
            {0x18A1, finds<devio::IFeature18A1LEDState>(),
             on<devio::Feature18A1LEDState>([](auto& f) { EXPECT_FALSE(f.SetLEDTestMode({})); })},
            {0x1A00, finds<devio::IFeature1A00PresenterControl>(),
             on<devio::Feature1A00PresenterControl>([](auto& f) { EXPECT_FALSE(f.Vibrate(1, 2)); })},
            {0x1A01, finds<devio::IFeature1A013DSensor>(),
             on<devio::Feature1A013DSensor>([](auto& f) { EXPECT_FALSE(f.SetMode(1)); })},
            {0x1BC0, finds<devio::IFeature1BC0ReportHIDUsages>(),
             on<devio::Feature1BC0ReportHIDUsages>([](auto& f) {
                 // The arguments only have to form a valid call: with the device gone, the request
                 // has to fail whatever it asks for.
                 EXPECT_FALSE(f.reportUsages(1, {1, {2, 3}}));
             })},
            {0x1C00, finds<devio::IFeature1C00PersistentRemappableAction>(),
             on<devio::Feature1C00PersistentRemappableAction>([](auto& f) {
                 // An out-parameter the call requires; its value is never checked.
                 unsigned int u = 0;
                 EXPECT_FALSE(f.getFeatureInfo(u));
             }),
             // This feature reports every failed request as Failure.
             ErrorCode::Failure},
            {0x1E00, finds<devio::IFeature1E00EnableHiddenFeatures>(),
             on<devio::Feature1E00EnableHiddenFeatures>(
                 [](auto& f) { EXPECT_FALSE(f.SetEnableHiddenFeatures(true)); })},
            {0x1F1F, finds<devio::IFeature1F1FFirmwareProperties>(),
             on<devio::Feature1F1FFirmwareProperties>([](auto& f) { EXPECT_FALSE(f.GetAll()); })},
            {0x1F20, finds<devio::IFeature1F20ADCMeasurement>(),
             on<devio::Feature1F20ADCMeasurement>([](auto& f) {
                 // Besides failing, this feature is expected to report version 255 once its device
                 // is gone.
                 EXPECT_FALSE(f.SetExtendedSetting(devio::IIFeature1F20ADCMeasurement::SettingBit0, 1));
                 EXPECT_EQ(f.version(), 255);
             })},
        };
    }
};

// All ids are listed first, so each lookup runs against a device that lists all 15 features.
TEST_F(DeviceLevelFeaturesTest, EachIsFoundByItsInterface) {
    const auto all = cases();
    for (const auto& c : all) {
        listFeature(c.id);
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.id);
        // errstring() shows the recorded error when a lookup fails.
        EXPECT_TRUE(c.found()) << devio::errstring();
    }
}

TEST_F(DeviceLevelFeaturesTest, EachAnswersDeviceRemovedOnceItsDeviceIsGone) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.id);
        // A feature on a scripted device, which the fixture holds in scriptedDevice.
        auto feature = scripted<devio::Feature>(c.id);
        ASSERT_NE(feature, nullptr);
        // The weak pointer proves that reset() destroyed the device; if another owner kept it
        // alive, the feature could still reach it and the case would test nothing.
        std::weak_ptr<testsupport::ScriptedDevice> gone = scriptedDevice;
        scriptedDevice.reset();
        ASSERT_TRUE(gone.expired());
        // Resets the record so that errcode holds only what the call below writes.
        sentinel();
        c.call(*feature);
        // DeviceRemoved for every case except 0x1C00, which expects Failure.
        EXPECT_EQ(devio::errcode, c.gone);
    }
}

} // namespace device_level_features_test
