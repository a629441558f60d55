/*
 * Supplies fixed process, bundle and storage names, plus file locations built from platform base
 * folders queried through util::platform and from the running executable's folder. Most path
 * functions chain through under from one of these bases. An empty base therefore yields an empty
 * path for every path built on it. Config text can have its three root tags replaced by the
 * frontend, backend and updater folders, and a few paths can be logged together with whether they
 * exist.
 */
#include "kestr/configuration/src/dfu/paths.h"

#include <boost/filesystem/operations.hpp>

#include "kestr/util/src/platform.h"
#include "kestr/util/src/process.h"
#include "platform/logger/LoggerMgr.h"

namespace kestr::configuration::paths {

// Placeholders that configuration_dictionary maps to folder paths.
const std::string backend_tag = "{backend_root}";
const std::string frontend_tag = "{frontend_root}";
const std::string updater_tag = "{updater_root}";

namespace {

constexpr const char* kProductName = "Quillmere";
constexpr const char* kAgentProcess = "velkor_agent";
constexpr const char* kAgentBundle = "velkor_agent.app";
constexpr const char* kApplicationBundle = "Quillmere.app";
constexpr const char* kUpdaterBundle = "Quillmere Updater.app";
constexpr const char* kMakerStorageFolder = "Kestr";
constexpr const char* kMakerSupportFolder = "Kestrane.localized";
constexpr const char* kMakerProductFolder = "Kestrane Quillmere";
constexpr const char* kSharedFolder = "Shared";
constexpr const char* kSharedAnalyticsFolder = ".kestrshrd";
// The signer's code-signing team identifier heads the Keychain access group.
constexpr const char* kTeamIdentifier = "KESTRANE01";
constexpr const char* kLogSubsystem = "kestr_configuration";
// Column width that names are padded to in dump_all output.
constexpr int kDumpNameWidth = 25;

// The search-path kinds and domains of the base folders.
constexpr unsigned long kApplicationSupport = 14, kApplications = 1, kUsers = 7, kLibrary = 5;
constexpr unsigned long kUserDomain = 1, kLocalDomain = 2;

// Joins the components to the base; a base that is unknown gives no path at all, never one relative
// to the working folder.
template <typename... Components>
path under(const path& base, const Components&... components) {
    if (base.empty()) {
        return {};
    }
    path result = base;
    ((result /= components), ...);
    return result;
}

// The base folders are queried again on every call; nothing is cached.
path user_support_folder() {
    return util::platform::query_directory(kApplicationSupport, kUserDomain);
}
path local_support_folder() {
    return util::platform::query_directory(kApplicationSupport, kLocalDomain);
}
path applications_folder() {
    return util::platform::query_directory(kApplications, kLocalDomain);
}
path users_folder() {
    return util::platform::query_directory(kUsers, kLocalDomain);
}
path local_library_folder() {
    return util::platform::query_directory(kLibrary, kLocalDomain);
}

void dump_helper(const std::string& name, const path& file) {
    boost::system::error_code error;
    // The error-code overload does not throw, so a file that cannot be checked is reported as NOT
    // FOUND.
    const char* status = boost::filesystem::exists(file, error) && !error ? "(exists)" : "(NOT FOUND)";
    UTIL_LOG(kLogSubsystem, thekogans::util::LoggerMgr::Info, "%s: %s %s\n", name.c_str(), file.c_str(),
             status);
}

std::string padded(std::string name) {
    // Only pads, never shortens. Example: "supported_devices_file" has 22 characters and gains 3
    // spaces, while a 25-character name is unchanged.
    name.resize(std::max<std::size_t>(name.size(), kDumpNameWidth), ' ');
    return name;
}

} // namespace

std::string app_name() {
    return kProductName;
}
std::string frontend_process_name_base() {
    return kProductName;
}
std::string logging_product() {
    return kProductName;
}
std::string backend_process_name_base() {
    // The instance lock name adds a further suffix to this base.
    return std::string(kProductName) + "_agent";
}
std::string backend_instance_lock_name() {
    return backend_process_name_base() + "_instance_lock";
}
std::string frontend_main_window_name() {
    return std::string(kProductName) + "MainWindow";
}
std::string backend_process_name() {
    return kAgentProcess;
}
std::string frontend_executable_name() {
    return kApplicationBundle;
}
std::string updater_process_name() {
    return "Quillmere Updater";
}
std::string analytics_client_process_name() {
    return "kestr_analytics_client";
}
std::string crashpad_handler_process_name() {
    return "kestr_crashpad_handler";
}
std::string analytics_register() {
    return "registry.json";
}
std::string settings_file_name() {
    return "settings.json";
}
std::string device_ownership_folder() {
    return "SharedSupport";
}
std::string product_bundle_prefix() {
    return "com.kestr.Quillmere.";
}
std::string secure_storage_service() {
    return "Quillmere Software";
}
std::string secure_storage_label() {
    return "com.kestr.Quillmere.cp-dev-mgr";
}
std::string secure_storage_access_group() {
    return std::string(kTeamIdentifier) + ".com.kestr.Quillmere.shared_items";
}
std::string updater_public_key() {
    return {};
}

// These string forms skip under, so an empty base comes back as an empty string.
std::string local_storage_directory() {
    return user_support_folder().string();
}
path current_user_storage_directory() {
    return under(user_support_folder(), kMakerStorageFolder, kProductName);
}
path root_storage_directory() {
    return under(local_support_folder(), kMakerStorageFolder, kProductName);
}
std::string application_folder() {
    return applications_folder().string();
}
std::string frontend_directory() {
    return applications_folder().string();
}
path frontend_application_path() {
    return under(applications_folder(), kApplicationBundle);
}
path frontend_executable_path() {
    // The executable inside the application bundle, at Contents/MacOS/ followed by the product
    // name.
    return under(frontend_application_path(), "Contents", "MacOS", kProductName);
}
path backend_directory() {
    // The backend agent's bundle sits inside the maker's folders under the local support folder.
    return under(local_support_folder(), kMakerSupportFolder, kMakerProductFolder, kAgentBundle, "Contents",
                 "MacOS");
}
path updater_directory() {
    // The updater bundle is nested inside the application bundle's Resources folder.
    return under(applications_folder(), kApplicationBundle, "Contents", "Resources", kUpdaterBundle, "MacOS");
}
// The running executable's folder stands in for the application bundle.
std::string current_installation_directory() {
    // Example: an executable directory of X/Contents/MacOS gives X/Contents.
    return util::process::executable_directory().parent_path().string();
}
std::vector<path> admin_installation_paths() {
    return {applications_folder()};
}
std::vector<path> standard_installation_paths() {
    return {user_support_folder()};
}
path Grevan_user_directory() {
    return under(user_support_folder(), "Kestrane", "Productivity");
}
path kernel_extensions_folder() {
    return under(local_library_folder(), "Extensions");
}
path analytics_client_path() {
    return under(util::process::executable_directory(), analytics_client_process_name());
}
path crashpad_handler_path() {
    return under(util::process::executable_directory(), crashpad_handler_process_name());
}
path analytics_register_path() {
    // Sits in the Shared folder under the users folder rather than in any one user's folders.
    return under(users_folder(), kSharedFolder, kSharedAnalyticsFolder, analytics_register());
}
path vorlat_storage_directory() {
    return under(users_folder(), kSharedFolder, kSharedAnalyticsFolder, kProductName, "analytics");
}
path master_settings_file() {
    // The master settings live in machine-wide storage, while settings_file below is per user.
    return under(root_storage_directory(), settings_file_name());
}

path settings_file() {
    return under(current_user_storage_directory(), settings_file_name());
}
path icon_cache_folder() {
    return under(current_user_storage_directory(), "icon_cache");
}
path devio_cache_folder() {
    return under(current_user_storage_directory(), "devio_cache");
}
path integrations_folder() {
    return under(current_user_storage_directory(), "integrations");
}
path integrations_config_folder() {
    return under(current_user_storage_directory(), "integrations_config");
}
path scripts_folder() {
    return under(current_user_storage_directory(), "scripts");
}
path updater_storage_directory() {
    // The updater's files all sit in this folder inside the current user's storage.
    return under(current_user_storage_directory(), "updates");
}
path updater_storage_downloads_directory() {
    return under(updater_storage_directory(), "downloads");
}
path pipeline_update_current_file() {
    return under(updater_storage_directory(), "current.json");
}
path pipeline_update_next_file() {
    return under(updater_storage_directory(), "next.json");
}
path pipeline_configuration_file() {
    return under(updater_storage_directory(), "pipeline.json");
}
path pipeline_installation_file() {
    return under(updater_storage_directory(), "installation.json");
}
path pipeline_periodic_file() {
    return under(updater_storage_directory(), "periodic_check.json");
}

path application_data_folder() {
    // The ".." stays in the path text unresolved. On disk it leads from MacOS up to the bundle's
    // Contents folder.
    return under(backend_directory(), "..", "Resources", "data");
}
path application_database_file() {
    return under(application_data_folder(), "applications.json");
}
path dynamic_card_templates() {
    return under(application_data_folder(), "dynamic_card_templates.json");
}
path cardtypes_for_slot_database_file() {
    return under(application_data_folder(), "cardtypes_for_slot.json");
}
path supported_devices_file() {
    return under(application_data_folder(), "devices.json");
}
path equalizer_presets_file() {
    return under(application_data_folder(), "eq_presets.json");
}
path pro_equalizer_presets_file() {
    return {};
}
path camera_presets_file() {
    return under(application_data_folder(), "camera_presets.json");
}
path video_filters_file() {
    return under(application_data_folder(), "video_filters.json");
}
path tessel_voice_presets_file() {
    return {};
}
path lighting_effect_folder() {
    return under(application_data_folder(), "lighting", "effects");
}
path lighting_effect_prefabs_file() {
    return under(application_data_folder(), "lighting", "effect_prefabs.json");
}
path lighting_effect_presets_file() {
    return under(application_data_folder(), "lighting", "effect_presets.json");
}
path lighting_screen_regions_file() {
    return under(application_data_folder(), "lighting", "screen_regions.json");
}
path backend_strings_folder() {
    return under(application_data_folder(), "strings");
}
path defaults_control_database_file() {
    return under(application_data_folder(), "defaults", "defaults_control_osx.json");
}
path defaults_slot_database_file() {
    return under(application_data_folder(), "defaults", "defaults_slot_osx.json");
}
path card_presets_file() {
    return under(application_data_folder(), "card_presets_osx.json");
}
path adapter_card_presets_file() {
    return under(application_data_folder(), "adapter_card_presets_osx.json");
}
path availability_slot_database_file() {
    return under(application_data_folder(), "rap", "available_card_tags_slot.json");
}
path availability_control_database_file() {
    return under(application_data_folder(), "rap", "available_card_tags_control.json");
}
path recommendations_slot_database_file() {
    return under(application_data_folder(), "rap", "recommendations_slot_osx.json");
}
path recommendations_control_database_file() {
    return under(application_data_folder(), "rap", "recommendations_control_osx.json");
}
path recommendations_database_file() {
    return under(application_data_folder(), "recommendations", "recommendations_osx.json");
}

std::string format_template(const std::string& text, const std::string& key, const std::string& value) {
    // An empty key would match at every position and never end the loop, so the text is returned
    // unchanged.
    if (key.empty()) {
        return text;
    }
    std::string result = text;
    // Example: text "{a}{a}", key "{a}", value "x{a}". The first replace gives "x{a}{a}", the next
    // search starts at 4 and gives "x{a}x{a}", and the search from 8 ends the loop.
    if (value.find(key) != std::string::npos) {
        // Searching from the start again would find the key inside every replacement and never end:
        // replace left to right in one pass instead.
        for (auto at = result.find(key); at != std::string::npos; at = result.find(key, at + value.size())) {
            result.replace(at, key.size(), value);
        }
        return result;
    }
    // The value cannot contain the key, so searching from the start each time is enough. Example:
    // "{a}-{a}" with "1" gives "1-1".
    for (auto at = result.find(key); at != std::string::npos; at = result.find(key)) {
        result.replace(at, key.size(), value);
    }
    return result;
}

std::string format_template(const std::string& text, const std::map<std::string, std::string>& dictionary) {
    std::string result = text;
    // std::map visits the keys in sorted order, and each replacement works on the previous one's
    // output. A value that contains a later key is therefore replaced again.
    for (const auto& [key, value] : dictionary) {
        result = format_template(result, key, value);
    }
    return result;
}

std::string format_config_template(const std::string& text) {
    return format_template(text, configuration_dictionary());
}

std::map<std::string, std::string> configuration_dictionary() {
    // Values are rebuilt on every call. An unknown base gives an empty string, so that tag is
    // simply removed from the text.
    return {{frontend_tag, frontend_directory()},
            {backend_tag, backend_directory().string()},
            {updater_tag, updater_directory().string()}};
}

void dump_all() {
    // Logs three paths at Info level, each with its existence status.
    dump_helper(padded("updater_storage_directory"), updater_storage_directory());
    dump_helper(padded("application_database_file"), application_database_file());
    dump_helper(padded("supported_devices_file"), supported_devices_file());
}

} // namespace kestr::configuration::paths
