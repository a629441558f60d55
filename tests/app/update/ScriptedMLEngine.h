#pragma once

// The older engine as the update core's tests script it: it records each call, and its start can
// hold its first enumeration until a quit aborts it, or hold its enumeration reset until released.

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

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

    ML_STATUS Initialize(ML_EVENTCALLBACK callback, void* context) override {
        calls.add("initialize");
        {
            std::unique_lock lock(m_mutex);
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
    ML_STATUS GetDeviceInfo(ML_HANDLE, ML_DEVICEINFO*) override { return ML_INVALID_HANDLE; }
    ML_STATUS ForceDFU(ML_HANDLE, int, int, const char*, int, const char*) override { return ML_NOT_SUPPORTED; }
    ML_STATUS GetNativeHandle(ML_HANDLE, platform::iokit::IOHIDDeviceRef*) override { return ML_INVALID_HANDLE; }
    ML_STATUS GetNumPairedDevices(ML_HANDLE, std::uint16_t*) override { return ML_INVALID_HANDLE; }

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

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_initializing = false; // m_mutex
    bool m_aborted = false;      // m_mutex
    bool m_resetEntered = false; // m_mutex
    bool m_resetReleased = false; // m_mutex
};

} // namespace updatetest
