// The update core's image transfer on a device in its bootloader: `cDevioDevice` starts an update
// and then lives on what the device says. The answers to its start and packets come from the
// fuzzer's script, in request order; status reports arrive by themselves through the Device's input
// path; the transfer's timers fire when the fuzzer says so. The update core's deliveries run on an
// event loop of the target's own, as on the DFU event-loop thread.
//
// Input: bus, packets of the main image, soft-device flags and major version, the answer script
// (each a payload or an error), then steps until the input ends. Every request is answered, an
// exhausted script with an error, and time moves only when a step fires a timer: no wait lasts
// longer than a step.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FuzzDevice.h"
#include "FuzzInput.h"
#include "PoolWorkers.h"
#include "app/update/DfuExecutor.h"
#include "app/update/EmbeddedFirmwareLayout.h"
#include "app/update/cDevioDevice.h"
#include "platform/runloop/RunLoop.h"

namespace {

namespace layout = firmware_image;
using Bytes = std::vector<std::uint8_t>;
using testsupport::SimReply;

constexpr std::uint16_t kDfu = 0x00D0;
constexpr std::uint8_t kStartFunction = 4; // data packets go to functions 0 to 3
constexpr std::uint8_t kInvalidArgument = 2;
constexpr int kBusTypes = 4;
constexpr std::size_t kMostPackets = 8;
constexpr std::size_t kMostAnswers = 24;
constexpr std::size_t kMostSteps = 24;
constexpr std::size_t kLongestPayload = 20;
constexpr int kTimers = 4;
constexpr int kSettleRounds = 2;
constexpr auto kSettleBound = std::chrono::seconds(10);
constexpr std::uint16_t kProductId = 0xC0DE;
constexpr std::uint8_t kMainMajor = 2;
constexpr std::uint8_t kMinor = 1;
constexpr std::uint16_t kBuild = 0x0033;
const std::uint8_t kReportIds[] = {0x10, 0x11, 0x12};

// The device's answers to the update's DFU requests, taken in the order the requests come; past the
// script's end every request fails.
class AnswerScript {
public:
    void add(SimReply reply) { m_replies.push_back(std::move(reply)); }

    SimReply next() {
        std::lock_guard lock(m_mutex);
        if (m_replies.empty()) {
            return SimReply::fail(kInvalidArgument);
        }
        SimReply reply = std::move(m_replies.front());
        m_replies.pop_front();
        return reply;
    }

private:
    std::mutex m_mutex;
    std::deque<SimReply> m_replies; // m_mutex
};

// The update core's event loop on a thread of its own, for one input.
class TransferLoop {
public:
    TransferLoop() {
        std::weak_ptr<platform::RunLoop> weakLoop = m_loop;
        dfu_runloop_executor().start([weakLoop](unsigned int message) {
            if (auto target = weakLoop.lock()) {
                target->perform([message] { dfu_runloop_executor().call_from_runloop(message); });
            }
        });
        m_thread = std::thread([this] { m_loop->run(); });
    }
    ~TransferLoop() {
        m_loop->stop();
        m_thread.join();
        dfu_runloop_executor().stop();
        dfu_runloop_executor().reuse();
    }
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // Returns once every block queued before the call has run.
    bool drain() {
        auto done = std::make_shared<std::promise<void>>();
        auto ran = done->get_future();
        m_loop->perform([done] { done->set_value(); });
        return ran.wait_for(kSettleBound) == std::future_status::ready;
    }

private:
    std::shared_ptr<platform::RunLoop> m_loop = std::make_shared<platform::RunLoop>();
    std::thread m_thread;
};

Bytes image(std::uint8_t entity, std::size_t packets, std::uint8_t major) {
    const auto header = layout::header(entity, kProductId, major, kMinor, kBuild);
    Bytes bytes(header.begin(), header.end());
    for (std::size_t i = 0; i < packets * layout::kHeaderSize; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(entity + i * 7));
    }
    return bytes;
}

void readScript(fuzzsupport::FuzzInput& input, AnswerScript& script) {
    const std::size_t answers = input.byte() % (kMostAnswers + 1);
    for (std::size_t i = 0; i < answers; ++i) {
        const bool answered = input.byte() % 2 == 0;
        Bytes payload = input.bytes(input.byte() % (kLongestPayload + 1));
        const std::uint8_t code = input.byte();
        script.add(answered ? SimReply::ok(std::move(payload)) : SimReply::fail(code));
    }
}

// The bootloader's identity and firmware, as the update reads them at the connection.
void describeBootloader(testsupport::SimulatedHidppDevice& sim) {
    testsupport::SimFirmware firmware;
    firmware.entities = {{1, "BOT", 0x0100, 0x0001, true}, {0, "MPM", 0x0100, 0x0001, false},
                         {5, "SFT", 0x0105, 0x0009, false}};
    firmware.unit_id = 0x0BADCAFE;
    sim.setFirmware(firmware);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::start_every_pool_worker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::FuzzInput input(data, size);
    testsupport::SimConfig config;
    config.bus_type = input.byte() % kBusTypes;
    const std::size_t packets = 1 + input.byte() % kMostPackets;
    const std::uint8_t flags = input.byte();
    const std::uint8_t softMajor = input.byte();
    auto script = std::make_shared<AnswerScript>();
    readScript(input, *script);

    TransferLoop loop;
    fuzzsupport::FuzzDevice rig(config);
    rig.clock->expireAtOnce("back-off");
    rig.clock->expireAtOnce("rediscovery pause");
    describeBootloader(*rig.sim);
    const std::uint8_t index = rig.sim->addFeature(kDfu);
    for (std::uint8_t function = 0; function <= kStartFunction; ++function) {
        rig.sim->onFeature(kDfu, function, [script](const testsupport::Report&) { return script->next(); });
    }
    rig.device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));

    const auto settle = [&] {
        for (int round = 0; round < kSettleRounds; ++round) {
            rig.sim->waitUntilIdle();
            rig.settle();
            if (!loop.drain()) {
                std::fprintf(stderr, "the update core's loop did not settle\n");
                std::abort();
            }
        }
    };

    auto updater = std::make_shared<cDevioDevice>(std::static_pointer_cast<devio::IDevice>(rig.device));
    std::shared_ptr<testsupport::FakeTimer> timers[kTimers];
    for (int id = 0; id < kTimers; ++id) {
        timers[id] = rig.clock->timer(id);
    }
    updater->Initialize();

    auto main = image(layout::kEntityMain, packets, kMainMajor);
    auto soft = image(layout::kEntitySoftDevice, packets, kMainMajor);
    const bool softGiven = (flags & 1) != 0;
    const auto update = [&] {
        updater->UpdateDeviceFW(reinterpret_cast<char*>(main.data()), static_cast<int>(main.size()),
                                softGiven ? reinterpret_cast<char*>(soft.data()) : nullptr,
                                softGiven ? static_cast<int>(soft.size()) : 0, softMajor, kMinor, kBuild,
                                (flags & 2) != 0, (flags & 4) != 0);
    };
    update();
    settle();

    for (std::size_t step = 0; step < kMostSteps && !input.empty(); ++step) {
        switch (input.byte() % 4) {
        case 0: {
            testsupport::Report report{kReportIds[input.byte() % 3], config.device_index, index, input.byte()};
            const auto payload = input.bytes(input.byte() % (kLongestPayload + 1));
            report.insert(report.end(), payload.begin(), payload.end());
            rig.sim->sendInput(std::move(report));
            break;
        }
        case 1:
            if (const auto& timer = timers[input.byte() % kTimers]) {
                timer->fire();
            }
            break;
        case 2:
            updater->CancelDeviceUpdate();
            break;
        default:
            update();
            break;
        }
        settle();
    }
    updater->Retire();
    return 0;
}
