#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>

namespace thekogans::util {

// Asked for an instance after its owner closed the singleton for good, or after the statics ended
// it at exit.
class SingletonClosed : public std::logic_error {
public:
    SingletonClosed() : std::logic_error("The instance has been shut down for the rest of the process.") {}
};

// The kit's process-wide instance of T: made on first use under the singleton's lock, ended only
// when its owner says so or with the other statics at process exit. T needs a public default
// constructor.
template <typename T>
class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    // The instance, made now if there is none. Throws SingletonClosed once the singleton is closed.
    static T& Instance() {
        std::lock_guard lock(s_slot.lock);
        if (s_slot.closed) {
            throw SingletonClosed();
        }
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
    static void DestroyInstance() { s_slot.release(false); }

    // As DestroyInstance, and no instance is made again in this process: a late caller gets
    // SingletonClosed instead of a fresh instance that would live into the exit. The closing is in
    // force while the ending instance's destructor runs.
    static void Close() { s_slot.release(true); }

protected:
    Singleton() = default;
    virtual ~Singleton() = default;

private:
    struct Slot {
        std::mutex lock;
        std::unique_ptr<T> instance; // guarded by lock
        bool closed = false;         // guarded by lock

        // At exit the statics end in an order that has nothing to do with which singleton uses
        // which: a destructor running after this one may still ask for the instance. The slot is
        // emptied before the instance ends, so that it then gets a new one (the program closes what
        // owns a thread, or is reached by one, before main returns). A plain member destructor would
        // empty the slot only after the instance ended, and an optimised build may drop that last
        // write to an object whose life ends, leaving the ended instance in place.
        ~Slot() { release(false); }

        void release(bool close) {
            std::unique_ptr<T> ending;
            {
                std::lock_guard held(lock);
                ending = std::move(instance);
                closed = closed || close;
            }
        }
    };

    static inline Slot s_slot;
};

} // namespace thekogans::util
