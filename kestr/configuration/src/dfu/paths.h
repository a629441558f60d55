/*
 * Declares, as free functions in one namespace, the product's names and identifiers, its
 * installation folders, per-user storage files and application data files, plus template
 * formatting and a dump of all values. Some return std::string and others boost::filesystem::path,
 * so a caller that joins more parts with / must convert the string ones first. The crash reporter
 * depends on the empty-path rule: it tests current_user_storage_directory() for emptiness before
 * building its database folder under it, and it passes crashpad_handler_path() to the crash kit as
 * a string.
 */
#pragma once

#include <boost/filesystem/path.hpp>
#include <map>
#include <string>
#include <vector>

// The product's folders, file names, process names and identifiers, computed afresh on every call.
// A function whose base folder is unknown returns an empty path: callers treat it as "no folder" and
// create nothing.
namespace kestr::configuration::paths {

using path = boost::filesystem::path;

// These globals are defined in a single translation unit, and the language fixes no initialization
// order across translation units, so static initializers elsewhere should not read them.
extern const std::string backend_tag;
extern const std::string frontend_tag;
extern const std::string updater_tag;

// Names and identifiers.
std::string app_name();
std::string frontend_process_name_base();
std::string logging_product();
std::string backend_process_name_base();
std::string backend_instance_lock_name();
std::string frontend_main_window_name();
std::string backend_process_name();
std::string frontend_executable_name();
std::string updater_process_name();
std::string analytics_client_process_name();
std::string crashpad_handler_process_name();
std::string analytics_register();
std::string settings_file_name();
std::string device_ownership_folder();
std::string product_bundle_prefix();
std::string secure_storage_service();
std::string secure_storage_label();
std::string secure_storage_access_group();
std::string updater_public_key();

// Base and installation folders.
std::string local_storage_directory();
// Returns a path, while local_storage_directory above returns a string; the sentry database folder
// is built under this one.
path current_user_storage_directory();
path root_storage_directory();
std::string application_folder();
std::string frontend_directory();
path frontend_application_path();
path frontend_executable_path();
path backend_directory();
path updater_directory();
std::string current_installation_directory();
// Each returns a list of candidate folders rather than one, so callers must handle several results
// or none.
std::vector<path> admin_installation_paths();
std::vector<path> standard_installation_paths();
path Grevan_user_directory();
path kernel_extensions_folder();
path analytics_client_path();
path crashpad_handler_path();
path analytics_register_path();
path vorlat_storage_directory();
path master_settings_file();

// Per-user storage.
path settings_file();
path icon_cache_folder();
path devio_cache_folder();
path integrations_folder();
path integrations_config_folder();
path scripts_folder();
path updater_storage_directory();
path updater_storage_downloads_directory();
path pipeline_update_current_file();
path pipeline_update_next_file();
path pipeline_configuration_file();
path pipeline_installation_file();
path pipeline_periodic_file();

// Application data.
path application_data_folder();
path application_database_file();
path dynamic_card_templates();
path cardtypes_for_slot_database_file();
path supported_devices_file();
path equalizer_presets_file();
path pro_equalizer_presets_file();
path camera_presets_file();
path video_filters_file();
path tessel_voice_presets_file();
path lighting_effect_folder();
path lighting_effect_prefabs_file();
path lighting_effect_presets_file();
path lighting_screen_regions_file();
path backend_strings_folder();
path defaults_control_database_file();
path defaults_slot_database_file();
path card_presets_file();
path adapter_card_presets_file();
path availability_slot_database_file();
path availability_control_database_file();
path recommendations_slot_database_file();
path recommendations_control_database_file();
path recommendations_database_file();

// Templates and diagnostics.
std::string format_template(const std::string& text, const std::string& key, const std::string& value);
std::string format_template(const std::string& text, const std::map<std::string, std::string>& dictionary);
std::string format_config_template(const std::string& text);
std::map<std::string, std::string> configuration_dictionary();
// Takes and returns nothing, so anything it produces is a side effect, and each value it reports
// is computed afresh like every call here.
void dump_all();

} // namespace kestr::configuration::paths
