/*
 * Builds the JSON header sent with each batch from the option flags, and blanks the members a
 * caller asks to hide. Each option that has a value is offered to a local place() step. That step
 * keeps the option when consent is given or when the configuration document allows the key without
 * consent. Only the kept members are returned.
 */
#include "vorlat/request/batch_header.h"

#include <optional>

#include "vorlat/client_config_doc.h"
#include "vorlat/vorlat_option_flags.h"

namespace kestr::vorlat::request {

using nlohmann::json;

namespace batch_header_detail {

struct header_option {
    const char* key;
    option_flag flag;
};

// Each entry pairs a header key with the option whose value is read as text.
constexpr header_option kTextOptions[] = {
    {"grp", option_flag::group},       {"app", option_flag::app_name},    {"ver", option_flag::app_version},
    {"hstid", option_flag::host_id},   {"lcid", option_flag::client_id},  {"os", option_flag::os_name},
};
constexpr header_option kTextOptionsAfterBitness[] = {
    {"osver", option_flag::os_version}, {"usrid", option_flag::user_id}, {"lid", option_flag::token},
};

// Returns nullopt when the option has no value, so the key is left out rather than set to an empty
// text.
std::optional<json> text_option(option_flag flag) {
    std::string value;
    if (!vorlat_option_flags::Instance().get_flag_value(flag, value)) {
        return std::nullopt;
    }
    return json(value);
}

std::optional<json> bitness_option() {
    unsigned int bits = 0;
    if (!vorlat_option_flags::Instance().get_flag_value(option_flag::os_bitness, bits)) {
        return std::nullopt;
    }
    // The bitness is stored as a number but sent as decimal text; for example, 64 becomes "64".
    return json(std::to_string(bits));
}

} // namespace batch_header_detail

json batch_header::generate_json(bool consent) {
    json kept = json::object();
    json discarded = json::object();
    const auto& config = client_config::client_config_doc<>::Instance();
    // An option with no value is skipped. Otherwise the key goes to kept if consent is true or the
    // configuration allows it unconsented.
    const auto place = [&](const char* key, const std::optional<json>& value) {
        if (!value) {
            return;
        }
        (consent || config.contains_unconsented_property(key) ? kept : discarded)[key] = *value;
    };
    for (const auto& option : batch_header_detail::kTextOptions) {
        place(option.key, batch_header_detail::text_option(option.flag));
    }
    place("osbit", batch_header_detail::bitness_option());
    for (const auto& option : batch_header_detail::kTextOptionsAfterBitness) {
        place(option.key, batch_header_detail::text_option(option.flag));
    }
    // The consent member itself passes through the same rule: with consent false and "consent" not
    // allowed by the configuration, the header has no consent key.
    place("consent", json(consent));
    place("sdkver", json(sdk_version::get_version()));
    return kept;
}

void batch_header::filter_json(json& header, const std::vector<std::string>& names) {
    // A header that is not an object is left untouched.
    if (!header.is_object()) {
        return;
    }
    for (const auto& name : names) {
        if (header.contains(name)) {
            // The value is blanked, not erased, so the key stays present; for example,
            // {"usrid":"u1"} with the names ["usrid","x"] becomes {"usrid":""}, and no "x" is
            // added.
            header[name] = "";
        }
    }
}

} // namespace kestr::vorlat::request

namespace kestr::vorlat::sdk_version {

std::string get_version() {
    // A function-local static, so the text is built once, on first call, with thread-safe
    // initialisation.
    static const std::string version = std::string("1") + "." + "3" + "." + "0";
    return version;
}

} // namespace kestr::vorlat::sdk_version
