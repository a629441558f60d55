// The analytics client's "registry.json", read for the client id the Panora host registered.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "FuzzHome.h"
#include "app/analytics/analytic_event_dispatcher.h"
#include "platform/folders/UserFolders.h"

namespace {

constexpr const char* kRegistryFile = "Kestrane/kaclient/registry.json";

// No analytics service address is set in the stand-in home: the dispatcher starts no client.
analytic_event_dispatcher& dispatcher() {
    static analytic_event_dispatcher instance("0.0.0", false, QString(), false);
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::home();
    static const std::filesystem::path file =
        platform::user_folder(platform::UserFolder::ApplicationSupport) / kRegistryFile;
    fuzzsupport::write_file(file, data, size);
    dispatcher().get_ka_client_id();
    return 0;
}
