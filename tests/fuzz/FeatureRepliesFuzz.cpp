// Every registered feature class over the scripted device: replies of any length to its requests,
// notifications and other programs' replies through its report hooks as the device's input path
// calls them. The first two bytes pick the class; then each step is an action byte and its bytes.
// The update path's features also run their own operations against the scripted replies.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "InputThreads.h"
#include "PoolWorkers.h"
#include "devio/Source/Feature.h"
#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Features/Feature0005DeviceNameType.h"
#include "devio/Source/Features/Feature00d0DFU.h"
#include "devio/Source/Features/Feature1004UnifiedBattery.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/ScriptedDevice.h"

namespace {

using devio::Byte;
using Bytes = std::vector<Byte>;
using fuzzsupport::FuzzInput;

// Every feature id from 0 to this value is probed in each protocol, so the registry scan makes
// 131072 factory calls.
constexpr int kLastFeatureId = 0xFFFF;
// The feature index every class is created with, both in the registry scan and for the feature
// under test.
constexpr Byte kIndex = 5;
constexpr std::size_t kMostSteps = 16;
constexpr std::size_t kLongestPayload = 64;
constexpr std::size_t kMostAnswers = 4;

// One id and protocol pair for which the factory returned a feature.
struct Registered {
    int id;
    devio::FeatureProtocol protocol;
};

// The classes the library registered, found by asking the registry for every id.
const std::vector<Registered>& registered() {
    // Filled once, on first call; LLVMFuzzerInitialize makes that call so the long scan is paid
    // before any input runs. The probe passes no device, so it only tests whether the id is
    // registered.
    static const std::vector<Registered> found = [] {
        std::vector<Registered> out;
        for (auto protocol : {devio::FeatureProtocol::Hpp20, devio::FeatureProtocol::Verpp}) {
            for (int id = 0; id <= kLastFeatureId; ++id) {
                if (devio::Feature::FeatureFactory::create(id, kIndex, nullptr, protocol)) {
                    out.push_back({id, protocol});
                }
            }
        }
        return out;
    }();
    return found;
}

using Operation = std::function<void(devio::Feature&, FuzzInput&)>;

// Wraps a call typed on one interface; if the feature under test is not an I, the operation does
// nothing and reads no input.
template <typename I>
Operation on(std::function<void(I&, FuzzInput&)> call) {
    return [call](devio::Feature& feature, FuzzInput& input) {
        if (auto* typed = dynamic_cast<I*>(&feature)) {
            call(*typed, input);
        }
    };
}

// The operations the update runs on a device, by feature id.
const std::multimap<int, Operation>& operations() {
    using devio::Cached;
    using Firmware = devio::IFeature0003FirmwareInfo;
    using Name = devio::IFeature0005DeviceNameType;
    using Dfu = devio::IFeature00d0DFU;
    using Battery = devio::IFeature1004UnifiedBattery;
    // Keyed by feature id, with several operations under one key; equal keys keep their listed
    // order, so for 0x0003 a pick of 7 gives 7 % 5 = 2, the GetFwInfoString entry.
    static const std::multimap<int, Operation> table = {
        {0x0003, on<Firmware>([](Firmware& f, FuzzInput&) {
             unsigned count = 0, unit = 0, transport = 0, pid1 = 0, pid2 = 0, pid3 = 0, extended = 0;
             f.GetEntityCount(&count, &unit, &transport, &pid1, &pid2, &pid3, &extended, Cached::No);
         })},
        {0x0003, on<Firmware>([](Firmware& f, FuzzInput& input) {
             int type = 0;
             std::string prefix, version, build;
             unsigned rdnf = 0;
             Bytes extra;
             // The entity index comes from the input, so out-of-range entities are asked for too.
             f.GetFwInfo(input.byte(), &type, &prefix, &version, &build, &rdnf, &extra, Cached::No);
         })},
        {0x0003, on<Firmware>([](Firmware& f, FuzzInput&) {
             unsigned index = 0, version = 0, entity = 0;
             f.GetFwInfoString(&index, &version, &entity);
         })},
        {0x0003, on<Firmware>([](Firmware& f, FuzzInput&) {
             std::string text;
             f.GetFwFormattedVersion(&text);
         })},
        {0x0003, on<Firmware>([](Firmware& f, FuzzInput&) {
             std::string serial;
             Bytes bytes;
             f.GetDeviceSerialNumber(&serial, &bytes, Cached::No);
         })},
        {0x0005, on<Name>([](Name& f, FuzzInput&) {
             std::string name;
             f.GetDeviceName(&name);
         })},
        {0x0005, on<Name>([](Name& f, FuzzInput&) {
             Name::Type type{};
             f.GetDeviceType(type);
         })},
        {0x00D0, on<Dfu>([](Dfu& f, FuzzInput& input) {
             devio::DfuStatus status{};
             Bytes reply;
             f.DfuStart(input.bytes(16), status, &reply);
         })},
        {0x00D0, on<Dfu>([](Dfu& f, FuzzInput& input) {
             // Only one input byte, so packet numbers stay within 0 to 255 here.
             const unsigned packet = input.byte();
             f.DFUSendPacket(packet, input.bytes(16));
         })},
        {0x00D0, on<Dfu>([](Dfu& f, FuzzInput& input) { f.Restart(input.byte()); })},
        {0x1004, on<Battery>([](Battery& f, FuzzInput&) {
             Battery::SupportedLevels levels{};
             Battery::Capabilities capabilities{};
             f.GetCapabilities(&levels, &capabilities);
         })},
        {0x1004, on<Battery>([](Battery& f, FuzzInput&) {
             unsigned value = 0;
             Battery::BatteryLevel level{};
             Battery::ChargingStatus charging{};
             Battery::ExternalPowerStatus power{};
             f.GetStatus(&value, &level, &charging, &power);
         })},
    };
    return table;
}

// Answers for the feature's next requests: a payload behind the request's header, a whole report of
// any length, or a failure.
void script_answers(testsupport::ScriptedDevice& device, FuzzInput& input) {
    // Up to four answers; each costs a kind byte, a length byte and up to 64 payload bytes, fewer
    // if the input runs out.
    const std::size_t count = input.byte() % (kMostAnswers + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const Byte kind = input.byte();
        auto bytes = input.bytes(input.byte() % (kLongestPayload + 1));
        switch (kind % 3) {
        case 0:
            device.answerNext(testsupport::ScriptedAnswer::payload(std::move(bytes)));
            break;
        case 1:
            device.answerNext(testsupport::ScriptedAnswer::report(std::move(bytes)));
            break;
        default:
            device.answerNext(testsupport::ScriptedAnswer::failure(devio::ErrorCode::NoResponse));
            break;
        }
    }
}

void run_step(devio::Feature& feature, testsupport::ScriptedDevice& device, FuzzInput& input) {
    const Byte action = input.byte();
    // Action 0 feeds a notification, 1 a reply meant for someone else, 2 a raw command with
    // scripted answers, 3 one of the table's operations.
    switch (action % 4) {
    case 0: {
        // Only the low nibble is kept, so events range over 0 to 15.
        const int event = input.byte() & 0x0F;
        feature.onFeatureReport(event, input.bytes(input.byte() % (kLongestPayload + 1)));
        break;
    }
    case 1: {
        const Byte header = input.byte();
        // One byte gives both leading arguments: 0xA3 becomes 10 and 3.
        feature.onUnexpectedResponse(header >> 4, header & 0x0F, input.bytes(input.byte() % (kLongestPayload + 1)));
        break;
    }
    case 2: {
        script_answers(device, input);
        const int function = input.byte() & 0x0F;
        Bytes out;
        // Parameters of 0 to 16 bytes; the answers scripted just above are what this command
        // receives.
        feature.sendFeatureCommand(function, input.bytes(input.byte() % 17), out, devio::Cached::No);
        break;
    }
    default: {
        // A class with no table entry ends the step here, having read only its action byte.
        const auto [first, last] = operations().equal_range(feature.id());
        const auto count = static_cast<std::size_t>(std::distance(first, last));
        if (count == 0) {
            break;
        }
        const Byte pick = input.byte();
        // The pick is read before the answers, and the answers are queued before the operation
        // runs, so its requests take them in order.
        script_answers(device, input);
        std::next(first, static_cast<std::ptrdiff_t>(pick % count))->second(feature, input);
        break;
    }
    }
}

} // namespace

// Runs the registry scan up front and starts the pool workers before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registered();
    fuzzsupport::start_every_pool_worker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Declared first, so it is destroyed last, after the device and feature of this input.
    const fuzzsupport::InputThreads threads;
    FuzzInput input(data, size);
    const auto& classes = registered();
    // With no registered classes there is nothing to pick, and the modulo below would divide by
    // zero.
    if (classes.empty()) {
        return 0;
    }
    // Two input bytes form a value of up to 16 bits, reduced modulo the number of classes to
    // choose the one under test.
    const std::size_t pick = (std::size_t{input.byte()} << 8 | input.byte()) % classes.size();
    // Installed before the device exists and removed only after the inner block, so the feature
    // and device are destroyed while the fake clock still stands in for time.
    auto clock = testsupport::FakeDeviceClock::install();
    auto manager = std::make_shared<testsupport::FakeDeviceManager>();
    {
        auto device = testsupport::ScriptedDevice::create(manager);
        auto feature = devio::Feature::create_feature(classes[pick].id, kIndex, device, classes[pick].protocol);
        // At most 16 steps; an exhausted input ends the run early.
        for (std::size_t step = 0; step < kMostSteps && !input.empty(); ++step) {
            run_step(*feature, *device, input);
        }
    }
    testsupport::FakeDeviceClock::uninstall();
    return 0;
}
