// The body of an HTTP reply of the analytics service, as each kind of request reads it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AnalyticsSupport.h"
#include "vorlat/vorlat_event.h"
#include "vorlat/vorlat_request.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silence_analytics_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestr::vorlat;
    const std::string text(reinterpret_cast<const char*>(data), size);
    analytic_event_request events(std::vector<vorlat_event>{}, nlohmann::json::object());
    events.parse_response(text);
    ping_request().parse_response(text);
    version_request().parse_response(text);
    return 0;
}
