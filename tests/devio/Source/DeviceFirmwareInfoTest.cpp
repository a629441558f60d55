// Firmware information of devio::Device over the simulated device: the string read during
// discovery agrees with the feature's synchronous form and with the live read of the check, and
// the check tells a changed firmware.

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Features/Feature1D4BWirelessStatus.h"
#include "support/DevioTraceCapture.h"
#include "support/EventLog.h"
#include "support/SimulatedReceiver.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace device_firmware_info_test {

using devio::ErrorCode;
using devio::IFeature0003FirmwareInfo;
using testsupport::Report;
using testsupport::SimFault;
using testsupport::SimFirmware;
using testsupport::SimFirmwareEntity;

constexpr std::uint16_t kFirmwareInfoId = 0x0003;
constexpr std::uint16_t kDeviceNameId = 0x0005; // never in the simulated table
constexpr std::uint16_t kWirelessStatusId = 0x1D4B;
// Pings carry a byte of 16 or more: this one marks the test's own command.
constexpr Byte kCommandMark = 0x05;

SimFirmwareEntity entity(bool active, std::uint8_t type = 0, std::string prefix = "MPM") {
    return {type, std::move(prefix), 0x1205, 0x0042, active};
}

class DeviceFirmwareInfoTest : public DeviceFixture {
protected:
    // An undiscovered device whose 0x0003 answers `firmware`.
    void makeWith(const SimFirmware& firmware, std::uint8_t version = 1, int pid = 0xC0DE) {
        testsupport::SimConfig config;
        config.pid = pid;
        make(config);
        device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
        sim->setFirmware(firmware, version);
        recorder.subscribe(device, inlineExecutor());
    }

    // The lookup runs discovery, and with it the read of the firmware information.
    std::shared_ptr<IFeature0003FirmwareInfo> info() { return device->feature<IFeature0003FirmwareInfo>(); }

    // One command whose first attempt goes unanswered, which arms the firmware check for its retry.
    // Each request that `silent` picks then goes unanswered once, in turn, and times out.
    ErrorCode checkedCommand(std::vector<testsupport::SimFilter> silent = {}) {
        clock->expireAtOnce("back-off");
        const testsupport::SimFilter marked = [](const Report& r) { return r.size() > 6 && r[6] == kCommandMark; };
        silent.insert(silent.begin(), marked);
        std::vector<std::size_t> before;
        for (const auto& filter : silent) {
            sim->injectNext(SimFault::silence(), 1, filter);
            before.push_back(sim->requestCount(filter));
        }
        auto result = sendOne(protocolRequest(kCommandMark));
        for (std::size_t i = 0; i < silent.size(); ++i) {
            EXPECT_TRUE(sim->waitForRequests(before[i] + 1, silent[i]));
            EXPECT_TRUE(clock->expireRunningWait());
        }
        return outcome(std::move(result));
    }

    // The 0x0003 requests since `from`, as function and entity ("0", "1:2").
    std::vector<std::string> firmwareRequests(std::size_t from) const {
        const auto index = sim->featureIndex(kFirmwareInfoId);
        std::vector<std::string> seen;
        const auto all = sim->requests();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (index && all[i][2] == *index) {
                const int function = all[i][3] >> 4;
                seen.push_back(function == 1 ? "1:" + std::to_string(all[i][4]) : std::to_string(function));
            }
        }
        return seen;
    }

    std::size_t commandsWritten() const {
        return sim->requestCount([](const Report& r) { return r.size() > 6 && r[6] == kCommandMark; });
    }

    struct : ConnectRecorder {
        std::vector<std::string> firmwareChanges() {
            auto all = events();
            std::erase_if(all, [](const std::string& event) { return event != "firmware changed"; });
            return all;
        }
    } recorder;
};

TEST_F(DeviceFirmwareInfoTest, DiscoverySynchronousFormAndLiveReadGiveTheSameText) {
    struct Case {
        const char* name;
        std::uint8_t version;
        int pid;
        std::vector<SimFirmwareEntity> entities;
        std::string text;
        unsigned entity;
    };
    const Case cases[] = {
        {"version 0, inactive entity 0", 0, 0xC0DE, {entity(false), entity(true)}, "0MPM12050042", 0},
        {"entity 1 of three", 1, 0xC0DE, {entity(false), entity(true), entity(false)}, "0MPM12050042000004D2", 1},
        {"none active", 1, 0xC0DE, {entity(false, 1, "BOT"), entity(false)}, "1BOT12050042000004D2", 0},
        {"two active", 2, 0xC0DE, {entity(false), entity(true, 1, "BOT"), entity(true)}, "1BOT12050042000004D2", 1},
        {"type 10", 1, 0xC0DE, {entity(true, 10)}, "10MPM12050042000004D2", 0},
        {"pid 0xB342", 1, 0xB342, {entity(true)}, "0MPM1205004200000000", 0},
        {"pid 0xB362", 1, 0xB362, {entity(true)}, "0MPM1205004200000000", 0},
        {"pid 0xB363", 1, 0xB363, {entity(true)}, "0MPM12050042000004D2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimFirmware firmware;
        firmware.entities = c.entities;
        firmware.unit_id = 0x4D2;
        makeWith(firmware, c.version, c.pid);
        auto feature = info();
        ASSERT_TRUE(feature);
        const auto asynchronous = feature->GetFwInfoString().get();
        EXPECT_EQ(asynchronous.fwInfoString, c.text);
        EXPECT_EQ(asynchronous.entity, c.entity);
        unsigned entity_read = 99;
        EXPECT_EQ(feature->GetFwInfoString(nullptr, nullptr, &entity_read), c.text);
        EXPECT_EQ(entity_read, c.entity);
        // The live read compares with the string discovery kept: a mismatch would fail the command.
        EXPECT_EQ(checkedCommand(), ErrorCode::Success);
        EXPECT_TRUE(recorder.firmwareChanges().empty());
    }
}

TEST_F(DeviceFirmwareInfoTest, ChangedFirmwareFailsTheCommandUnwrittenForgetsOnceAndIsRediscovered) {
    SimFirmware firmware;
    firmware.entities = {entity(false), entity(false), entity(true), entity(false)};
    firmware.unit_id = 0x4D2;
    makeWith(firmware);
    auto before = info();
    ASSERT_TRUE(before);

    // The hint: the entity count and the entity found last, nothing else.
    auto mark = sim->requests().size();
    EXPECT_EQ(checkedCommand(), ErrorCode::Success);
    EXPECT_EQ(firmwareRequests(mark), (std::vector<std::string>{"0", "1:2"}));

    firmware.entities = {entity(false), entity(false), entity(false), entity(true)};
    firmware.entities[3].version = 0x1300;
    sim->setFirmware(firmware);
    mark = sim->requests().size();
    const auto written = commandsWritten();
    EXPECT_EQ(checkedCommand(), ErrorCode::FwVersionChanged);
    EXPECT_EQ(commandsWritten(), written + 1); // only the unanswered first attempt
    EXPECT_EQ(firmwareRequests(mark), (std::vector<std::string>{"0", "1:2", "1:0", "1:1", "1:3"}));
    ASSERT_TRUE(eventually([&] { return recorder.firmwareChanges().size() == 1; }));

    auto after = info();
    ASSERT_TRUE(after);
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(after->GetFwInfoString(nullptr, nullptr, nullptr), "0MPM13000042000004D2");
    EXPECT_EQ(checkedCommand(), ErrorCode::Success);
    EXPECT_EQ(recorder.firmwareChanges().size(), 1u);
}

TEST_F(DeviceFirmwareInfoTest, CheckWithoutAKnownStringSendsNothingAndATimedOutReadStaysArmed) {
    makeWith({}); // no entity: no string
    ASSERT_TRUE(info());
    auto mark = sim->requests().size();
    EXPECT_EQ(checkedCommand(), ErrorCode::Success);
    EXPECT_TRUE(firmwareRequests(mark).empty());

    SimFirmware firmware;
    firmware.entities = {entity(true)};
    makeWith(firmware);
    ASSERT_TRUE(info());
    mark = sim->requests().size();
    EXPECT_EQ(checkedCommand({sim->featureCall(kFirmwareInfoId, 0)}), ErrorCode::Success);
    EXPECT_EQ(firmwareRequests(mark), (std::vector<std::string>{"0", "0", "1:0"}));
}

// A Device that notes each wireless-status event before handling it.
class WirelessStatusDevice : public devio::Device {
public:
    using Device::Device;
    void onWirelessStatusEvent(bool reconnect, bool config_needed, bool powerswitch) override {
        seen.add(std::to_string(reconnect) + std::to_string(config_needed) + std::to_string(powerswitch));
        Device::onWirelessStatusEvent(reconnect, config_needed, powerswitch);
    }
    testsupport::EventLog seen;
};

class DeviceWirelessStatusTest : public DeviceFixture {
protected:
    void TearDown() override {
        wireless.reset();
        DeviceFixture::TearDown();
    }

    // An undiscovered device with firmware information, behind a receiver or on USB.
    void makeWith(bool paired, bool wireless_status) {
        sim = std::make_shared<testsupport::SimulatedHidppDevice>();
        SimFirmware firmware;
        firmware.entities = {entity(true)};
        sim->setFirmware(firmware);
        if (wireless_status) {
            sim->addFeature(kWirelessStatusId);
        }
        receiver = std::make_shared<testsupport::SimulatedReceiver>();
        hardware = paired ? receiver->pair(sim, manager->internal_job_queue())
                          : testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
        wireless = std::make_shared<WirelessStatusDevice>(manager, hardware, manager->config());
        device = wireless;
        device->initDevice(manager);
        device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
    }

    // Root GetFeature for 0x1D4B.
    static bool asksWirelessStatus(const Report& r) {
        return r.size() > 5 && r[2] == 0x00 && r[3] >> 4 == 0 && r[4] == (kWirelessStatusId >> 8) &&
               r[5] == (kWirelessStatusId & 0xFF);
    }
    std::size_t wirelessLookups() const { return sim->requestCount(asksWirelessStatus); }
    std::size_t firmwareReads() const { return sim->requestCount(sim->featureCall(kFirmwareInfoId)); }

    // A lookup of a feature the device lacks: it waits for the discovery step, repeated or not.
    void lookUpAbsentFeature() { EXPECT_FALSE(device->feature_by_id(kDeviceNameId)); }

    std::shared_ptr<testsupport::SimulatedReceiver> receiver;
    std::shared_ptr<WirelessStatusDevice> wireless;
};

TEST_F(DeviceWirelessStatusTest, OnlyADeviceBehindAReceiverLooksForItAndAnAbsentFeatureIsNotAskedAgain) {
    struct Case {
        const char* name;
        bool paired;
        bool wireless_status;
        std::size_t lookups;
    };
    const Case cases[] = {
        {"behind a receiver, without the feature", true, false, 1},
        {"behind a receiver, with the feature", true, true, 1},
        {"on USB, with the feature", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeWith(c.paired, c.wireless_status);
        lookUpAbsentFeature();
        EXPECT_EQ(wirelessLookups(), c.lookups);
        const auto reads = firmwareReads();
        lookUpAbsentFeature();
        EXPECT_EQ(wirelessLookups(), c.lookups);
        EXPECT_EQ(firmwareReads(), reads);
    }
}

TEST_F(DeviceWirelessStatusTest, UnansweredLookupIsRepeatedAtTheNextDiscoveryAndThenItsReportsArrive) {
    testsupport::DevioTraceCapture traces;
    makeWith(true, true);
    clock->expireAtOnce("back-off");
    device->set_retries(1, 2, 3600);
    // Both attempts at the lookup go unanswered; the test ends each wait, so nothing here blocks
    // while the device waits.
    sim->injectNext(SimFault::silence(), 2, asksWirelessStatus);
    auto first = device->feature_by_id_async(kDeviceNameId);
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(sim->waitForRequests(attempt, asksWirelessStatus));
        ASSERT_TRUE(clock->expireRunningWait());
    }
    ASSERT_TRUE(eventually(
        [&] { return traces.text().find("1d4b bailing due to error NoResponse") != std::string::npos; }));
    EXPECT_FALSE(devio::get_and_catch(std::move(first)));
    EXPECT_EQ(wirelessLookups(), 2u);

    // Each lookup of a feature not asked before goes through discovery first.
    EXPECT_FALSE(device->feature_by_id(kDeviceNameId + 1));
    EXPECT_EQ(wirelessLookups(), 3u);
    EXPECT_FALSE(device->feature_by_id(kDeviceNameId + 2)); // found now: not asked again
    EXPECT_EQ(wirelessLookups(), 3u);

    const auto index = sim->featureIndex(kWirelessStatusId);
    ASSERT_TRUE(index);
    sim->sendInput({0x11, 0xFF, *index, 0x00, 0x01, 0x00, 0x01, 0x00});
    EXPECT_TRUE(eventually([&] { return wireless->seen.events() == std::vector<std::string>{"101"}; }));
}

} // namespace device_firmware_info_test
} // namespace devicetest
