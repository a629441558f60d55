#pragma once

#include <memory>
#include <mutex>

namespace thekogans::util {

// The kit's process-wide instance of T: made on first use under the singleton's lock, ended only
// when its owner says so. T needs a public default constructor.
template <typename T>
class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    // The instance, made now if there is none.
    static T& Instance() {
        std::lock_guard lock(s_lock);
        if (!s_instance) {
            s_instance = std::make_unique<T>();
        }
        return *s_instance;
    }

    // Whether an instance exists; makes none.
    static bool IsInstantiated() {
        std::lock_guard lock(s_lock);
        return s_instance != nullptr;
    }

    // Takes the instance out under the lock and destroys it outside, so that its destructor may use
    // other singletons. A later Instance() makes a new one.
    static void DestroyInstance() {
        std::unique_ptr<T> instance;
        {
            std::lock_guard lock(s_lock);
            instance = std::move(s_instance);
        }
    }

protected:
    Singleton() = default;
    virtual ~Singleton() = default;

private:
    static inline std::mutex s_lock;
    static inline std::unique_ptr<T> s_instance; // guarded by s_lock
};

} // namespace thekogans::util
