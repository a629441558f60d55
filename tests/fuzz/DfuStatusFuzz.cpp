// The DFU feature of a device on the wire: its status reports arrive through the Device's input
// path as notifications, and its start, packet and restart commands get answers of the fuzzer's
// making. Each step is an action byte and its bytes; commands are not waited for, so a silent or
// odd answer leaves them in flight, as a stalled transfer does, until the input ends them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzDevice.h"
#include "FuzzInput.h"
#include "PoolWorkers.h"
#include "devio/Source/Features/Feature00d0DFU.h"

namespace {

using devio::Byte;
using Bytes = std::vector<Byte>;

constexpr std::uint16_t kDfu = 0x00D0;
constexpr std::size_t kMostSteps = 24;
constexpr std::size_t kLongestPayload = 60;
constexpr std::size_t kBlock = 16;
constexpr int kFunctions = 4;
const Byte kReportIds[] = {0x10, 0x11, 0x12};

// The answers of the DFU functions from now on: a payload, an error code, or nothing.
void script_function(testsupport::SimulatedHidppDevice& sim, fuzzsupport::FuzzInput& input) {
    const Byte function = input.byte() % kFunctions;
    const Byte kind = input.byte() % 3;
    Bytes payload = input.bytes(input.byte() % (kLongestPayload + 1));
    const Byte code = input.byte();
    sim.onFeature(kDfu, function, [kind, payload, code](const testsupport::Report&) {
        switch (kind) {
        case 0:
            return testsupport::SimReply::ok(payload);
        case 1:
            return testsupport::SimReply::fail(code);
        default:
            return testsupport::SimReply::silence();
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::start_every_pool_worker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::FuzzInput input(data, size);
    fuzzsupport::FuzzDevice rig;
    const Byte index = rig.sim->addFeature(kDfu);
    // Undecided, as a new device is: the first lookup probes the protocol and loads the Root.
    rig.device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
    auto dfu = rig.device->feature<devio::IFeature00d0DFU>();
    if (!dfu) {
        return 0;
    }
    // Every request's future, so that the input's end can end them and with them the threads they hold.
    std::vector<devio::future<devio::IIFeature00d0DFU::DfuCmdDataResult>> commands;
    std::vector<devio::future<void>> restarts;
    for (std::size_t step = 0; step < kMostSteps && !input.empty(); ++step) {
        switch (input.byte() % 5) {
        case 0: {
            testsupport::Report report{kReportIds[input.byte() % 3], 0xFF, index, input.byte()};
            const auto payload = input.bytes(input.byte() % (kLongestPayload + 1));
            report.insert(report.end(), payload.begin(), payload.end());
            rig.sim->sendInput(std::move(report));
            break;
        }
        case 1:
            script_function(*rig.sim, input);
            break;
        case 2:
            commands.push_back(dfu->DfuStart(input.bytes(kBlock)));
            break;
        case 3: {
            const unsigned low = input.byte();
            const unsigned packet = low | unsigned{input.byte()} << 8;
            commands.push_back(dfu->DFUSendPacketAsync_WithResult(packet, input.bytes(kBlock)));
            break;
        }
        default:
            restarts.push_back(dfu->RestartAsync(input.byte()));
            break;
        }
    }
    rig.sim->waitUntilIdle();
    rig.endRequests(commands, restarts);
    rig.settle();
    return 0;
}
