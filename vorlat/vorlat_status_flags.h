#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/utilkit/Singleton.h"
#include "vorlat/vorlat_flags.h"

namespace kestr::vorlat {

// Values that steer batching. A changed value is announced to the flag's callbacks, synchronously on
// the thread that changed it and with no lock held; a callback that changes its own flag again is not
// called back on that thread.
class vorlat_status_flags : private vorlat_flags<status_flag>, public thekogans::util::Singleton<vorlat_status_flags> {
public:
    using status_change_callback = std::function<void(status_flag)>;

    vorlat_status_flags() : vorlat_flags<status_flag>({}, {}) {}

    using vorlat_flags<status_flag>::get_flag_value;
    using vorlat_flags<status_flag>::is_protected;

    // Stores and announces the value only when it differs from the stored one.
    template <flag_value T>
    void set_flag_value(status_flag flag, const T& value) {
        if (holds(flag, value)) {
            return;
        }
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
            vorlat_flags<status_flag>::set_flag_value(flag, value);
        } else {
            set_flag_value_num(flag, value);
        }
        send_status_change(flag);
    }

    void register_status_change(status_flag flag, status_change_callback callback, const std::string& name);
    // Drops every registered callback of every flag.
    void unregister();
    void send_status_change(status_flag flag);

private:
    struct callback_info {
        std::string name;
        status_change_callback callback;
    };

    std::mutex callbacks_lock;
    std::map<status_flag, std::vector<callback_info>> callbacks; // guarded by callbacks_lock
    std::recursive_mutex guard_lock;
    std::map<status_flag, std::set<std::thread::id>> callback_threads; // guarded by guard_lock
};

} // namespace kestr::vorlat
