// The response cache file of a Device, read when the device is given its cache folder, then used
// by a cached request and written back.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzDevice.h"
#include "FuzzHome.h"
#include "PoolWorkers.h"

namespace {

constexpr int kPid = 0xABC;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::start_every_pool_worker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzzsupport::home().cache() / "devio";
    std::filesystem::remove_all(folder);
    // The file every device of the product id reads when it has none of its own.
    fuzzsupport::write_file(folder / "ABC.xml", data, size);
    testsupport::SimConfig config;
    config.pid = kPid;
    fuzzsupport::FuzzDevice rig(config);
    rig.device->persistent_data_directory(folder.string() + "/");
    rig.sim->injectFromNowOn(testsupport::SimFault::silence());
    std::vector<devio::future<std::vector<devio::Byte>>> cached;
    cached.push_back(rig.device->send({0x10, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00}, devio::Cached::Yes, {},
                                      devio::IIDevice::MatchFunction(), 0, devio::RequestOptions::None));
    rig.endRequests(cached);
    rig.settle();
    if (auto write = rig.clock->timer(devio::Device::kCacheWriteTimer)) {
        write->fireWithId(devio::Device::kCacheWriteTimer);
    }
    rig.settle();
    return 0;
}
