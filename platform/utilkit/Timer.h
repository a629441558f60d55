#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace thekogans::util {

// The kit's one-shot timer. The callback runs on the timer's own thread (named after the timer, cut
// to the 15 bytes Linux keeps); Start and Stop may be called from inside the callback.
class Timer {
public:
    struct Callback {
        virtual ~Callback() = default;
        virtual void Alarm(Timer& timer) = 0;
    };

    // What waits for one timer's expiry. `fire` is called at most once per `arm`, never after
    // `disarm` has returned unless it had already begun.
    class Driver {
    public:
        virtual ~Driver() = default;
        virtual void arm(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
        virtual void disarm() = 0;
    };
    using DriverMaker = std::function<std::unique_ptr<Driver>(const std::string& name)>;

    // Replaces how timers made from now on wait; an empty maker restores the threaded one.
    static void SetDriverMaker(DriverMaker maker);

    Timer(Callback& callback, const std::string& name);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    const std::string& GetName() const { return name; }
    void Start(std::chrono::milliseconds delay);
    void Stop();
    // From Start until the expiry begins or Stop.
    bool IsRunning() const;

private:
    void Expire(unsigned long long generation);

    Callback& callback;
    const std::string name;
    std::unique_ptr<Driver> driver;
    mutable std::mutex lock;
    bool running = false;                // guarded by lock
    unsigned long long generation = 0;   // guarded by lock: an expiry of an older Start is ignored
};

} // namespace thekogans::util
