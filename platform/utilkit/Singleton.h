#pragma once

#include <memory>
#include <mutex>

namespace thekogans::util {

// The kit's process-wide instance of T: made on first use under the singleton's lock, ended only
// when its owner says so or with the other statics at process exit. T needs a public default
// constructor.
template <typename T>
class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    // The instance, made now if there is none.
    static T& Instance() {
        std::lock_guard lock(s_slot.lock);
        if (!s_slot.instance) {
            s_slot.instance = std::make_unique<T>();
        }
        return *s_slot.instance;
    }

    // Whether an instance exists; makes none.
    static bool IsInstantiated() {
        std::lock_guard lock(s_slot.lock);
        return s_slot.instance != nullptr;
    }

    // Takes the instance out under the lock and destroys it outside, so that its destructor may use
    // other singletons. A later Instance() makes a new one.
    static void DestroyInstance() { s_slot.release(); }

protected:
    Singleton() = default;
    virtual ~Singleton() = default;

private:
    struct Slot {
        std::mutex lock;
        std::unique_ptr<T> instance; // guarded by lock

        // At exit the statics end in an order that has nothing to do with which singleton uses
        // which: a destructor running after this one may still ask for the instance. The slot is
        // emptied before the instance ends, so that it then gets a new one. A plain member
        // destructor would empty it only after the instance ended, and an optimised build may
        // drop that last write to an object whose life ends, leaving the ended instance in place.
        ~Slot() { release(); }

        void release() {
            std::unique_ptr<T> ending;
            {
                std::lock_guard held(lock);
                ending = std::move(instance);
            }
        }
    };

    static inline Slot s_slot;
};

} // namespace thekogans::util
