#pragma once

#include <QString>
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/analytics/IAnalyticEventDispatcher.h"

// The application's front to the analytics library: configures and starts the process-wide client,
// and turns the window's happenings into events. Without a usable "AnalyticsBaseURL" user default
// analytics is off: the client is not started and every dispatch returns at once.
class analytic_event_dispatcher : public IAnalyticEventDispatcher {
public:
    analytic_event_dispatcher(std::string app_version, bool consent, QString host, bool immediate);

    std::string get_ka_client_id();
    void configure_vorlat();
    // Its members keep their order when it is written out.
    static nlohmann::ordered_json vorlat_default_client_configuration();
    void configure_vorlat_storage_folder(const boost::filesystem::path& path, bool purge);

    // Properties are sent as given, with "sessid_ui" set to this session's id.
    void dispatch(const std::string& category, const std::string& id, const nlohmann::json& properties);

    void dispatch_app_run_event() override;
    void dispatch_page_enter_event(const std::string& page_name, const analytics::device_info& info) override;
    void dispatch_click_event(const std::string& page_name, const std::string& element_id,
                              const std::string& element_name, const analytics::device_info& info) override;
    void dispatch_window_event(const std::string& action, const QRect& geometry,
                               const std::string& page_name) override;
    void dispatch_dfu_event(const std::string& event_id, const std::string& entity,
                            const analytics::device_info& info) override;
    void dispatch_device_enumeration_event(const std::vector<std::uint32_t>& supported,
                                           const std::vector<std::uint32_t>& update_required,
                                           const std::vector<std::uint32_t>& update_unknown,
                                           const std::vector<std::uint32_t>& in_bootloader) override;

    // 48879 gives "beef", 0 gives "0".
    static std::string get_hex_string(std::uint32_t value);
    static std::vector<std::string> get_hex_strings(const std::vector<std::uint32_t>& values);

    // The library's log sinks. They hold nothing of the dispatcher: the client, and its logging,
    // outlive the window that owns the dispatcher.
    static void on_vorlat_log_debug(const std::string& message);
    static void on_vorlat_log_error(const std::string& message);
    static void on_vorlat_log_info(const std::string& message);
    static void on_vorlat_log_warning(const std::string& message);

    // Drawn anew by every configure_vorlat; read-only afterwards.
    static std::string m_session_id;

private:
    static void install_log_sinks();
    // The usable address of the analytics service, or empty text when analytics is off.
    static std::string read_base_url();
    void set_client_options();
    std::string run_trigger() const;

    bool immediate;
    std::string app_version;
    bool consent;
    QString host;
    std::string client_id;
    std::uint32_t enumeration_count = 0; // GUI thread only
    std::string base_url;                // empty: analytics is off
};
