// The response-cache file of devio::Device over the simulated device: its name and text, and what
// a damaged file counts as.

#include <openssl/evp.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/DevioTraceCapture.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace device_response_cache_test {

using devio::ErrorCode;
using testsupport::Report;

constexpr std::uint16_t kWheelId = 0x2121;
constexpr std::uint16_t kFirmware = 0x1205;
constexpr std::uint16_t kUpdatedFirmware = 0x1300;

constexpr const char* kEntry = "\t<command cmd=\"10FF000A000300\" rsp=\"11FF000A02010000000000000000000000000000\"/>\n";

std::string cacheText(const std::string& firmware, const std::string& entries) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cache fw=\"" + firmware + "\" path=\"sim://hidpp/0\"";
    return text + (entries.empty() ? "/>\n" : ">\n" + entries + "</cache>\n") + "\n";
}

class DeviceResponseCacheTest : public DeviceFixture {
protected:
    void SetUp() override {
        folder = std::filesystem::path(std::getenv("HOME")) / "cache";
        std::filesystem::create_directories(folder);
        config.pid = 0xABC; // below 0x1000: three digits in the name
        make(config);
    }

    // The device's own file: the product id, "_", the SHA-256 of its path.
    static std::string ownName() {
        const std::string path = "sim://hidpp/0";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(path.data(), path.size(), digest, &length, EVP_sha256(), nullptr);
        std::string name = "ABC_";
        for (unsigned int i = 0; i < length; ++i) {
            name += "0123456789abcdef"[digest[i] >> 4];
            name += "0123456789abcdef"[digest[i] & 0xF];
        }
        return name + ".xml";
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Loads `text` as the device's file (named as the device names it), removes it and has the timer
    // write it again: what the file then holds.
    std::string roundTrip(const std::string& text) {
        own = folder / ownName();
        std::ofstream(own) << text;
        device->persistent_data_directory(folder.string() + "/");
        std::filesystem::remove(own);
        writeTimer();
        return read(own);
    }

    void writeTimer() {
        clock->timer(devio::Device::kCacheWriteTimer)->fireWithId(devio::Device::kCacheWriteTimer);
        device->paths_async().get(); // the write ran on the job queue before this
    }

    // A new Device over a new device running `firmware`, undiscovered and connected, with its files
    // in the folder unless told otherwise.
    void makeRunning(std::uint16_t firmware, bool with_folder = true) {
        make(config);
        testsupport::SimFirmware running;
        running.entities = {{0, "MPM", firmware, 0x0042, true}};
        sim->setFirmware(running);
        sim->addFeature(kWheelId);
        device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
        events = std::make_unique<ConnectRecorder>();
        events->subscribe(device, inlineExecutor());
        EXPECT_TRUE(device->connected());
        if (with_folder) {
            device->persistent_data_directory(folder.string() + "/");
        }
    }

    // Root GetFeature requests for the wheel feature that reached the device.
    std::size_t wheelLookups() const {
        return sim->requestCount([](const Report& r) {
            return r.size() > 5 && r[2] == 0x00 && (r[3] >> 4) == 0 && r[4] == (kWheelId >> 8) &&
                   r[5] == (kWheelId & 0xFF);
        });
    }
    bool wheelFound() { return device->feature_by_id(kWheelId) != nullptr; }
    std::size_t firmwareChanges() {
        const auto all = events->events();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), "firmware changed"));
    }
    // The firmware string a cache file is tagged with.
    static std::string taggedFirmware(const std::filesystem::path& path) {
        const std::string text = read(path);
        const auto start = text.find("fw=\"");
        return start == std::string::npos ? std::string()
                                          : text.substr(start + 4, text.find('"', start + 4) - start - 4);
    }
    // A device running `firmware` that looked the wheel feature up and wrote its file.
    void writeFileOf(std::uint16_t firmware) {
        makeRunning(firmware);
        ASSERT_TRUE(wheelFound());
        writeTimer();
        ASSERT_TRUE(std::filesystem::exists(folder / ownName()));
    }
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    testsupport::SimConfig config;
    std::filesystem::path folder;
    std::filesystem::path own;
    std::unique_ptr<ConnectRecorder> events;
};

const std::string kFirmwareText = "0MPM1205004200000000";
const std::string kUpdatedFirmwareText = "0MPM1300004200000000";

TEST_F(DeviceResponseCacheTest, FileOfTheRunningFirmwareAnswersWithoutTrafficAndAnotherIsFoundAtDiscovery) {
    struct Case {
        const char* name;
        std::uint16_t running;
        std::size_t changes;
        std::size_t lookups; // of the wheel feature on the wire, after the change if any
        std::string tagged;  // what the file says once written again
    };
    const Case cases[] = {
        {"same firmware", kFirmware, 0, 0, kFirmwareText},
        {"updated firmware", kUpdatedFirmware, 1, 1, kUpdatedFirmwareText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        writeFileOf(kFirmware);

        makeRunning(c.running);
        device->feature_by_id(kWheelId); // discovery finds the firmware the file was written for, or not
        if (c.changes) {
            ASSERT_TRUE(eventually([&] { return firmwareChanges() == c.changes; }));
            EXPECT_TRUE(wheelFound()); // rediscovered
        }
        EXPECT_TRUE(wheelFound());
        EXPECT_EQ(wheelLookups(), c.lookups);
        EXPECT_EQ(firmwareChanges(), c.changes);
        writeTimer();
        EXPECT_EQ(taggedFirmware(folder / ownName()), c.tagged);
    }
}

TEST_F(DeviceResponseCacheTest, FileOfAnotherFirmwareOnceTheFirmwareIsKnownLoadsNothingAndIsRewritten) {
    writeFileOf(kUpdatedFirmware);
    makeRunning(kFirmware, false);
    ASSERT_TRUE(device->feature_by_id(0x0003)); // discovery reads the firmware
    device->persistent_data_directory(folder.string() + "/");
    EXPECT_TRUE(wheelFound());
    EXPECT_EQ(wheelLookups(), 1u);
    writeTimer();
    EXPECT_EQ(taggedFirmware(folder / ownName()), kFirmwareText);
    EXPECT_EQ(firmwareChanges(), 0u);
}

TEST_F(DeviceResponseCacheTest, ProductFileStandsInForAMissingOrDamagedOwnFileAndBothAreWritten) {
    manager->config()->set(devio::ConfigItem::GenericCache, true);
    const auto generic = folder / "ABC.xml";
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "own file damaged" : "own file missing");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        writeFileOf(kFirmware);
        ASSERT_EQ(read(generic), read(folder / ownName()));
        const std::string written = read(generic);
        if (damaged) {
            std::ofstream(folder / ownName()) << "<cache fw=\"0MPM\"><command";
        } else {
            std::filesystem::remove(folder / ownName());
        }

        makeRunning(kFirmware);
        EXPECT_TRUE(wheelFound());
        EXPECT_EQ(wheelLookups(), 0u);
        writeTimer();
        EXPECT_EQ(read(folder / ownName()), written);
        EXPECT_EQ(read(generic), written);
    }
}

TEST_F(DeviceResponseCacheTest, DirtyCacheIsWrittenWhenTheDeviceGoesAlsoOnItsWriteThread) {
    for (const bool on_write_thread : {false, true}) {
        SCOPED_TRACE(on_write_thread ? "on its write thread" : "on the test thread");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        makeRunning(kFirmware);
        ASSERT_TRUE(wheelFound());
        ASSERT_FALSE(std::filesystem::exists(folder / ownName()));
        std::weak_ptr<devio::Device> weak = device;
        if (on_write_thread) {
            // A request in flight holds the Device on its write thread when the test lets it go.
            const testsupport::SimFilter marked = [](const Report& r) {
                return r.size() > 6 && r[6] == 0x21;
            };
            device->set_retries(9, 0, 0);
            sim->injectNext(testsupport::SimFault::silence(), 1, marked);
            auto in_flight = sendOne(protocolRequest(0x21));
            ASSERT_TRUE(sim->waitForRequests(1, marked));
            manager->queue().run_impl([] {}, "let the posted jobs run").get();
            ASSERT_TRUE(eventually([&] { return weak.use_count() == 2; }));
            device.reset();
            ASSERT_TRUE(clock->expireRunningWait());
            EXPECT_EQ(outcome(std::move(in_flight)), ErrorCode::NoResponse);
        } else {
            device.reset();
        }
        // The last owner's thread writes it while destroying the Device.
        EXPECT_TRUE(eventually([&] { return taggedFirmware(folder / ownName()) == kFirmwareText; }));
        EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    }
}

TEST_F(DeviceResponseCacheTest, FailedWriteKeepsTheOldFileWhole) {
    writeFileOf(kFirmware);
    const std::string before = read(folder / ownName());
    makeRunning(kFirmware);
    ASSERT_TRUE(device->feature_by_id(0x0003));
    ASSERT_TRUE(device->forget("cache")); // the cache now differs from the file and is dirty

    // No file may grow past a few bytes, whoever runs the test (the owner of a folder may always
    // write to it): the new text cannot be written.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const previous = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    writeTimer();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(read(folder / ownName()), before);
    EXPECT_EQ(filesInFolder(), 1u); // no half-written sibling left
}

TEST_F(DeviceResponseCacheTest, FileIsReadAndWrittenBackByteForByteAndADamagedOneCountsAsMissing) {
    struct Case {
        const char* name;
        std::string file;
        std::string written; // empty: the device had no firmware string to write
    };
    const Case cases[] = {
        {"one entry", cacheText("0MPM12050042", kEntry), cacheText("0MPM12050042", kEntry)},
        {"no entry", cacheText("0MPM12050042", ""), cacheText("0MPM12050042", "")},
        {"not well-formed", "<cache fw=\"0MPM\"><command", ""},
        {"no fw", "<cache path=\"p\"/>", ""},
        {"no rsp", "<cache fw=\"0MPM\"><command cmd=\"10FF000A\"/></cache>", ""},
        {"odd value", "<cache fw=\"0MPM\"><command cmd=\"10FF000A0\" rsp=\"10FF000A\"/></cache>", ""},
        {"not hex", "<cache fw=\"0MPM\"><command cmd=\"10FF000G\" rsp=\"10FF000A\"/></cache>", ""},
        {"too short", "<cache fw=\"0MPM\"><command cmd=\"10FF00\" rsp=\"10FF000A\"/></cache>", ""},
        {"empty value", "<cache fw=\"0MPM\"><command cmd=\"\" rsp=\"10FF000A\"/></cache>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Nothing of a damaged file is loaded, its firmware string neither: nothing to write.
        EXPECT_EQ(roundTrip(c.file), c.written);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), c.written.empty() ? 0 : 1);
        make(config);
    }
}

TEST_F(DeviceResponseCacheTest, FlushFailingAtOnceAfterAFastDisconnectEndsDiscoveryAndLeavesTheCheckOwed) {
    testsupport::DevioTraceCapture traces;
    writeFileOf(kFirmware);
    makeRunning(kFirmware); // the file tells the firmware: discovery flushes a check
    // The link reports its loss at once; the connection handler has not run yet.
    hardware->devio::Producer<devio::IIHardwareDevice::FastDisconnect>::produce(
        [](devio::IIHardwareDevice::FastDisconnect* target) { target->onFastDisconnect(); },
        "test fast disconnect");

    auto found = device->feature_by_id_async(kWheelId);
    ASSERT_TRUE(eventually([&] { return found.get_shared_state()->is_ready(); }));
    EXPECT_TRUE(devio::get_and_catch(std::move(found)));
    EXPECT_NE(traces.text().find("device connected so flushing fwcheck"), std::string::npos);

    // Back again: the next command checks the firmware first.
    std::shared_ptr<devio::IHardwareDevice> self = hardware;
    hardware->devio::Producer<devio::IIHardwareDevice::Connect>::produce(
        [self](devio::IIHardwareDevice::Connect* target) { target->onConnect(self); }, "test link-up");
    device->paths_async().get();
    const auto checks = sim->requestCount(sim->featureCall(0x0003));
    EXPECT_EQ(outcome(sendOne(protocolRequest(0x33))), ErrorCode::Success);
    EXPECT_GT(sim->requestCount(sim->featureCall(0x0003)), checks);
}

} // namespace device_response_cache_test
} // namespace devicetest
