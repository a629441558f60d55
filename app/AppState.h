/*
 * Names the wizard's pages and gives each one the two strings it is known by outside the code. The
 * enum's numbers and the rows of the name table must stay in step. A page's value is its row in
 * the table, so a name is found by indexing with the state.
 */
#pragma once

#include <array>

// The wizard's pages. Values are fixed: they are logged and sent to analytics by name.
enum AppState : int {
    AppStateUnknown = 0,
    AppStateWelcome = 1,
    AppStateDetectingDevices = 2,
    AppStateUnplugReceivers = 3,
    AppStatePlugReceiver = 4,
    AppStateFindUpdateableKeyboard = 5,
    AppStateDevicesUpToDate = 6,
    AppStateKeyboardUpdateReady = 7,
    AppStateStartKeyboardUpdate = 8,
    AppStateTurnDeviceOnOff = 9,
    AppStateTurnDeviceOnOffWithTimeout = 10,
    AppStateLowBattery = 11,
    AppStateUpdatingKeyboard = 12,
    AppStateDeviceConnectionFailure = 13,
    AppStateReceiverConnectionFailure = 14,
    AppStateDfuControlTimeout = 15,
    AppStateSkipDeviceUpdateConfirmation = 16,
    AppStateFindUpdateableReceiver = 17,
    AppStateReceiverUpdateReady = 18,
    AppStateStartReceiverUpdate = 19,
    AppStateUpdatingReceiver = 20,
    // This is the highest value. The table below holds one row for each value from 0 up to this
    // one, so its size, 30, is this value plus one. A new state has to be appended here, given a
    // row at the end of the table, and counted in that size.
    AppStateDeviceUpdateSucceeded = 21,
    AppStateWaitingForBleBootload = 22,
    AppStateWaitingForDevioReceiverBootload = 23,
    AppStateCurrentDeviceUpdateSuccess = 24,
    AppStateNoOtherDevicesToUpdate = 25,
    AppStateNoDeviceFoundToUpdate = 26,
    AppStateNoDevice = 27,
    AppStateAppIsStarting = 28,
    AppStateEnableMacPermissions = 29,
};

// One row of the name table: two fixed strings that name the same page in the two places the page
// is reported.
struct AppStateNames {
    const char* display; // for logs and breadcrumbs
    const char* page;    // for analytics
};

// Row n belongs to the state numbered n, so rows must not be reordered. For example,
// AppStateLowBattery (11) reads row 11, {"Low Battery", "low_battery_pg"}. A row missing here
// would shift every later name onto the wrong state without any error.
inline constexpr std::array<AppStateNames, 30> kAppStateNames{{
    {"Unknown", "NA"},
    {"Welcome", "welcome_pg"},
    {"Detecting devices", "detecting_device_pg"},
    {"Unplug receivers", "unplug_receivers_pg"},
    {"Plug a receiver", "plug_receiver_pg"},
    {"Find updateable keyboard", "find_updateable_kb_pg"},
    {"Devices up to date", "devices_uptodate_pg"},
    {"Keyboard update ready", "kb_update_ready_pg"},
    {"Start Keyboard update", "start_kb_update_pg"},
    {"Turn device on and off", "turn_device_onoff_pg"},
    {"Turn device on and off with timeout", "turn_device_onoff_with_timeout_pg"},
    {"Low Battery", "low_battery_pg"},
    {"Updating keyboard", "updating_kb_pg"},
    {"Device connection failure", "device_conn_failure_pg"},
    {"Receiver connection failure", "receiver_conn_failure_pg"},
    {"DFU control timeout", "dfu_control_timeout_pg"},
    {"Skip device update confirmation", "skip_device_update_confirmation_pg"},
    {"Find updateable receiver", "find_updatable_receiver_pg"},
    {"Receiver update ready", "receiver_update_ready_pg"},
    {"Start receiver update", "start_receiver_update_pg"},
    {"Updating receiver", "updating_receiver_pg"},
    {"Device update succeeded", "device_update_succeeded_pg"},
    {"Waiting for BLE BootLoad", "waiting_for_ble_bootload_pg"},
    {"Waiting for Devio Receiver BootLoad", "waiting_for_devio_receiver_bootload_pg"},
    {"Current Device Update Success", "current_device_update_success"},
    {"No Other Devices To Update", "no_other_device_to_update_pg"},
    {"No Device Found To Update", "no_device_found_toupdate_pg"},
    {"No Device", "no_device_pg"},
    {"App is starting", "app_starting_pg"},
    {"Enable Mac permissions", "enable_mac_permissions_pg"},
}};
