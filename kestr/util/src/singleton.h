#pragma once

#include <memory>
#include <utility>

#include "kestr/util/src/non_copyable.h"

namespace kestr::util {

// One process-wide instance of T. The entry point creates it with create_singleton and ends it with
// destroy_singleton; the instance is not meant to be created and destroyed while other threads use
// it.
template <typename T>
class singleton : public non_copyable {
public:
    virtual ~singleton() = default;

    template <typename... Args>
    static void create_singleton(Args&&... args) {
        if (s_instance) {
            return;
        }
        s_instance = std::make_unique<T>(std::forward<Args>(args)...);
        singleton& base = *s_instance;
        if (!base.started) {
            base.preform_startup();
            base.started = true;
        }
    }

    static void destroy_singleton() {
        if (!s_instance) {
            return;
        }
        singleton& base = *s_instance;
        if (base.started) {
            base.preform_shutdown();
            base.started = false;
        }
        s_instance.reset();
    }

    // The instance, or null when none exists.
    static T* instance() { return s_instance.get(); }

protected:
    singleton() = default;

    virtual void preform_startup() {}
    virtual void preform_shutdown() {}

private:
    static inline std::unique_ptr<T> s_instance;
    bool started = false;
};

} // namespace kestr::util
