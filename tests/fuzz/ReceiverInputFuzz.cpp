// HID++ 1.0 reports reaching a receiver's bus from its USB device: notifications of paired devices
// (arrival, removal, locking, pairing), register replies and errors, with the bus's own register
// requests in flight. Each report is a length byte and that many bytes, sent as the receiver sends.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzInput.h"
#include "InputThreads.h"
#include "PoolWorkers.h"
#include "devio/Source/OmbrixBus.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/SimulatedReceiver.h"

namespace {

constexpr int kSlots = 6;
constexpr std::size_t kLongestReport = 64;
constexpr std::size_t kMostReports = 32;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::start_every_pool_worker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::InputThreads threads;
    fuzzsupport::FuzzInput input(data, size);
    auto clock = testsupport::FakeDeviceClock::install();
    {
        auto manager = std::make_shared<testsupport::FakeDeviceManager>();
        auto receiver = std::make_shared<testsupport::SimulatedReceiver>(
            testsupport::SimReceiverConfig{0xFF01, "sim://receiver/0", kSlots, (input.byte() & 1) != 0});
        auto bus = devio::OmbrixBus::CreateOmbrixBus(manager, receiver->usbDevice(manager->internal_job_queue()),
                                                     kSlots, manager->config());
        bus->initDevice(manager);
        bus->set_feature_protocol(devio::FeatureProtocol::Hpp10);
        for (std::size_t i = 0; i < kMostReports && !input.empty(); ++i) {
            receiver->wire().sendInput(input.bytes(input.byte() % (kLongestReport + 1)));
        }
        receiver->wire().waitUntilIdle();
        bus->paths_async().get();
        bus->uninitDevice();
    }
    testsupport::FakeDeviceClock::uninstall();
    return 0;
}
