#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/iokit/MacOSAbstractionLayer.h"
#include "platform/pevents/pevents.h"

namespace legacy {

// Reads one HID device on a thread of its own: opens it, schedules it on the thread's run loop and
// hands every input report to its owner; on stop it unschedules and closes the device before the
// thread ends.
class HidDeviceReader {
public:
    using OnReport = std::function<void(const std::uint8_t* report, std::size_t length)>;

    HidDeviceReader(devio::IOHIDDeviceRef device, OnReport onReport);
    ~HidDeviceReader();
    HidDeviceReader(const HidDeviceReader&) = delete;
    HidDeviceReader& operator=(const HidDeviceReader&) = delete;

    // Returns once the thread reads (true) or could not open the device (false, thread ended).
    bool Start(std::size_t reportSize);
    void Stop();
    bool Running() const { return m_open; }

private:
    static void ReportCallback(void* context, devio::IOReturn result, void* sender, devio::IOHIDReportType type,
                               std::uint32_t reportId, std::uint8_t* report, devio::CFIndex length);
    void Run(std::size_t reportSize);

    const devio::IOHIDDeviceRef m_device;
    const OnReport m_onReport;
    devio::MacOSAbstractionLayer m_layer;
    std::mutex m_lifecycle; // serialises Start and Stop
    std::thread m_thread;
    devio::CFRunLoopRef m_loop; // set by the thread before it reports started
    std::vector<std::uint8_t> m_buffer; // the layer's, used on the thread
    std::atomic<bool> m_open{false};
    const neosmart::neosmart_event_t m_started;
};

} // namespace legacy
