// BLE Pro pre-pairing, feature 0x1816: the request bytes of each operation exactly as given, keys
// sent as sensitive requests, and the pre-pairing data read from a zero-extended payload.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1816BleProPrepairing.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/MacOS/MacOSDevice.h"
#include "devio/Source/PairingBus.h"
#include "devio/Source/PairingDevice.h"
#include "platform/crashkit/RecordingCrashKit.h"
#include "support/FakeSystemPower.h"
#include "support/FeatureFixture.h"
#include "support/HidEventRecorder.h"
#include "support/InMemoryHidLayer.h"
#include "support/ScriptedBus.h"

namespace feature1816_test {

using devio::Byte;
using devio::ErrorCode;
using devio::PrepairingData;
using devio::PrepairingDataType;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kId = 0x1816;

// Returns n bytes counting up from `from`, wrapping past 0xFF through the cast; counting(16, 0xA0)
// gives the 16 distinct bytes 0xA0 to 0xAF.
Bytes counting(std::size_t n, Byte from = 1) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<Byte>(from + i);
    }
    return bytes;
}

struct RequestCase {
    const char* operation;
    std::function<devio::future<void>(devio::IFeature1816BleProPrepairing&)> call;
    int function;
    Bytes params;
    // Whether the request must carry RequestOptions::Sensitive.
    bool sensitive;
};

class Feature1816BleProPrepairingTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<devio::Feature1816BleProPrepairing> prepairing =
        scripted<devio::Feature1816BleProPrepairing>(kId);
};

TEST_F(Feature1816BleProPrepairingTest, EachOperationSendsItsBytesUnchangedAndIgnoresTheAnswer) {
    // 0x07 has no named enumerator here, so it is cast; PrepairingManagement sends the low byte of
    // 0x1234, 0x34, followed by this control byte.
    const auto control = static_cast<devio::PrepairingManagementControl>(0x07);
    // The expected data parameters are type 2 followed by the 15 bytes 0x40 to 0x4E.
    Bytes data15{0x02};
    const Bytes fifteen = counting(15, 0x40);
    data15.insert(data15.end(), fifteen.begin(), fifteen.end());
    // Keys of 16, 3 or 0 bytes are sent as given, with no padding or length check, on functions 1
    // to 5 as sensitive requests; management uses function 0 and data uses function 6, neither
    // sensitive, with data sending its type byte first.
    const RequestCase cases[] = {
        {"management",
         [&](auto& f) { return f.PrepairingManagement(0x1234, control); },
         0,
         {0x34, 0x07},
         false},
        {"LTK 16", [](auto& f) { return f.SetLTK(counting(16)); }, 1, counting(16), true},
        {"LTK 3", [](auto& f) { return f.SetLTK(counting(3)); }, 1, counting(3), true},
        {"LTK 0", [](auto& f) { return f.SetLTK({}); }, 1, {}, true},
        {"IRK remote", [](auto& f) { return f.SetIRKRemote(counting(16)); }, 2, counting(16), true},
        {"IRK local", [](auto& f) { return f.SetIRKLocal(counting(16)); }, 3, counting(16), true},
        {"CSRK remote", [](auto& f) { return f.SetCSRKRemote(counting(16)); }, 4, counting(16), true},
        {"CSRK local 16", [](auto& f) { return f.SetCSRKLocal(counting(16)); }, 5, counting(16), true},
        {"CSRK local 0", [](auto& f) { return f.SetCSRKLocal({}); }, 5, {}, true},
        {"CSRK local 3", [](auto& f) { return f.SetCSRKLocal(counting(3)); }, 5, counting(3), true},
        {"data empty",
         [](auto& f) {
             return f.SetPrepairingData({static_cast<PrepairingDataType>(9), {}});
         },
         6,
         {9},
         false},
        {"data 15",
         [&](auto& f) {
             return f.SetPrepairingData({static_cast<PrepairingDataType>(2), fifteen});
         },
         6, data15, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // The 0xDE 0xAD answer is ignored, and every operation still reports Success.
        scriptedDevice->answerNext(ScriptedAnswer::payload({0xDE, 0xAD}));
        EXPECT_EQ(outcome(c.call(*prepairing)), ErrorCode::Success);
        const auto request = scriptedDevice->requests().back();
        EXPECT_EQ(lastScriptedFunction(), c.function);
        EXPECT_EQ(paramsOf(request.command), c.params);
        // Short reports up to 7 bytes, long ones beyond.
        EXPECT_EQ(request.command.at(0), request.command.size() > 7 ? 0x11 : 0x10);
        // Every one of these requests is sent uncached and without a match.
        EXPECT_EQ(request.cached, devio::Cached::No);
        EXPECT_FALSE(request.match);
        EXPECT_EQ(request.options == devio::RequestOptions::Sensitive, c.sensitive);
    }
}

struct DataCase {
    const char* label;
    Bytes payload;
    Byte type;
    Bytes data;
};

TEST_F(Feature1816BleProPrepairingTest, DataIsByteZeroAsTypeAndTheRestZeroExtendedTo15) {
    // Type 7 with data A, B comes back as A, B followed by 13 zeros.
    Bytes ab{0xA, 0xB};
    ab.resize(15, 0);
    // Byte 0 is the type and the rest is the data, zero-filled up to 15 bytes but never cut: an
    // empty answer gives type 0 and 15 zeros, while 20 bytes from 0x60 give type 0x60 and all 19
    // following bytes.
    const DataCase cases[] = {
        {"three", {0x07, 0xA, 0xB}, 0x07, ab},
        {"empty", {}, 0, Bytes(15, 0)},
        {"sixteen", counting(16, 0x30), 0x30, counting(15, 0x31)},
        {"twenty", counting(20, 0x60), 0x60, counting(19, 0x61)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.payload));
        // The requested type 0x55 goes out as the one parameter byte on function 7.
        const PrepairingData got = prepairing->GetPrepairingData(static_cast<PrepairingDataType>(0x55)).get();
        EXPECT_EQ(lastScriptedFunction(), 7);
        EXPECT_EQ(lastScriptedParams(), Bytes{0x55});
        EXPECT_EQ(static_cast<Byte>(got.type), c.type);
        EXPECT_EQ(got.data, c.data);
    }
}

TEST_F(Feature1816BleProPrepairingTest, AnErrorReportFailsTheFutureWithItsCode) {
    listFeature(kId);
    // Device error 3 on function 1 and error 2 on function 7 surface as Hpp20OutOfRange and
    // Hpp20InvalidArgument.
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return testsupport::SimReply::fail(3); });
    sim->onFeature(kId, 7, [](const testsupport::Report&) { return testsupport::SimReply::fail(2); });
    auto live = feature<devio::IFeature1816BleProPrepairing>();
    ASSERT_NE(live, nullptr) << devio::errstring();
    EXPECT_EQ(outcome(live->SetLTK(counting(16))), ErrorCode::Hpp20OutOfRange);
    try {
        // A failed read shows up as a DevioException thrown from get(), carrying the device's
        // code.
        live->GetPrepairingData(PrepairingDataType{}).get();
        ADD_FAILURE() << "no failure";
    } catch (const devio::DevioException& failure) {
        EXPECT_EQ(failure.status().code(), ErrorCode::Hpp20InvalidArgument);
    }
    // Once the scripted device is gone, a setter's future fails with DeviceRemoved.
    scriptedDevice.reset();
    EXPECT_EQ(outcome(prepairing->SetIRKLocal(counting(16))), ErrorCode::DeviceRemoved);
}

// Keys never show: each setter's 16 distinct key bytes reach the device whole, yet no trace line, no
// monitor copy of the Device, no traffic copy of the HID device, no crash report and no response
// cache file holds two of them in a row, with or without a pairing device between the Device and
// its transport, on the simulated transport or on a HID node of the in-memory layer.
class KeyMonitor : public devio::Subscriber<devio::IIDevice::CommandMonitor>,
                   public devio::Subscriber<devio::IIDevice::WriteReport> {
public:
    void onCommandSent(const std::vector<Byte>& command) override { add(command); }
    void onWriteReport(const std::vector<Byte>& report, ErrorCode, unsigned int) override { add(report); }
    void onReadReport(const std::vector<Byte>& report, ErrorCode, unsigned int) override { add(report); }
    // Returns a copy under the lock, since callbacks run on the fixture's executor while the test
    // reads.
    std::vector<Bytes> copies() {
        std::lock_guard lock(m_mutex);
        return m_copies;
    }

private:
    void add(const Bytes& bytes) {
        std::lock_guard lock(m_mutex);
        m_copies.push_back(bytes);
    }
    std::mutex m_mutex;
    std::vector<Bytes> m_copies;
};

// True when any two adjacent bytes of the copy equal any two adjacent key bytes: with key 0xA0 to
// 0xAF, a copy holding A3 A4 matches, while A3 A5 does not.
bool holds_key_run(const Bytes& copy, const Bytes& key) {
    for (std::size_t i = 0; i + 1 < copy.size(); ++i) {
        for (std::size_t k = 0; k + 1 < key.size(); ++k) {
            if (copy[i] == key[k] && copy[i + 1] == key[k + 1]) {
                return true;
            }
        }
    }
    return false;
}

// Every spelling of key bytes in a row a trace might use: two apart, three run together (digests
// and addresses in traces, such as a cache file's name, hold any two bytes' digits by chance).
std::vector<std::string> key_spellings(const Bytes& key) {
    // A 16-byte key gives 15 pairs and 14 triples, each in lower and upper case, which makes 58
    // spellings such as "a0 a1" and "A0A1A2"; the 16-character buffer fits the longest one, 6
    // digits and the terminator.
    std::vector<std::string> spellings;
    for (std::size_t k = 0; k + 1 < key.size(); ++k) {
        char text[16];
        for (const char* format : {"%02x %02x", "%02X %02X"}) {
            std::snprintf(text, sizeof text, format, key[k], key[k + 1]);
            spellings.emplace_back(text);
        }
        if (k + 2 < key.size()) {
            for (const char* format : {"%02x%02x%02x", "%02X%02X%02X"}) {
                std::snprintf(text, sizeof text, format, key[k], key[k + 1], key[k + 2]);
                spellings.emplace_back(text);
            }
        }
    }
    return spellings;
}

void expect_no_spelling(const std::string& text, const Bytes& key, const char* where) {
    for (const auto& spelling : key_spellings(key)) {
        EXPECT_EQ(text.find(spelling), std::string::npos) << where << ": " << spelling;
    }
}

// The simulated device behind a node of the in-memory HID layer, and the HID bus's device for it.
class HidLayerNode {
public:
    HidLayerNode(const std::shared_ptr<testsupport::FakeDeviceManager>& manager,
                 const std::shared_ptr<testsupport::SimulatedHidppDevice>& sim) {
        // Installs this object's layer for the HID bus, which is why the class cannot be copied;
        // the node reports the simulator's product id.
        devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&m_layer);
        const auto node =
            m_layer.add_node("/usb/1-1", testsupport::InMemoryHidLayer::hidpp_properties(sim->config().pid), sim);
        // The bus gets a power source that returns the shared FakeSystemPower captured by value.
        m_bus = devio::MacOSBus::create(manager, [power = m_power] { return power; });
        for (const auto& listed : m_bus->devices()) {
            // Keeps the bus device that refers to the node just added; it stays null if none
            // matches, which the test asserts.
            if (auto own = std::dynamic_pointer_cast<devio::MacOSDevice>(listed); own && own->isRef(node)) {
                m_device = own;
            }
        }
    }
    ~HidLayerNode() {
        // Closes and drops the device and the bus before uninstalling the layer, so neither is
        // left with the layer unset while still alive.
        if (m_device) {
            m_device->close();
        }
        m_device.reset();
        m_bus.reset();
        devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
    }
    HidLayerNode(const HidLayerNode&) = delete;
    HidLayerNode& operator=(const HidLayerNode&) = delete;

    std::shared_ptr<devio::MacOSDevice> device() const { return m_device; }

private:
    testsupport::InMemoryHidLayer m_layer;
    std::shared_ptr<testsupport::FakeSystemPower> m_power = std::make_shared<testsupport::FakeSystemPower>();
    std::shared_ptr<devio::MacOSBus> m_bus;
    std::shared_ptr<devio::MacOSDevice> m_device;
};

struct KeyPath {
    const char* name;
    bool pairing_device;
    bool hid_layer;
};

// Every combination of a pairing device or none, over the simulated transport or over a HID node.
const KeyPath kKeyPaths[] = {
    {"Direct", false, false},
    {"ThroughAPairingDevice", true, false},
    {"OverTheHidLayer", false, true},
    {"ThroughAPairingDeviceOverTheHidLayer", true, true},
};

class Feature1816KeyTest : public testsupport::FeatureFixture, public testing::WithParamInterface<KeyPath> {};

TEST_P(Feature1816KeyTest, KeysReachTheDeviceWholeAndShowNowhere) {
    const KeyPath& path = GetParam();
    testsupport::DevioTraceCapture traces(4);
    // A fresh simulator replaces the fixture's, so the device below is built on it.
    sim = std::make_shared<testsupport::SimulatedHidppDevice>();
    // The node exists only on the HID-layer paths; std::optional keeps it alive to the end of the
    // test.
    std::optional<HidLayerNode> node;
    std::shared_ptr<devio::IHardwareDevice> below;
    if (path.hid_layer) {
        node.emplace(manager, sim);
        below = node->device();
        ASSERT_NE(below, nullptr);
    } else {
        hardware = testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
        below = hardware;
    }
    // The HID device's own traffic copies, on a HID node.
    testsupport::HidEventRecorder traffic;
    // Only a HID node has its own traffic to record.
    if (node) {
        traffic.listen(below);
    }
    auto inner_bus = std::make_shared<testsupport::ScriptedBus>();
    auto pairing_bus = std::make_shared<devio::PairingBus>(manager, inner_bus);
    KeyMonitor monitor;
    // On the pairing paths, a PairingDevice wraps whatever transport was chosen, and the Device
    // sits on top of it.
    if (path.pairing_device) {
        below = devio::PairingDevice::create(pairing_bus, below, "sim://hidpp/0", 1, "", nullptr,
                                             devio::IIBluetoothBus::unknown_radio, devio::BusType::Usb);
    }
    const std::filesystem::path cache = std::filesystem::path(std::getenv("HOME")) / "response-cache";
    std::filesystem::create_directories(cache);
    testsupport::SimFirmware firmware;
    firmware.entities = {{0, "MPM", 0x0102, 0x0003, true}};
    sim->setFirmware(firmware);
    device = devio::Device::CreateDevice(manager, below, manager->config());
    device->initDevice(manager);
    device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
    // The trailing slash makes the response cache file land inside the directory scanned below.
    device->persistent_data_directory(cache.string() + "/");
    sim->addFeature(kId);
    // Functions 1 to 5 echo their parameters, so the key also travels back in the answers that the
    // monitor sees.
    for (int function = 1; function <= 5; ++function) {
        // The device answers with the key it was given.
        sim->onFeature(kId, static_cast<std::uint8_t>(function), [](const testsupport::Report& request) {
            return testsupport::SimReply::ok(paramsOf(request));
        });
    }
    // Both base classes declare subscribe, so each call names its base to pick the sent-command or
    // the report subscription.
    monitor.devio::Subscriber<devio::IIDevice::CommandMonitor>::subscribe(device, executor());
    monitor.devio::Subscriber<devio::IIDevice::WriteReport>::subscribe(device, executor());
    auto prepairing = feature<devio::IFeature1816BleProPrepairing>();
    ASSERT_NE(prepairing, nullptr) << devio::errstring();

    const Bytes key = counting(16, 0xA0);
    using Prepairing = devio::IFeature1816BleProPrepairing;
    const std::vector<std::function<devio::future<void>(Prepairing&, Bytes)>> setters = {
        [](Prepairing& f, Bytes k) { return f.SetLTK(std::move(k)); },
        [](Prepairing& f, Bytes k) { return f.SetIRKRemote(std::move(k)); },
        [](Prepairing& f, Bytes k) { return f.SetIRKLocal(std::move(k)); },
        [](Prepairing& f, Bytes k) { return f.SetCSRKRemote(std::move(k)); },
        [](Prepairing& f, Bytes k) { return f.SetCSRKLocal(std::move(k)); }};
    // Setter i uses function i + 1, and exactly one request must carry the whole key.
    for (std::size_t i = 0; i < setters.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(outcome(setters[i](*prepairing, key)), ErrorCode::Success);
        const auto sent = requestsTo(kId, static_cast<int>(i + 1));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(paramsOf(sent.front()), key);
    }
    // A write that fails on the way out shows nothing either; on a HID node it is also reported
    // for the crash reports.
    sim->injectNext(testsupport::SimFault::writeError());
    EXPECT_NE(outcome(prepairing->SetLTK(key)), ErrorCode::Success);
    ASSERT_TRUE(delivered());
    // Releasing the feature, the Device and the transport lets the Device's end write the response
    // cache before the checks below.
    prepairing.reset();
    device.reset(); // its end writes the response cache
    below.reset();

    // The monitor's copies of commands and reports must hold no two adjacent key bytes.
    for (const auto& copy : monitor.copies()) {
        EXPECT_FALSE(holds_key_run(copy, key)) << copy.size();
    }
    std::string copies;
    for (const auto& event : traffic.events()) {
        copies += event + "\n";
    }
    // The traffic copies must hold an onWrite event exactly on the HID-layer paths, which shows
    // that the check saw traffic there.
    EXPECT_EQ(copies.find("onWrite") != std::string::npos, path.hid_layer);
    expect_no_spelling(copies, key, "HID device's traffic copies");

    platform::RecordingCrashKit kit;
    // The manager's reports are replayed into a recording crash kit, which receives calls only on
    // the HID-layer paths, from the failed write.
    for (const auto& report : manager->reports()) {
        kit.capture_event(platform::CrashKit::value_new_message_event(report.severity, "devio", report.text));
    }
    EXPECT_EQ(kit.calls().empty(), !path.hid_layer);
    std::string reported;
    for (const auto& call : kit.calls()) {
        reported += call + "\n";
    }
    expect_no_spelling(reported, key, "crash reports");

    // The last owner of the Device may be a job that ends a moment later; the file is renamed into
    // place whole.
    const auto written = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(cache)) {
            if (entry.path().extension() == ".xml") {
                found.push_back(entry.path());
            }
        }
        return found;
    };
    // The search waits until an .xml file appears and then requires exactly one, which must be the
    // cache file holding "<cache".
    ASSERT_TRUE(testsupport::eventually([&] { return !written().empty(); }));
    std::size_t files = 0;
    for (const auto& file : written()) {
        ++files;
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find("<cache"), std::string::npos) << file;
        EXPECT_FALSE(holds_key_run(Bytes(text.begin(), text.end()), key)) << file;
        expect_no_spelling(text, key, "response cache");
    }
    EXPECT_EQ(files, 1u);

    const std::string text = traces.text();
    // The trace must mention the feature, so the capture did record its calls, yet no spelling of
    // the key.
    EXPECT_NE(text.find("Feature1816"), std::string::npos);
    expect_no_spelling(text, key, "traces");
}

// Each instance is named after its KeyPath, for example
// Paths/Feature1816KeyTest.KeysReachTheDeviceWholeAndShowNowhere/Direct.
INSTANTIATE_TEST_SUITE_P(Paths, Feature1816KeyTest, testing::ValuesIn(kKeyPaths),
                         [](const testing::TestParamInfo<KeyPath>& info) { return info.param.name; });

} // namespace feature1816_test
