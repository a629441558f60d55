/*
 * Builds the request bodies and parses the server's raw text into an object with "error" and
 * "detail" for each request kind. A JSON parse failure is logged and leaves "detail" null.
 */
#include "vorlat/vorlat_request.h"

#include "vorlat/util/time.h"
#include "vorlat/vorlat_logging.h"

namespace kestr::vorlat {

using nlohmann::json;

std::string analytic_event_request::get_body() {
    events_document["sts"] = util::time::get_iso_current_timestamp();
    // Texts that are not UTF-8 travel with U+FFFD rather than stop the request for good.
    return events_document.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Splits at the first newline: the text before it is "error" and the rest is parsed as "detail",
// so "bad events:\n[1]" gives error "bad events:" and detail [1]. Text with no newline is all
// "error".
json analytic_event_request::parse_response(const std::string& text) {
    json result = {{"error", text}, {"detail", nullptr}};
    const auto line_end = text.find('\n');
    if (line_end == std::string::npos) {
        return result;
    }
    result["error"] = text.substr(0, line_end);
    try {
        result["detail"] = json::parse(text.begin() + static_cast<std::ptrdiff_t>(line_end), text.end());
    } catch (const json::exception& exception) {
        vorlat_logging::error("Server response of analytic event request is not of JSON format. Json exception "
                              "(0x%x): %s.\n",
                              static_cast<unsigned>(exception.id), exception.what());
    }
    return result;
}

json ping_request::parse_response(const std::string& text) {
    return {{"error", text}, {"detail", nullptr}};
}

// The whole text is JSON, and "error" stays empty even when parsing fails, so a failed parse shows
// only as a null "detail".
json version_request::parse_response(const std::string& text) {
    json result = {{"error", ""}, {"detail", nullptr}};
    try {
        result["detail"] = json::parse(text);
    } catch (const json::exception& exception) {
        vorlat_logging::error("Server response from version request is not of JSON format. Json exception (0x%x): "
                              "%s.\n",
                              static_cast<unsigned>(exception.id), exception.what());
    }
    return result;
}

} // namespace kestr::vorlat
