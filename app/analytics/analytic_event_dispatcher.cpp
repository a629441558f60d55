/*
 * Turns the window's analytics calls into events for the vorlat_client singleton. The constructor
 * reads the client id (only for the kPanoraHost host); configure_vorlat then makes a new session
 * id, installs the log sinks and reads the service address. With no usable address nothing else is
 * set, the client is not started and every dispatch returns at once. Otherwise the client options
 * and the storage folder are set up before start(). Each dispatch_* method builds a JSON property
 * object, and dispatch adds the session id and a timestamp before handing the event on.
 */
#include "app/analytics/analytic_event_dispatcher.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "app/analytics/IsUserAdmin.h"
#include "app/logging/xLog.h"
#include "kestr/configuration/src/dfu/paths.h"
#include "kestr/util/src/crypto.h"
#include "kestr/util/src/platform.h"
#include "kestr/util/src/uuid.h"
#include "platform/defaults/SettingsFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/folders/UserFolders.h"
#include "vorlat/encryption/vorlat_encryption_password.h"
#include "vorlat/util/json_text.h"
#include "vorlat/util/time.h"
#include "vorlat/vorlat_client.h"
#include "vorlat/vorlat_logging.h"

namespace {

using kestr::vorlat::option_flag;
using kestr::vorlat::status_flag;
using kestr::vorlat::vorlat_client;
using nlohmann::json;

constexpr const char* kTag = "Untagged";
constexpr const char* kBaseUrlKey = "AnalyticsBaseURL";
constexpr const char* kRegistryFile = "Kestrane/kaclient/registry.json";
constexpr const char* kClientIdKey = "ClientId";
constexpr const char* kPanoraHost = "panora";
constexpr const char* kOstraLightHost = "ostral";
constexpr const char* kOstraDarkHost = "ostrad";
constexpr const char* kPanoraPlusTrigger = "panora_plus";
constexpr const char* kStandaloneTrigger = "standalone";
// The store is the user's own.
constexpr unsigned short kStorageFolderMode = 0700;

// Parsed afresh by vorlat_default_client_configuration and sent re-dumped. An edit must keep the
// JSON valid, or the parse throws out of set_client_options during construction.
constexpr const char* kDefaultClientConfiguration =
    R"({"maxBatchSizeKB":1024,"minDurationMin":10,"targetDurationMin":480,"enabled":true,"unconsented":{)"
    R"("events":[{"cat":"app","id":"install"},{"cat":"app","id":"uninstall"},{"cat":"app","id":"update"},)"
    R"({"cat":"app","id":"analytics"},{"cat":"app","id":"subscribe"},{"cat":"app","id":"run"},)"
    R"({"cat":"rating","id":"new-user-prompt"},{"cat":"device","id":"deviceonconnect"}],)"
    R"("properties":["bid","ord","typ","cat","id","iver","sdkver","grp","app","ver","hstid","os","osver",)"
    R"("osbit","sts","its","ts","cts","dursec","bundle","evts","consent","optin","pid","extid","role","trigger"]}})";

// Plain HTTP only to this machine, for tests; the host must end where the address part ends.
bool is_loopback_http(const std::string& url) {
    const std::string scheme = "http://";
    if (!url.starts_with(scheme)) {
        return false;
    }
    const std::string rest = url.substr(scheme.size());
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string host = authority.substr(0, authority.find(':'));
    const std::string port = authority.size() > host.size() ? authority.substr(host.size() + 1) : "";
    if (port.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return host == "127.0.0.1" || host == "localhost";
}

// The device properties that are sent only when set.
void add_device_ids(json& properties, const analytics::device_info& info) {
    // Zero stands for unset, so a device whose pid or serial is 0 sends neither value.
    if (info.pid != 0) {
        properties["pid"] = analytic_event_dispatcher::get_hex_string(info.pid);
    }
    if (info.serial != 0) {
        properties["serial"] = analytic_event_dispatcher::get_hex_string(info.serial);
    }
}

void add_unless_empty(json& properties, const char* name, const std::string& value) {
    if (!value.empty()) {
        properties[name] = value;
    }
}

} // namespace

// Static: shared by every dispatcher and replaced each time one is constructed, so events from an
// older dispatcher then carry the newest id too.
std::string analytic_event_dispatcher::m_session_id;

analytic_event_dispatcher::analytic_event_dispatcher(std::string app_version, bool consent, QString host,
                                                     bool immediate)
    : immediate(immediate), app_version(std::move(app_version)), consent(consent), host(std::move(host)) {
    // Any other host leaves client_id empty, and the empty id is still passed to the client.
    if (this->host == kPanoraHost) {
        client_id = get_ka_client_id();
    }
    configure_vorlat();
    // Calls start() only when configure_vorlat found an address; without one, the client's options
    // are never set.
    if (!base_url.empty()) {
        vorlat_client::Instance().start();
    }
}

std::string analytic_event_dispatcher::get_ka_client_id() {
    const boost::filesystem::path folder = platform::user_folder(platform::UserFolder::ApplicationSupport).string();
    // When the user folder is unknown, the path is the bare relative name, used only in the log
    // line before returning.
    const std::string path = folder.empty() ? std::string(kRegistryFile) : (folder / kRegistryFile).string();
    boost::system::error_code error;
    if (folder.empty() || !boost::filesystem::exists(path, error)) {
        DFU_TRACE(kTag, 0, "PANORA_REGISTRY_JSON_PATH: %s doesn't exist\n", path.c_str());
        return {};
    }
    std::string value;
    try {
        const std::optional<std::string> text = platform::read_json_file(path);
        if (!text) {
            throw std::runtime_error("the file cannot be read");
        }
        // at throws when ClientId is missing, and get throws when it is not a string. Like an
        // unreadable file, both end in an empty id.
        value = json::parse(*text).at(kClientIdKey).get<std::string>();
    } catch (const std::exception& failure) {
        DFU_TRACE(kTag, 0, "Could not read the KA ClientId from the file: %s (%s)\n", path.c_str(), failure.what());
        return {};
    }
    DFU_TRACE(kTag, 2, "KA ClientId read with value: %s from the file: %s\n", value.c_str(), path.c_str());
    return value;
}

void analytic_event_dispatcher::configure_vorlat() {
    m_session_id = kestr::util::uuid::generate_random_uuid_string();
    install_log_sinks();
    base_url = read_base_url();
    if (base_url.empty()) {
        DFU_TRACE(kTag, 2, "No analytics service address is set (%s): analytics is off.\n", kBaseUrlKey);
        return;
    }
    set_client_options();
    // The root is given to the client before the folder is made again; with immediate set, the old
    // store is removed first.
    const boost::filesystem::path store = kestr::configuration::paths::vorlat_storage_directory();
    vorlat_client::Instance().set_option_flag(option_flag::storage_root_folder, store.string());
    configure_vorlat_storage_folder(store, immediate);
}

void analytic_event_dispatcher::install_log_sinks() {
    using kestr::vorlat::vorlat_logging;
    vorlat_logging::set_log_debug(&analytic_event_dispatcher::on_vorlat_log_debug);
    vorlat_logging::set_log_error(&analytic_event_dispatcher::on_vorlat_log_error);
    vorlat_logging::set_log_info(&analytic_event_dispatcher::on_vorlat_log_info);
    vorlat_logging::set_log_warning(&analytic_event_dispatcher::on_vorlat_log_warning);
}

std::string analytic_event_dispatcher::read_base_url() {
    const std::string url = platform::UserDefaults::standard().read_string(kBaseUrlKey).value_or("");
    if (url.empty() || url.starts_with("https://") || is_loopback_http(url)) {
        return url;
    }
    DFU_TRACE(kTag, 0, "The analytics service address is not an https address and is ignored: %s\n", url.c_str());
    return {};
}

void analytic_event_dispatcher::set_client_options() {
    auto& client = vorlat_client::Instance();
    {
        // The block ends the password object's life right after its text is handed to the client.
        kestr::vorlat::encryption::vorlat_encryption_password password(true);
        const thekogans::util::SecureBuffer buffer = password.retrieve_password();
        std::string text(reinterpret_cast<const char*>(buffer.GetReadPtr()), buffer.GetDataAvailableForReading());
        // The client takes the text and leaves it wiped; the buffer wipes itself.
        client.set_option_flag(option_flag::encryption_password, std::move(text));
    }
    client.set_option_flag(option_flag::client_config, vorlat_default_client_configuration().dump());
    client.set_option_flag(option_flag::group, "rqt");
    client.set_option_flag(option_flag::app_name, "dfu");
    client.set_option_flag(option_flag::app_version, app_version);
    // The user id is a SHA-256 digest of the user name, not the name itself.
    client.set_option_flag(option_flag::user_id, kestr::util::crypto::sha256(kestr::util::platform::username()));
    client.set_option_flag(option_flag::os_bitness, static_cast<unsigned short>(kestr::util::platform::bitness()));
    client.set_option_flag(option_flag::os_name, kestr::util::platform::shortname());
    client.set_option_flag(option_flag::os_version, kestr::util::platform::version());
    client.set_option_flag(option_flag::client_id, client_id);
    client.set_option_flag(option_flag::consent, consent);
    client.set_option_flag(option_flag::base_url, base_url);
    client.set_option_flag(option_flag::flush_on_exit, true);
    // Immediate mode: one event per request and a one-minute submission interval, on top of the
    // purged store.
    if (immediate) {
        client.set_status_flag(status_flag::maximum_events_per_request, 1);
        client.set_status_flag(status_flag::submission_interval_minutes, 1);
    }
}

nlohmann::ordered_json analytic_event_dispatcher::vorlat_default_client_configuration() {
    return nlohmann::ordered_json::parse(kDefaultClientConfiguration);
}

void analytic_event_dispatcher::configure_vorlat_storage_folder(const boost::filesystem::path& path, bool purge) {
    boost::system::error_code error;
    if (purge && boost::filesystem::exists(path, error)) {
        // remove_all returns the count removed, and zero after exists() succeeded is treated as
        // failure. A failed purge is only logged, and the folder is still made.
        if (boost::filesystem::remove_all(path, error) == 0 || error) {
            DFU_TRACE(kTag, 0,
                      "Could not purge the existing storage folder for Vorlat Client. Boost error message: %s.\n",
                      error.message().c_str());
        }
    }
    // Made private with its missing parents: the store lies in the user's own data folder.
    if (!platform::create_folders(path.string())) {
        DFU_TRACE(kTag, 0, "Could not create storage folder for Vorlat Client. Boost error message: %s.\n",
                  std::strerror(errno));
    }
    // change_mode returns an errno value, zero on success; a failure is only logged.
    if (const int errno_value = kestr::util::platform::change_mode(path, kStorageFolderMode); errno_value != 0) {
        DFU_TRACE(kTag, 0,
                  "Could not change permissions for storage folder. Std user experience will be broken! Errno is "
                  "%d.\n",
                  errno_value);
    }
}

void analytic_event_dispatcher::dispatch(const std::string& category, const std::string& id,
                                         const json& properties) {
    if (base_url.empty()) {
        return;
    }
    // The copy keeps the caller's object unchanged; a sessid_ui key in it would be overwritten.
    json sent = properties;
    sent["sessid_ui"] = m_session_id;
    kestr::vorlat::vorlat_event event;
    event.type = kestr::vorlat::vorlat_event::event_type::analytic;
    event.category = category;
    event.id = id;
    event.timestamp = kestr::vorlat::util::time::get_iso_current_timestamp();
    event.properties = kestr::vorlat::util::compact_dump(sent);
    event.urgent = false;
    try {
        vorlat_client::Instance().add_analytic_event(std::move(event));
    } catch (const thekogans::util::SingletonClosed&) {
        DFU_TRACE(kTag, 1, "Analytics has been shut down: the event %s/%s is not stored.\n", category.c_str(),
                  id.c_str());
    }
}

void analytic_event_dispatcher::dispatch_app_run_event() {
    // role is worked out from the group database on every run event.
    dispatch(analytics::category::app, analytics::event_id::run,
             {{"role", IsUserAdmin() ? "Administrator" : "StandardUser"}, {"trigger", run_trigger()}});
}

// An empty host gives "standalone" and either Ostra host gives "panora_plus". Any other host,
// kPanoraHost included, is sent as its own name.
std::string analytic_event_dispatcher::run_trigger() const {
    if (host.isEmpty()) {
        return kStandaloneTrigger;
    }
    if (host == kOstraLightHost || host == kOstraDarkHost) {
        return kPanoraPlusTrigger;
    }
    return host.toStdString();
}

void analytic_event_dispatcher::dispatch_page_enter_event(const std::string& page_name,
                                                          const analytics::device_info& info) {
    json properties{{"pgname", page_name}};
    add_device_ids(properties, info);
    dispatch(analytics::category::ui, analytics::event_id::page_enter, properties);
}

void analytic_event_dispatcher::dispatch_click_event(const std::string& page_name, const std::string& element_id,
                                                     const std::string& element_name,
                                                     const analytics::device_info& info) {
    json properties{
        {"pgname", page_name}, {"elemid", element_id}, {"elemname", element_name}, {"typinter", "mouse click"}};
    add_device_ids(properties, info);
    dispatch(analytics::category::ui, analytics::event_id::click, properties);
}

void analytic_event_dispatcher::dispatch_window_event(const std::string& action, const QRect& geometry,
                                                      const std::string& page_name) {
    // QRect's right() and bottom() are inclusive, hence the +1: left 100 and right 899 give wdth
    // 800.
    dispatch(analytics::category::ui, analytics::event_id::window,
             {{"wndaction", action},
              {"appx", geometry.left()},
              {"appy", geometry.top()},
              {"wdth", geometry.right() - geometry.left() + 1},
              {"hght", geometry.bottom() - geometry.top() + 1},
              {"pgname", page_name}});
}

void analytic_event_dispatcher::dispatch_dfu_event(const std::string& event_id, const std::string& entity,
                                                   const analytics::device_info& info) {
    json properties{{"fw_type", entity}};
    add_device_ids(properties, info);
    add_unless_empty(properties, "from_ver", info.from_version);
    add_unless_empty(properties, "to_ver", info.to_version);
    add_unless_empty(properties, "err", info.error_text);
    // conntype is always sent, even when empty; the versions and the error text are sent only when
    // set.
    properties["conntype"] = info.connection_type;
    dispatch(analytics::category::device, event_id, properties);
}

void analytic_event_dispatcher::dispatch_device_enumeration_event(const std::vector<std::uint32_t>& supported,
                                                                  const std::vector<std::uint32_t>& update_required,
                                                                  const std::vector<std::uint32_t>& update_unknown,
                                                                  const std::vector<std::uint32_t>& in_bootloader) {
    // The check comes before counting, so iteration advances only for events that are sent.
    if (base_url.empty()) {
        return;
    }
    ++enumeration_count;
    dispatch(analytics::category::device, analytics::event_id::device_enumeration,
             {{"supported", get_hex_strings(supported)},
              {"update_required", get_hex_strings(update_required)},
              {"update_unknown", get_hex_strings(update_unknown)},
              {"in_bootloader", get_hex_strings(in_bootloader)},
              {"iteration", enumeration_count}});
}

std::string analytic_event_dispatcher::get_hex_string(std::uint32_t value) {
    char text[9];
    // Lowercase hex without prefix or padding; 9 chars fit eight digits and the NUL. For example,
    // 0xC52B gives "c52b".
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Keeps the input order; an empty vector becomes an empty JSON array.
std::vector<std::string> analytic_event_dispatcher::get_hex_strings(const std::vector<std::uint32_t>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (std::uint32_t value : values) {
        texts.push_back(get_hex_string(value));
    }
    return texts;
}

// The vorlat log levels map onto the trace levels used elsewhere in this file: error 0, warning 1,
// info 2, debug 3.
void analytic_event_dispatcher::on_vorlat_log_debug(const std::string& message) {
    DFU_TRACE(kTag, 3, "%s", message.c_str());
}

void analytic_event_dispatcher::on_vorlat_log_error(const std::string& message) {
    DFU_TRACE(kTag, 0, "%s", message.c_str());
}

void analytic_event_dispatcher::on_vorlat_log_info(const std::string& message) {
    DFU_TRACE(kTag, 2, "%s", message.c_str());
}

void analytic_event_dispatcher::on_vorlat_log_warning(const std::string& message) {
    DFU_TRACE(kTag, 1, "%s", message.c_str());
}
