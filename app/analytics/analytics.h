/*
 * Fixed names for the analytics categories, event ids, update entities and window actions, and the
 * description of the device that page, click and update events carry. Each name is a static inline
 * string, so every user shares one object.
 */
#pragma once

#include <cstdint>
#include <string>

// The names the application's analytics events are sent under, and the device an event is about.
namespace analytics {

// Category names, passed as the first argument of the dispatcher's dispatch.
struct category {
    static inline const std::string app = "app";
    static inline const std::string device = "device";
    static inline const std::string ui = "ui";
};

// Event ids, one for each kind of event the dispatcher sends; the update outcomes each have their
// own id.
struct event_id {
    static inline const std::string run = "run";
    static inline const std::string dfu_start = "fw_update_start";
    static inline const std::string dfu_retry = "fw_update_retry";
    static inline const std::string dfu_success = "fw_update_success";
    static inline const std::string dfu_error = "fw_update_error";
    static inline const std::string device_enumeration = "device_enumeration";
    static inline const std::string page_enter = "pg_enter";
    static inline const std::string click = "click";
    static inline const std::string window = "wnd";
};

// Values for the entity argument of dispatch_dfu_event.
struct dfu_entity {
    static inline const std::string main_app = "MainApp";
    static inline const std::string soft_device = "SoftDevice";
};

// Values for the action argument of dispatch_window_event.
struct window_action {
    static inline const std::string open = "open";
    static inline const std::string close = "close";
    static inline const std::string resize = "resize";
    static inline const std::string foreground = "foreground";
    static inline const std::string background = "background";
    static inline const std::string minimize = "minimize";
};

// The window's current device. A serial or product id of 0 means none and is not sent.
struct device_info {
    // error_text is not taken here and starts empty; the members are initialised in the order they
    // are declared, whatever the order of the list.
    device_info(std::uint32_t serial, std::uint32_t pid, std::string connection_type, std::string from_version,
                std::string to_version, bool in_bootloader)
        : in_bootloader(in_bootloader), serial(serial), pid(pid), connection_type(std::move(connection_type)),
          from_version(std::move(from_version)), to_version(std::move(to_version)) {}

    bool in_bootloader;
    std::uint32_t serial;
    std::uint32_t pid;
    std::string connection_type;
    std::string from_version;
    std::string to_version;
    std::string error_text;
};

} // namespace analytics
