// The cost the HID device adds to one report, with logging off: a 20-byte report written through
// the device to a simulated device behind a socket pair in place of a hidraw node, and its answer
// back as the device's input (onRead), against the bare exchange on the same kind of node: write(2),
// a reader thread's poll(2) and read(2), and a condition-variable hand-off. Median and 99th
// percentile per exchange are reported as counters (microseconds).
//
// The device is measured twice: as the library sets it up by default, and in the program's setting
// (Ble and Blepp on), where the LE part exists and every write first asks it, synchronously on its
// queue, whether the device is one of its peripherals.

#include <atomic>
#include <csignal>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/LatencySamples.h"
#include "bench/Reply.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/MacOS/MacOSDevice.h"
#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeSystemPower.h"
#include "support/SimulatedHidppDevice.h"
#include "support/SocketHidrawOpener.h"
#include "support/TemporarySysfsTree.h"

namespace {

constexpr int kNode = 0;
constexpr unsigned kPid = 0xC52B;
constexpr int kReaderPollMs = 100; // only how often the bare reader looks at its stop flag
// Root function 1 to the device itself, as a long report: the simulator answers it at once.
const std::vector<devio::Byte> kReport{0x11, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The HID device's median within 1.5 times the bare exchange's.
[[maybe_unused]] const bool kHidCostGoal = bench::add_goal(
    {"BM_HidDeviceReport", "BM_BareHidrawExchange", bench::Measure::Ratio, 1.5, true, "median_us", "us"});
// The program's setting is held to the same goal.
[[maybe_unused]] const bool kLeSettingCostGoal = bench::add_goal({"BM_HidDeviceReportWithLePart",
                                                                  "BM_BareHidrawExchange", bench::Measure::Ratio, 1.5,
                                                                  true, "median_us", "us"});

// A node in a temporary sysfs tree whose opens give a socket pair with the simulator on the far end.
struct SimulatedNode {
    SimulatedNode() {
        std::signal(SIGPIPE, SIG_IGN);
        devio::EnableLogging(false);
        testsupport::TemporarySysfsTree::Node node;
        node.number = kNode;
        node.product = kPid;
        node.descriptor = testsupport::TemporarySysfsTree::hidpp_descriptor();
        tree.add(node);
        opener->attach(tree.dev_node(kNode), std::make_shared<testsupport::SimulatedHidppDevice>());
    }

    testsupport::TemporarySysfsTree tree;
    std::shared_ptr<testsupport::SocketHidrawOpener> opener = std::make_shared<testsupport::SocketHidrawOpener>();
};

class InputReader : public devio::Subscriber<devio::IIHardwareDevice::Read> {
public:
    explicit InputReader(bench::Reply& reply) : m_reply(reply) {}
    void onRead(std::vector<devio::Byte>, unsigned int, unsigned int) override { m_reply.set(); }

private:
    bench::Reply& m_reply;
};

void measure_device_reports(benchmark::State& state, bool leSetting) {
    SimulatedNode node;
    MacOSAbstractionLayerImpl layer(node.tree.sysfs_root(), node.tree.dev_root(), node.opener);
    devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&layer);
    {
        auto manager = std::make_shared<testsupport::FakeDeviceManager>();
        manager->config()->set(devio::ConfigItem::Ble, leSetting);
        manager->config()->set(devio::ConfigItem::Blepp, leSetting);
        auto bus = devio::MacOSBus::create(manager, [] { return std::make_shared<testsupport::FakeSystemPower>(); });
        const auto devices = bus->devices();
        if (devices.empty()) {
            state.SkipWithError("the node was not listed");
        } else if ((bus->blepp() != nullptr) != leSetting) {
            state.SkipWithError("the LE part is not as the setting asks");
        } else {
            const auto device = devices.front();
            bench::Reply reply;
            auto reader = std::make_shared<InputReader>(reply);
            reader->subscribe(device, devio::safe_executor(devio::immediate().get_executor_impl())); // opens it
            bench::measure_exchanges(state, [&] {
                device->write(kReport, true).get();
                reply.wait_and_reset();
            });
            reader->unsubscribe(device); // closes it
        }
    }
    devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
}

void BM_HidDeviceReport(benchmark::State& state) {
    measure_device_reports(state, false);
}
BENCHMARK(BM_HidDeviceReport)->UseRealTime()->Iterations(5000);

void BM_HidDeviceReportWithLePart(benchmark::State& state) {
    measure_device_reports(state, true);
}
BENCHMARK(BM_HidDeviceReportWithLePart)->UseRealTime()->Iterations(5000);

void BM_BareHidrawExchange(benchmark::State& state) {
    SimulatedNode node;
    const int fd = node.opener->open_node(node.tree.dev_node(kNode));
    if (fd < 0) {
        state.SkipWithError("the node did not open");
        return;
    }
    bench::Reply reply;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<devio::Byte> answer(kReport.size());
        while (!stop) {
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, kReaderPollMs) > 0 && ::read(fd, answer.data(), answer.size()) > 0) {
                reply.set();
            }
        }
    });
    bench::measure_exchanges(state, [&] {
        if (::write(fd, kReport.data(), kReport.size()) != static_cast<ssize_t>(kReport.size())) {
            state.SkipWithError("write failed");
            return;
        }
        reply.wait_and_reset();
    });
    stop = true;
    reader.join();
    ::close(fd);
}
BENCHMARK(BM_BareHidrawExchange)->UseRealTime()->Iterations(5000);

} // namespace
