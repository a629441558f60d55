// Input reports of 0 to 64 bytes reaching a Device through its hardware device while requests are
// in flight: answers, errors, notifications and noise all take the one input path. The first byte
// picks the device's protocol; then each report is a length byte and that many bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzDevice.h"
#include "FuzzInput.h"
#include "PoolWorkers.h"

namespace {

constexpr std::size_t kLongestReport = 64;
constexpr std::size_t kMostReports = 32;
constexpr auto kRequestBound = std::chrono::seconds(5);

// In flight while the reports arrive: a HID++ 2.0 Root call, a HID++ 1.0 register read and a very
// long feature call.
const std::vector<std::vector<devio::Byte>> kRequests = {
    {0x10, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x5A},
    {0x10, 0xFF, 0x81, 0x02, 0x00, 0x00, 0x00},
    {0x11, 0xFF, 0x03, 0x10, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
     0x10},
};

testsupport::SimConfig config_for(std::uint8_t choice) {
    testsupport::SimConfig config;
    if (choice % 2 == 1) {
        config.personality = testsupport::SimPersonality::Hidpp10;
    }
    config.any_report_size = true;
    return config;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::start_every_pool_worker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::FuzzInput input(data, size);
    fuzzsupport::FuzzDevice rig(config_for(input.byte()));
    rig.sim->injectFromNowOn(testsupport::SimFault::silence());
    std::vector<devio::future<std::vector<devio::Byte>>> inFlight;
    for (const auto& request : kRequests) {
        inFlight.push_back(rig.device->send(request, devio::Cached::No, {}, devio::IIDevice::MatchFunction(), 0,
                                            devio::RequestOptions::None));
    }
    rig.sim->waitForRequests(1, {}, kRequestBound);
    for (std::size_t i = 0; i < kMostReports && !input.empty(); ++i) {
        const std::size_t length = input.byte() % (kLongestReport + 1);
        auto report = input.bytes(length);
        rig.sim->sendInput(std::move(report));
    }
    rig.sim->waitUntilIdle();
    rig.endRequests(inFlight);
    rig.settle();
    return 0;
}
