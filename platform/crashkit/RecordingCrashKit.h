#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/crashkit/CrashKit.h"

namespace platform {

// Test back end of the crash kit: keeps one line per call, "<call>" or "<call> <argument>", with
// values written as JSON. It accepts every call whether started or not, so that a test sees what
// the wrapper hands over and when.
class RecordingCrashKit : public CrashKit {
public:
    void options_set_dsn(CrashKitOptions& options, const std::string& dsn) override;
    void options_set_database_path(CrashKitOptions& options, const std::string& path) override;
    void options_set_handler_path(CrashKitOptions& options, const std::string& path) override;
    void options_set_debug(CrashKitOptions& options, int debug) override;
    void options_set_environment(CrashKitOptions& options, const std::string& environment) override;
    void options_set_release(CrashKitOptions& options, const std::string& release) override;

    int init(CrashKitOptions options) override;
    void shutdown() override;
    void set_user(CrashValue user) override;
    void set_context(const std::string& key, CrashValue context) override;
    void add_breadcrumb(CrashValue breadcrumb) override;
    void event_value_add_stacktrace(CrashValue& event) override;
    void capture_event(CrashValue event) override;

    std::vector<std::string> calls() const;
    // The calls whose name is the given one, with the name and its blank removed.
    std::vector<std::string> arguments_of(const std::string& call) const;
    // The options of the last init.
    CrashKitOptions started_options() const;
    void clear();

private:
    void record(const std::string& call, const std::string& argument = {});

    mutable std::mutex m_mutex; // guards both members
    std::vector<std::string> m_calls;
    CrashKitOptions m_started;
};

} // namespace platform
