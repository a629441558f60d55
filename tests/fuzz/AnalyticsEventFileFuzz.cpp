// A stored analytics event file loaded from the store's folder, plain or enciphered (first byte).

#include <cstddef>
#include <cstdint>

#include "AnalyticsSupport.h"
#include "FuzzHome.h"
#include "FuzzInput.h"
#include "vorlat/aggregator/serialized_analytic_event_data.h"

namespace {

// Fixed group and file names, so every run writes to the same path and replaces the previous run's
// input.
const char* const kGroup = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char* const kFile = "01234567-89ab-cdef-0123-456789abcdef";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silence_analytics_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestr::vorlat::aggregator::serialized_analytic_event_data;
    fuzzsupport::FuzzInput input(data, size);
    // The lowest bit of the first byte picks the mode: 0x03 sets the fuzz password, 0x02 sets an
    // empty one.
    const bool enciphered = (input.byte() & 1) != 0;
    fuzzsupport::set_store_password(enciphered ? fuzzsupport::fuzz_store_password() : std::string());
    const auto folder = fuzzsupport::home().data() / "events";
    const auto file = serialized_analytic_event_data::generate_file_path(folder.string(), kGroup, kFile);
    // The bytes after the first become the file's whole content.
    const auto content = input.rest();
    fuzzsupport::write_file(file.string(), content.data(), content.size());
    serialized_analytic_event_data event(file);
    // The result is dropped; a run only needs to finish without crashing.
    event.get_last_load_result();
    return 0;
}
