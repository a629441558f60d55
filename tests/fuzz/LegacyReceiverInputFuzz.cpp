// HID++ 1.0 reports reaching an older receiver from its USB device, as the older engine reads them:
// notifications of paired devices (arrival, removal, locking, battery, reset, HID++ 2.0 events) and
// answers to a register read in flight, which only the input answers. The first byte picks the kind
// of receiver; then each report is a length byte and that many bytes.

#include <cstddef>
#include <cstdint>
#include <future>
#include <iterator>
#include <memory>

#include "FuzzInput.h"
#include "InputThreads.h"
#include "app/legacy/Client.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/LegacyFixture.h"
#include "app/legacy/Receiver.h"
#include "support/SimulatedReceiver.h"

namespace {

constexpr std::size_t kLongestReport = 20;
constexpr std::size_t kMostReports = 32;
constexpr std::uint8_t kReadRegister = 0xB5;
constexpr std::uint8_t kReadLength = 3;
constexpr std::uint8_t kShortReport = 0x10;
constexpr std::uint8_t kLongReport = 0x11;

using Maker = std::unique_ptr<legacy::CReceiver> (*)(devio::IOHIDDeviceRef);
const Maker kKinds[] = {
    [](devio::IOHIDDeviceRef device) -> std::unique_ptr<legacy::CReceiver> {
        return std::make_unique<legacy::CMLReceiver>(std::move(device), 4);
    },
    [](devio::IOHIDDeviceRef device) -> std::unique_ptr<legacy::CReceiver> {
        return std::make_unique<legacy::CMLGamingReceiver>(std::move(device));
    },
    [](devio::IOHIDDeviceRef device) -> std::unique_ptr<legacy::CReceiver> {
        return std::make_unique<legacy::CVelqaReceiver>(std::move(device), 3);
    },
    [](devio::IOHIDDeviceRef device) -> std::unique_ptr<legacy::CReceiver> {
        return std::make_unique<legacy::CCindralReceiver>(std::move(device));
    },
};

std::uint32_t ignore(void*, ML_HANDLE, ML_EVENTTYPE, std::uint64_t) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::InputThreads threads;
    fuzzsupport::FuzzInput input(data, size);
    auto& enumerator = legacy::Singleton<legacy::CEnumerator>::Instance();
    legacytest::LegacySurroundings world;
    legacy::Singleton<legacy::CClient>::Instance().Start(ignore, nullptr);
    const auto sim = testsupport::SimulatedReceiver::legacy();
    auto made = kKinds[input.byte() % std::size(kKinds)](world.addReceiver(sim));
    const legacy::HID_CollectionInfo shortCollection{
        1, 1, legacy::kHidppUsagePage, kLongestReport, kLongestReport, 0};
    const legacy::HID_CollectionInfo longCollection{
        2, 2, legacy::kHidppUsagePage, kLongestReport, kLongestReport, 0};
    made->InitCollection(&shortCollection, kShortReport);
    made->InitCollection(&longCollection, kLongReport);
    const legacy::HID_DeviceInfo info{0x046D, static_cast<std::uint16_t>(legacytest::kMlReceiverPid), 0x1201};
    made->Init(&info);
    const ML_HANDLE handle = enumerator.AddDevice(std::move(made), 255);
    auto* receiver = dynamic_cast<legacy::CReceiver*>(enumerator.GetDevice(handle));
    receiver->Start();

    sim->injectFromNowOn(testsupport::SimFault::silence());
    const auto read = testsupport::SimulatedHidppDevice::registerAccess(0x81, kReadRegister);
    const auto before = sim->requestCount(read);
    auto reading = std::async(std::launch::async, [receiver] {
        std::uint8_t value[kReadLength] = {};
        legacy::HPP_STATUS status{};
        return receiver->GetRegister(kReadRegister, kReadLength, value, &status);
    });
    sim->waitForRequests(before + 1, read);
    for (std::size_t i = 0; i < kMostReports && !input.empty(); ++i) {
        sim->sendInput(input.bytes(input.byte() % (kLongestReport + 1)));
    }
    sim->waitUntilIdle();

    // Whatever still waits (for an answer, out a busy answer, for the command lock) waits no longer.
    for (const char* wait : {"event", "busy pause", "command lock"}) {
        world.clock->expireAtOnce(wait);
    }
    reading.wait();
    enumerator.ReleaseDevice(receiver);
    enumerator.RemoveDevice(handle);
    enumerator.CleanUpDeviceMap();
    legacy::Singleton<legacy::CClient>::Instance().Stop();
    return 0;
}
