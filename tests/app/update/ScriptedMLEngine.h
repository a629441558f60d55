#pragma once

// The older engine as the update core's tests script it: it records each call, and its start can
// hold its first enumeration until a quit aborts it, or hold its enumeration reset until released.

#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/update/MLEngine.h"
#include "support/EventLog.h"
#include "support/Eventually.h"

namespace updatetest {

class ScriptedMLEngine : public IMLEngine {
public:
    // Initialize waits, as the engine's first enumeration does, until an abort ends the wait.
    bool holdEnumeration = false;
    // AbortEnumeration(0) waits until `releaseReset` is called.
    bool holdReset = false;
    // Runs as Initialize begins, on the thread that starts the engine, as the engine schedules its HID
    // manager on that thread's loop.
    std::function<void()> onInitialize;

    ML_STATUS Initialize(ML_EVENTCALLBACK callback, void* context) override {
        calls.add("initialize");
        if (onInitialize) {
            onInitialize();
        }
        {
            std::unique_lock lock(m_mutex);
            m_callback = callback;
            m_context = context;
            m_initializing = true;
            m_changed.notify_all();
            if (holdEnumeration) {
                m_changed.wait(lock, [this] { return m_aborted; });
            }
        }
        callback(context, 0, ML_EVENT_ENUMERATION_COMPLETE, 0);
        return ML_SUCCESS;
    }
    void Deinitialize() override { calls.add("deinitialize"); }
    ML_STATUS AbortEnumeration(int abort) override {
        calls.add("abort " + std::to_string(abort));
        std::unique_lock lock(m_mutex);
        m_aborted = abort != 0;
        m_changed.notify_all();
        if (abort == 0 && holdReset) {
            m_resetEntered = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_resetReleased; });
        }
        return ML_SUCCESS;
    }
    ML_STATUS GetDeviceInfo(ML_HANDLE handle, ML_DEVICEINFO* info) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(handle);
        if (it == m_devices.end()) {
            return ML_INVALID_HANDLE;
        }
        *info = it->second.record;
        return ML_SUCCESS;
    }
    // Reads both files as they are when the engine is asked, and answers `forceResult`.
    ML_STATUS ForceDFU(ML_HANDLE handle, int silent, int forceOldest, const char* firmwarePath, int forceCrash,
                       const char* signaturePath) override {
        Force force{handle, silent, forceOldest, forceCrash, firmwarePath ? firmwarePath : "",
                    signaturePath ? signaturePath : "", {}, {}, {}, {}};
        read(force.imagePath, force.image, force.imageMode);
        read(force.signaturePath, force.signature, force.signatureMode);
        std::lock_guard lock(m_mutex);
        m_forces.push_back(force);
        return forceResult;
    }
    ML_STATUS GetNativeHandle(ML_HANDLE handle, platform::iokit::IOHIDDeviceRef* device) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(handle);
        if (it == m_devices.end() || !it->second.native) {
            return ML_INVALID_HANDLE;
        }
        *device = it->second.native;
        return ML_SUCCESS;
    }
    ML_STATUS GetNumPairedDevices(ML_HANDLE handle, std::uint16_t* count) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(handle);
        if (it == m_devices.end() || it->second.paired < 0) {
            return ML_INVALID_HANDLE;
        }
        *count = static_cast<std::uint16_t>(it->second.paired);
        return ML_SUCCESS;
    }

    // A device the engine knows: its record, its native reference and its paired-device count
    // (negative: the question fails).
    struct Known {
        ML_DEVICEINFO record{};
        platform::iokit::IOHIDDeviceRef native;
        int paired = -1;
    };
    void know(ML_HANDLE handle, Known device) {
        std::lock_guard lock(m_mutex);
        m_devices[handle] = std::move(device);
    }
    void forget(ML_HANDLE handle) {
        std::lock_guard lock(m_mutex);
        m_devices.erase(handle);
    }
    // The engine raises an event, as from one of its threads.
    void raise(ML_HANDLE handle, ML_EVENTTYPE type, std::uint64_t parameter) {
        ML_EVENTCALLBACK callback;
        void* context;
        {
            std::lock_guard lock(m_mutex);
            callback = m_callback;
            context = m_context;
        }
        if (callback) {
            callback(context, handle, type, parameter);
        }
    }

    // One call of ForceDFU with what its files held then (mode -1: no file).
    struct Force {
        ML_HANDLE handle;
        int silent;
        int forceOldest;
        int forceCrash;
        std::string imagePath;
        std::string signaturePath;
        std::string image;
        std::string signature;
        int imageMode;
        int signatureMode;
    };
    std::vector<Force> forces() {
        std::lock_guard lock(m_mutex);
        return m_forces;
    }
    ML_STATUS forceResult = ML_SUCCESS;

    // Until Initialize has begun (true), or the bound passed (false).
    bool waitForInitialize() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, testsupport::kEventBound, [this] { return m_initializing; });
    }
    bool waitForReset() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, testsupport::kEventBound, [this] { return m_resetEntered; });
    }
    void releaseReset() {
        std::lock_guard lock(m_mutex);
        m_resetReleased = true;
        m_changed.notify_all();
    }

    testsupport::EventLog calls;

private:
    static void read(const std::string& path, std::string& bytes, int& mode) {
        struct stat facts {};
        mode = path.empty() || ::stat(path.c_str(), &facts) != 0 ? -1 : static_cast<int>(facts.st_mode & 07777);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::mutex m_mutex;
    ML_EVENTCALLBACK m_callback = nullptr; // m_mutex
    void* m_context = nullptr;             // m_mutex
    std::map<ML_HANDLE, Known> m_devices;  // m_mutex
    std::vector<Force> m_forces;           // m_mutex
    std::condition_variable m_changed;
    bool m_initializing = false; // m_mutex
    bool m_aborted = false;      // m_mutex
    bool m_resetEntered = false; // m_mutex
    bool m_resetReleased = false; // m_mutex
};

} // namespace updatetest
