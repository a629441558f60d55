#pragma once

#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

#include "app/analytics/analytics.h"

// What the window tells analytics. The window holds the dispatcher through this face, so its tests
// can record the calls.
class IAnalyticEventDispatcher {
public:
    virtual ~IAnalyticEventDispatcher() = default;

    virtual void dispatch_app_run_event() = 0;
    virtual void dispatch_page_enter_event(const std::string& page_name, const analytics::device_info& info) = 0;
    virtual void dispatch_click_event(const std::string& page_name, const std::string& element_id,
                                      const std::string& element_name, const analytics::device_info& info) = 0;
    // `action` is one of analytics::window_action.
    virtual void dispatch_window_event(const std::string& action, const QRect& geometry,
                                       const std::string& page_name) = 0;
    // `event_id` is one of the four dfu_* ids, `entity` one of analytics::dfu_entity.
    virtual void dispatch_dfu_event(const std::string& event_id, const std::string& entity,
                                    const analytics::device_info& info) = 0;
    virtual void dispatch_device_enumeration_event(const std::vector<std::uint32_t>& supported,
                                                   const std::vector<std::uint32_t>& update_required,
                                                   const std::vector<std::uint32_t>& update_unknown,
                                                   const std::vector<std::uint32_t>& in_bootloader) = 0;
};
