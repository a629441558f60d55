// The device updater's identity: the record and firmware entities it reads from a device or a
// receiver of the device library, the battery check, and the switch into the bootloader, the
// restart and the cancellation through whichever update feature the device has.

#include "app/update/cDevioDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/logging/xLog.h"
#include "devio/Source/OmbrixBus.h"
#include "support/FeatureFixture.h"
#include "support/SimulatedReceiver.h"
#include "tests/app/update/DfuEventRecorder.h"
#include "tests/devio/Source/Logging/LogLines.h"

namespace c_devio_device_test {

using testsupport::SimConfig;
using testsupport::SimFirmware;
using testsupport::SimFirmwareEntity;
using testsupport::SimReceiverFirmware;
using testsupport::SimReply;

// The slot count given to the simulated receiver and the same count given to CreateOmbrixBus, so
// the bus and the receiver agree on how many slots there are.
constexpr int kReceiverSlots = 6;
// The name of the clock wait that the updater's rediscovery uses. Rows make it expire at once so
// nothing stalls, and they count its waits to see whether a rediscovery happened.
const char* const kPause = "rediscovery pause";

// Adds a receiver, a bus over it, the updater and an event recorder to FeatureFixture, which
// supplies makeDevice, sim, device, manager and clock.
class DevioDeviceTest : public testsupport::FeatureFixture {
protected:
    void SetUp() override {
        // Logging is on and unbuffered so that traced() sees every line written during the test as
        // soon as it is written.
        dfu::EnableLogging(true);
        dfu::XLogUnbuffer();
    }
    void TearDown() override {
        // The order matters: the updater goes first, then the recorder's handles, which also keep
        // it alive, then the bus, then the base fixture. Rows call TearDown themselves between
        // cases, so each step must cope with having already run.
        wrapper.reset();
        recorder.clear(); // its handles hold the wrapper, and so the Device
        // Only receiver rows create a bus; uninitDevice runs once per bus before the pointer is
        // dropped.
        if (bus) {
            bus->uninitDevice();
            bus.reset();
        }
        FeatureFixture::TearDown();
    }

    // The wrapper over the Device the fixture made, initialised as the provider does.
    cDevioDevice& wrap(std::shared_ptr<devio::IDevice> over = nullptr) {
        // With no argument, the fixture's own device is wrapped; wrapReceiver passes the bus
        // instead, so the updater then sees the receiver.
        wrapper = std::make_shared<cDevioDevice>(over ? over : std::static_pointer_cast<devio::IDevice>(device));
        // Initialize must follow construction before any other call. In the rows it is what reads
        // the record and reports the connection ("event 3 0").
        wrapper->Initialize();
        return *wrapper;
    }
    // A receiver of the library with the given entities at indices 0, 1, ... (every index answered,
    // past the list with the last entity, when asked).
    cDevioDevice& wrapReceiver(std::vector<SimReceiverFirmware> entities, bool everyIndex = false,
                               std::string uniqueId = "0123456789ABCDEF") {
        receiver = std::make_shared<testsupport::SimulatedReceiver>(
            testsupport::SimReceiverConfig{0xFF01, "sim://receiver/0", kReceiverSlots});
        auto registers = receiver->registers();
        // Only the indices written below answer; asking for any other one gets an error, which
        // ends the updater's entity loop.
        registers.firmware.clear();
        // With everyIndex all 256 one-byte indices answer. An index past the list reuses the last
        // entity through the min below, so one entity fills all of 0 to 255.
        const int answered = everyIndex ? 256 : static_cast<int>(entities.size());
        // The empty-list check keeps entities.size() - 1 from wrapping around. With no entities,
        // no index answers, not even 0.
        for (int index = 0; index < answered && !entities.empty(); ++index) {
            registers.firmware[static_cast<std::uint8_t>(index)] =
                entities[std::min<std::size_t>(static_cast<std::size_t>(index), entities.size() - 1)];
        }
        registers.unique_id.assign(uniqueId.begin(), uniqueId.end());
        receiver->setRegisters(registers);
        // The bus is built over the receiver's USB side, initialised against the manager, and set
        // to HID++ 1.0 before the updater wraps it as its device.
        bus = devio::OmbrixBus::CreateOmbrixBus(manager, receiver->usbDevice(manager->internal_job_queue()),
                                                kReceiverSlots, manager->config());
        bus->initDevice(manager);
        bus->set_feature_protocol(devio::FeatureProtocol::Hpp10);
        return wrap(bus);
    }
    DFU_DEVICEINFO info() {
        // The 0xAA fill shows any field GetInfo leaves unwritten, and whether deviceName gets its
        // terminator, as non-zero bytes.
        DFU_DEVICEINFO record;
        std::memset(&record, 0xAA, sizeof record);
        EXPECT_EQ(wrapper->GetInfo(&record), DFU_STATUS_OK);
        return record;
    }
    std::vector<DFU_FWINFO> entities() {
        std::vector<DFU_FWINFO> found;
        DFU_FWINFO entity{};
        // Indices are asked from 0 upward until the first one that is not answered with
        // DFU_STATUS_OK, so a gap in the middle ends the list.
        for (int i = 0; wrapper->GetFwInfo(i, &entity) == DFU_STATUS_OK; ++i) {
            found.push_back(entity);
        }
        return found;
    }
    static std::size_t traced(const std::string& text) {
        // Counts matching lines, not matches: a line holding the text twice still counts once.
        std::size_t count = 0;
        for (const auto& line : xlogtest::instance_lines("dfu")) {
            count += line.text.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    // The parameters of the requests to one function of a feature.
    std::vector<std::vector<std::uint8_t>> calls(std::uint16_t id, int function) const {
        std::vector<std::vector<std::uint8_t>> found;
        for (const auto& request : requestsTo(id, function)) {
            found.push_back(paramsOf(request));
        }
        return found;
    }

    // Its handles hold the updater, so it must be cleared before the device can go away.
    updatetest::DfuEventRecorder recorder;
    std::shared_ptr<testsupport::SimulatedReceiver> receiver;
    std::shared_ptr<devio::OmbrixBus> bus;
    std::shared_ptr<cDevioDevice> wrapper;
};

// Two entities, type 0 and type 5, with their version and build words, plus a unit id that the
// identity rows expect back unchanged.
SimFirmware twoEntities() {
    SimFirmware firmware;
    firmware.entities = {{0, "MPM", 0x1203, 0x0021, true}, {5, "BLE", 0x0001, 0x009F, false}};
    firmware.unit_id = 0x12345678;
    return firmware;
}

TEST_F(DevioDeviceTest, TransportFollowsTheBusType) {
    // One expected transport per bus type 0 to 5; types 4 and 5 both map to 0.
    const std::uint32_t expected[] = {4, 3, 1, 2, 0, 0};
    for (int bus_type = 0; bus_type < 6; ++bus_type) {
        SCOPED_TRACE(bus_type);
        // The old updater is dropped before the device, so each bus type gets a fresh device and
        // updater.
        wrapper.reset();
        device.reset();
        SimConfig config;
        config.bus_type = bus_type;
        makeDevice(config);
        wrap();
        EXPECT_EQ(info().transport, expected[bus_type]);
        EXPECT_EQ(wrapper->GetDeviceTransportType(), static_cast<int>(expected[bus_type]));
    }
}

TEST_F(DevioDeviceTest, IdentityCases) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"no firmware feature and no receiver: no entities, no connect, model id is the pid",
         [this] {
             makeDevice();
             wrap();
         },
         [this] {
             const auto record = info();
             EXPECT_EQ(record.modelId, 0xC0DEu);
             EXPECT_EQ(record.fwEntityCount, 0u);
             EXPECT_EQ(record.lastUpdatedEntity, -1);
             EXPECT_EQ(record.dfuControlTimeout, -1);
             EXPECT_STREQ(record.deviceName, "Simulated HID++ device");
             // With no entities, the populate call returns false and no connection event is
             // reported.
             EXPECT_FALSE(wrapper->PopulateDeviceFwInfo());
             EXPECT_EQ(recorder.count("event 3 0"), 0u);
         }},
        {"a device's record: entities, unit id, model id and the name it stores",
         [this] {
             makeDevice();
             auto firmware = twoEntities();
             firmware.transport = 0x0003;
             firmware.model_pids[0] = 0xB01A;
             sim->setFirmware(firmware);
             sim->addFeature(0x0005);
             sim->coreFeatures().setDeviceName(std::string(70, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
             wrap();
         },
         [this] {
             const auto record = info();
             EXPECT_EQ(record.unitId, 0x12345678u);
             // 0x3B01A is the transport 0x0003 placed above the 16-bit model pid 0xB01A.
             EXPECT_EQ(record.modelId, 0x3B01Au);
             EXPECT_EQ(record.fwEntityCount, 2u);
             EXPECT_TRUE(record.isConnected);
             EXPECT_FALSE(record.isBootloader);
             // 79 bytes hold 70 letters and four whole two-byte characters, not half of the fifth.
             EXPECT_EQ(std::string(record.deviceName), std::string(70, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
             const auto found = entities();
             ASSERT_EQ(found.size(), 2u);
             EXPECT_STREQ(found[0].prefix, "MPM");
             EXPECT_EQ(found[0].version, 0x1203);
             EXPECT_EQ(found[0].build, 0x0021);
             EXPECT_EQ(found[1].type, 5);
             EXPECT_EQ(found[1].build, 0x009F);
             // Exactly one event: the connection reported by Initialize.
             EXPECT_EQ(recorder.events(), std::vector<std::string>{"event 3 0"});
         }},
        {"disconnected with a firmware feature: count 0, empty version",
         [this] {
             makeDevice();
             sim->setFirmware(twoEntities());
             wrap();
             sim->disconnect(false);
             ASSERT_TRUE(testsupport::eventually([this] { return !device->connected(); }));
             // The recorder is cleared so the check sees only what this onConnect, made while
             // disconnected, reports.
             recorder.clear();
             wrapper->onConnect(device, false);
         },
         [this] {
             const auto record = info();
             EXPECT_EQ(record.fwEntityCount, 0u);
             EXPECT_STREQ(record.fwVersion, "");
             EXPECT_TRUE(entities().empty());
             EXPECT_EQ(recorder.count("event 3 0"), 0u);
         }},
        {"connected twice: one set of entities; past the list answers 6",
         [this] {
             makeDevice();
             sim->setFirmware(twoEntities());
             wrap();
             // A second onConnect while connected must replace the entities, not append to them.
             // It does report a second connection, hence the count of 2 below.
             wrapper->onConnect(device, false);
         },
         [this] {
             EXPECT_EQ(entities().size(), 2u);
             DFU_FWINFO untouched;
             // -1 and 2 both lie outside the two entities. The 0xAA fill proves a refused
             // GetFwInfo leaves the output untouched.
             std::memset(&untouched, 0xAA, sizeof untouched);
             for (const int index : {-1, 2}) {
                 EXPECT_EQ(wrapper->GetFwInfo(index, &untouched), DFU_STATUS_NO_FW_INFO);
                 EXPECT_EQ(untouched.version, 0xAAAA);
             }
             EXPECT_EQ(recorder.count("event 3 0"), 2u);
         }},
        {"firmware changed under the cache: the device is forgotten once",
         [this] {
             makeDevice();
             sim->setFirmware(twoEntities());
             wrap();
             auto changed = twoEntities();
             // Both the version of entity 0 and the unit id change before the device reconnects,
             // so the cached record no longer matches the firmware.
             changed.entities[0].version = 0x1300;
             changed.unit_id = 0x87654321;
             sim->setFirmware(changed);
             sim->disconnect(false);
             ASSERT_TRUE(testsupport::eventually([this] { return !device->connected(); }));
             sim->reconnect();
             ASSERT_TRUE(testsupport::eventually([this] { return device->connected(); }));
             wrapper->onFirmwareChanged(device);
         },
         [this] {
             // Exactly one trace line, one "event 5 0", and entity 0 read afresh as 0x1300 show
             // the cache was dropped once and reloaded.
             EXPECT_EQ(traced("FW version has changed since initial value. Clearing cached data."), 1u);
             EXPECT_EQ(recorder.count("event 5 0"), 1u);
             EXPECT_EQ(entities().at(0).version, 0x1300);
         }},
        {"receiver: unit id from the unique id, entities 0 and 1, then an error",
         [this] { wrapReceiver({{0, 0x12, 0x0A, 0x2B}, {1, 0x01, 0x02, 0x0003}}); },
         [this] {
             const auto record = info();
             // The expected value holds the pairs 89 AB CD EF of the unique id's text, in reverse
             // order.
             EXPECT_EQ(record.unitId, 0xEFCDAB89u);
             EXPECT_EQ(record.fwEntityCount, 2u);
             EXPECT_STREQ(record.fwVersion, "12.a.2b");
             const auto found = entities();
             ASSERT_EQ(found.size(), 2u);
             // The receiver's entities carry no prefix of their own; "MPR" for entity 0 and "BL"
             // for entity 1 come from the updater.
             EXPECT_STREQ(found[0].prefix, "MPR");
             EXPECT_EQ(found[0].version, 0x120A);
             EXPECT_EQ(found[0].type, 0);
             EXPECT_STREQ(found[1].prefix, "BL");
             EXPECT_EQ(found[1].version, 0x0102);
             EXPECT_EQ(found[1].build, 0x0003);
             EXPECT_TRUE(wrapper->PopulateDeviceFwInfo());
             EXPECT_EQ(recorder.count("event 3 0"), 1u);
         }},
        {"receiver: an odd unique id",
         [this] { wrapReceiver({{0, 1, 2, 3}}, false, "ABCDE"); },
         [this] { EXPECT_EQ(info().unitId, 0xECDu); }},
        {"receiver: an empty unique id is traced and leaves the unit id",
         [this] { wrapReceiver({{0, 1, 2, 3}}, false, ""); },
         [this] {
             // The unit id stays 0 and the empty id is traced once.
             EXPECT_EQ(info().unitId, 0u);
             EXPECT_EQ(traced("Retrieved unique id is empty."), 1u);
         }},
        {"receiver: an error at entity 0",
         [this] { wrapReceiver({}); },
         [this] {
             // The first index already fails, so the count is 0 and populate reports nothing.
             EXPECT_EQ(info().fwEntityCount, 0u);
             EXPECT_FALSE(wrapper->PopulateDeviceFwInfo());
             EXPECT_EQ(recorder.count("event 3 0"), 0u);
         }},
        {"receiver answering every index: the loop ends after index 255",
         [this] { wrapReceiver({{2, 1, 0, 1}}, true); },
         [this] {
             // Every index answers, yet the loop stops after 255, giving 256 entities. Entity type
             // 2 gets an empty prefix.
             EXPECT_EQ(info().fwEntityCount, 256u);
             const auto found = entities();
             ASSERT_EQ(found.size(), 256u);
             EXPECT_STREQ(found[0].prefix, "");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        c.check();
        // The fixture is shared across rows, so each row ends with a full teardown, a new fake
        // clock and an empty recorder.
        TearDown();
        clock = testsupport::FakeDeviceClock::install();
        recorder.clear();
    }
}

TEST_F(DevioDeviceTest, BatteryIsCriticalOnlyWhenDischargingAtOrBelowTheCriticalLevel) {
    struct Case {
        const char* name;
        bool listed;
        std::uint8_t status;
        std::uint8_t level;
        std::uint8_t critical;
        bool failRead;
        bool expected;
    };
    const Case cases[] = {
        {"charging", true, 1, 2, 5, false, false},    {"at the critical level", true, 0, 5, 5, false, true},
        {"above it", true, 0, 6, 5, false, false},    {"a failed read", true, 0, 2, 5, true, false},
        {"no battery feature", false, 0, 2, 5, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeDevice();
        if (c.listed) {
            sim->addFeature(0x1000);
            testsupport::SimBattery battery;
            battery.status = c.status;
            battery.level = c.level;
            battery.critical_level = c.critical;
            sim->setBattery(battery);
            if (c.failRead) {
                // From now on, every call to function 0 of feature 0x1000 gets error report 5, so
                // the battery read fails. The row then expects "not critical".
                sim->injectFromNowOn(testsupport::SimFault::errorReport(5), sim->featureCall(0x1000, 0));
            }
        }
        wrap();
        EXPECT_EQ(wrapper->IsBatteryCritical(), c.expected);
        TearDown();
        clock = testsupport::FakeDeviceClock::install();
    }
}

// --- bootloader entry ------------------------------------------------------------------------------

TEST_F(DevioDeviceTest, ReceiverEntersItsUpdateModeThroughItsDfuControlRegister) {
    auto& updater = wrapReceiver({{0, 1, 2, 3}});
    // The receiver answers at once with DFU_STATUS_RECEIVER_IN_DFU; the register write that
    // follows is sent asynchronously.
    EXPECT_EQ(updater.EnterBootloaderMode(), DFU_STATUS_RECEIVER_IN_DFU);
    // The parameter bytes of every write of the DFU-control register 0xF5.
    const auto dfuControlWrites = [this] {
        std::vector<std::vector<std::uint8_t>> writes;
        const auto isWrite = testsupport::SimulatedHidppDevice::registerAccess(0x82, 0xF5);
        for (const auto& request : receiver->wire().requests()) {
            if (isWrite(request)) {
                // The first four bytes of each request are skipped. The min stops a short request
                // from placing begin past end.
                writes.emplace_back(request.begin() + std::min<std::size_t>(4, request.size()), request.end());
            }
        }
        return writes;
    };
    // The write arrives asynchronously, so the test waits for it before asserting there is exactly
    // one.
    ASSERT_TRUE(testsupport::eventually([&] { return !dfuControlWrites().empty(); }));
    const auto written = dfuControlWrites();
    ASSERT_EQ(written.size(), 1u);
    ASSERT_GE(written[0].size(), 7u);
    EXPECT_EQ(std::vector<std::uint8_t>(written[0].begin(), written[0].begin() + 7),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 'D', 'F', 'U'}));
}

TEST_F(DevioDeviceTest, BootloaderEntryByFeature) {
    struct Case {
        const char* name;
        std::uint16_t control;
        int busType;
        std::uint8_t action;
        std::function<void()> fault;
        DFU_STATUS expected;
        bool rediscovers;   // forget, the one-second pause and a fresh look for 0x00D0
        int bootloaderTimer; // -1: not started
    };
    // Each fault hits only the next call: failRead hits function 0 of 0x00C3, failSet hits
    // function 1.
    const auto failRead = [this] {
        sim->injectNext(testsupport::SimFault::errorReport(5), 1, sim->featureCall(0x00C3, 0));
    };
    const auto failSet = [this] {
        sim->injectNext(testsupport::SimFault::writeError(), 1, sim->featureCall(0x00C3, 1));
    };
    const auto none = [] {};
    const Case cases[] = {
        {"0x00C1 asks for a power cycle", 0x00C1, 0, 0, none, DFU_STATUS_POWER_CYCLE_REQUIRED, false, -1},
        {"0x00C2 on Bluetooth LE", 0x00C2, 3, 0, none, DFU_STATUS_WAIT_BLE_BOOTLOADER, true, -1},
        {"0x00C2 on USB", 0x00C2, 0, 0, none, DFU_STATUS_OK, true, -1},
        {"0x00C3 whose read fails", 0x00C3, 0, 0, failRead, DFU_STATUS_FAILED, false, -1},
        {"0x00C3 whose set fails", 0x00C3, 0, 0, failSet, DFU_STATUS_FAILED, false, -1},
        {"0x00C3 action 1", 0x00C3, 0, 1, none, DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT, false, 7 * 1000 + 1000},
        {"0x00C3 action 0", 0x00C3, 0, 0, none, DFU_STATUS_OK, true, -1},
        {"0x00C3 action 2", 0x00C3, 0, 2, none, DFU_STATUS_FAILED, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig config;
        config.bus_type = c.busType;
        makeDevice(config);
        sim->setFirmware(twoEntities());
        testsupport::SimDfuSettings settings;
        settings.control_id = c.control;
        settings.action_type = c.action;
        settings.timeout_seconds = 7;
        sim->enableDfu(settings);
        // The pause ends at once but is still counted. Its single wait, together with
        // isBootloader, shows that a rediscovery found 0x00D0.
        clock->expireAtOnce(kPause);
        wrap();
        c.fault();
        EXPECT_EQ(wrapper->EnterBootloaderMode(), c.expected);
        EXPECT_EQ(clock->waits(kPause).size(), c.rediscovers ? 1u : 0u);
        EXPECT_EQ(info().isBootloader, c.rediscovers);
        const auto starts = clock->timer(cDevioDevice::kBootloaderTimer)->starts();
        EXPECT_EQ(starts, c.bootloaderTimer < 0 ? std::vector<int>{} : std::vector<int>{c.bootloaderTimer});
        // Only an updater with no update feature reports "error 7 9 2 2"; every row here has one.
        EXPECT_TRUE(recorder.count("error 7 9 2 2") == 0u);
        TearDown();
        clock = testsupport::FakeDeviceClock::install();
        recorder.clear();
    }
}

TEST_F(DevioDeviceTest, WithoutAnUpdateFeatureEntryFailsAndReportsTheMissingControl) {
    makeDevice();
    wrap();
    recorder.clear();
    EXPECT_EQ(wrapper->EnterBootloaderMode(), DFU_STATUS_FAILED);
    // The missing-control error is reported once, and its handle is the updater itself.
    EXPECT_EQ(recorder.events(), std::vector<std::string>{"error 7 9 2 2"});
    EXPECT_EQ(recorder.handles().front().get(), wrapper.get());
}

TEST_F(DevioDeviceTest, RestartNeedsTheDfuFeature) {
    makeDevice();
    wrap();
    recorder.clear();
    // Without the DFU feature the restart fails and reports "error 7 9 2 3".
    EXPECT_EQ(wrapper->RestartDevice(true), DFU_STATUS_FAILED);
    EXPECT_EQ(recorder.events(), std::vector<std::string>{"error 7 9 2 3"});

    TearDown();
    clock = testsupport::FakeDeviceClock::install();
    makeDevice();
    // The presence of 0x00D0 alone makes the record say bootloader, so both restart calls reach
    // function 5.
    sim->addFeature(0x00D0);
    wrap();
    EXPECT_TRUE(info().isBootloader);
    EXPECT_EQ(wrapper->RestartDevice(true), DFU_STATUS_OK);
    EXPECT_EQ(wrapper->RestartDevice(false), DFU_STATUS_OK);
    // The restarts go out asynchronously, so the test waits for both calls to function 5 before
    // reading them.
    ASSERT_TRUE(sim->waitForRequests(2, sim->featureCall(0x00D0, 5)));
    const auto restarts = calls(0x00D0, 5);
    ASSERT_EQ(restarts.size(), 2u);
    EXPECT_EQ(restarts[0].at(0), 255);
    EXPECT_EQ(restarts[1].at(0), 255); // no image was started: the entity is still "all"
}

TEST_F(DevioDeviceTest, CancelLeavesUpdateModeThroughTheFirstControlAndRediscoversOnlyInTheBootloader) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> features;
        DFU_STATUS expected;
        std::uint16_t asked; // 0: none
        bool rediscovers;
    };
    // With both 0x00C1 and 0x00C3 present, only the first control, 0x00C1, is asked.
    const Case cases[] = {
        {"0x00C1", {0x00C1, 0x00C3}, DFU_STATUS_OK, 0x00C1, false},
        {"0x00C2", {0x00C2}, DFU_STATUS_OK, 0x00C2, false},
        {"0x00C3", {0x00C3}, DFU_STATUS_OK, 0x00C3, false},
        {"none", {}, DFU_STATUS_FAILED, 0, false},
        {"0x00C1 in the bootloader", {0x00C1, 0x00D0}, DFU_STATUS_OK, 0x00C1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeDevice();
        for (const auto id : c.features) {
            sim->addFeature(id);
        }
        // All three controls get replies for functions 0 and 1 whether listed or not, so whichever
        // one the updater picks is answered.
        for (const std::uint16_t id : {0x00C1, 0x00C2, 0x00C3}) {
            sim->onFeature(id, 0, [](const testsupport::Report&) { return SimReply::ok({0, 0, 10, 0, 0, 0, 0}); });
            sim->onFeature(id, 1, [](const testsupport::Report&) { return SimReply::ok(); });
        }
        clock->expireAtOnce(kPause);
        wrap();
        EXPECT_EQ(wrapper->CancelDeviceUpdate(), c.expected);
        if (c.asked != 0) {
            ASSERT_TRUE(sim->waitForRequests(1, sim->featureCall(c.asked, 1)));
            EXPECT_EQ(calls(c.asked, 1).at(0).at(0), 0) << "the leave request";
        }
        // Only the row with 0x00D0 present pauses for a rediscovery after leaving update mode.
        EXPECT_EQ(clock->waits(kPause).size(), c.rediscovers ? 1u : 0u);
        TearDown();
        clock = testsupport::FakeDeviceClock::install();
    }
}

// The firmware is asked again without the record's lock: a caller reading the record (the window,
// on its own thread) gets the last one at once instead of waiting on the device.
TEST_F(DevioDeviceTest, RecordIsReadWhileTheFirmwareIsAskedAgain) {
    makeDevice();
    sim->setFirmware(twoEntities());
    wrap();
    // A first populate fills the record, so the read below has entities to return while the second
    // populate is stalled.
    ASSERT_TRUE(wrapper->PopulateDeviceFwInfo());
    const auto askCount = sim->featureCall(0x0003, 0);
    const auto asked = sim->requestCount(askCount);
    // The next firmware request is held without an answer, which keeps the second populate waiting
    // on the device.
    sim->injectNext(testsupport::SimFault::hold(), 1, askCount);
    auto again = std::async(std::launch::async, [this] { return wrapper->PopulateDeviceFwInfo(); });
    // Waiting for asked + 1 requests ensures the populate is already stuck on the held request
    // before the read begins.
    ASSERT_TRUE(sim->waitForRequests(asked + 1, askCount));
    auto read = std::async(std::launch::async, [this] { return entities(); });
    const bool readAtOnce = read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The held request is released before any assertion, so the populate finishes and its future
    // can be joined even when the read did not return in time.
    sim->releaseHeld();
    EXPECT_TRUE(readAtOnce) << "the record waited on the device";
    EXPECT_EQ(read.get().size(), 2u);
    EXPECT_TRUE(again.get());
    // Once released, the second populate leaves the same two entities in the record.
    EXPECT_EQ(info().fwEntityCount, 2u);
}

} // namespace c_devio_device_test
