#include "kestr/util/src/theme.h"

#include <mutex>

#include "platform/defaults/UserDefaults.h"

namespace kestr::util::theme {

namespace {
constexpr const char* kStyleKey = "AppleInterfaceStyle";
constexpr const char* kDarkStyle = "Dark";
} // namespace

std::string get_system_theme() {
    auto style = ::platform::UserDefaults::standard().read_string(kStyleKey);
    return style && *style == kDarkStyle ? "DARK_MODE" : "LIGHT_MODE";
}

class theme_observer::impl {
public:
    void set_callback(std::function<void(const std::string&)> callback) {
        std::lock_guard lock(m_mutex);
        m_callback = std::move(callback);
    }

private:
    std::mutex m_mutex; // guards m_callback
    std::function<void(const std::string&)> m_callback;
};

theme_observer::theme_observer() : m_impl(std::make_unique<impl>()) {}

theme_observer::~theme_observer() = default;

void theme_observer::listen_for_event(std::function<void(const std::string&)> callback) {
    m_impl->set_callback(std::move(callback));
}

} // namespace kestr::util::theme
