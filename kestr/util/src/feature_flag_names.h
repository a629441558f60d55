/*
 * Gives each feature flag a string constant, the key handed to the feature-flag registry's lookups
 * and definitions. Each constant is inline constexpr, so it is one object shared by every
 * translation unit that includes this header.
 */
#pragma once

namespace kestr::util::feature_flag_names {

inline constexpr const char* s_test_analytics_enabled = "test_analytics_enabled";
inline constexpr const char* s_device_enabled = "device_enabled.";
inline constexpr const char* s_logging_enabled = "logging_enabled";
inline constexpr const char* s_logging_to_file_enabled = "logging_to_file_enabled";
inline constexpr const char* s_devio_logging_enabled = "devio_logging_enabled";
inline constexpr const char* s_remember_account_enabled = "remember_account_enabled";
inline constexpr const char* s_show_all_applications = "show_all_applications";
inline constexpr const char* s_dfu_enabled = "dfu_enabled";
// The registry key is the text on the right. A lookup by this constant and a lookup by the literal
// "bootloader_dfu_enabled" therefore reach the same definition.
inline constexpr const char* s_forced_bootloader_dfu_enabled = "bootloader_dfu_enabled";
inline constexpr const char* s_websocket_debug_enabled = "websocket_debug_enabled";
inline constexpr const char* s_xdelta_enabled = "xdelta_enabled";
inline constexpr const char* s_one_hour_cache_enabled = "one_hour_cache_enabled";
inline constexpr const char* s_sentry_disabled = "sentry_disabled";
inline constexpr const char* s_devio_debug_enabled = "devio_debug_enabled";
inline constexpr const char* s_dx9_enforced = "dx9_enforced";
inline constexpr const char* s_divert_thumbwheel_enabled = "divert_thumbwheel_enabled";
inline constexpr const char* s_divert_scrollwheel_enabled = "divert_scrollwheel_enabled";
inline constexpr const char* s_test_gestures_provider_enabled = "test_gestures_provider_enabled";
inline constexpr const char* s_api_tester_enabled = "api_tester_enabled";
inline constexpr const char* s_crash_route_enabled = "crash_route_enabled";

} // namespace kestr::util::feature_flag_names
