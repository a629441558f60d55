#pragma once

// The analytics library's numbered settings. Numbers that are not listed are not used.
namespace kestr::vorlat {

// What the application tells the library.
enum class option_flag : int {
    app_name = 0,
    app_version = 1,
    group = 3,
    consent = 4,
    client_config = 5,
    request_delay_ms = 6,
    flush_on_exit = 8,
    host_id = 9,
    client_id = 11,
    token = 12,
    os_bitness = 16,
    os_name = 17,
    os_version = 18,
    pending_batch_name = 20,
    base_url = 22,
    storage_sub_folder = 23,
    storage_root_folder = 24,
    encryption_password = 25,
    user_id = 26,
    user_agent = 27,
};

// Values that steer batching; changes are announced.
enum class status_flag : int {
    maximum_request_size_bytes = 0,
    submission_interval_minutes = 1,
    maximum_events_per_request = 2,
    json_indent = 3,
};

// Values the library writes about its own state.
enum class telemetry_flag : int {
    active_event_count = 0,
    last_reset_time = 1,
    next_submission_time = 2,
    last_removed_batch = 3,
};

} // namespace kestr::vorlat
