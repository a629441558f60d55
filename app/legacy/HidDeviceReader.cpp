/*
 * Runs one HID device's input on a thread of its own. Start launches Run and blocks on m_started
 * until the thread has either opened the device or failed. Stop ends the thread's run loop and
 * joins it. Run does all the opening, scheduling and closing itself, so those calls stay on the
 * thread that owns the run loop.
 */
#include "app/legacy/HidDeviceReader.h"

namespace legacy {

HidDeviceReader::HidDeviceReader(devio::IOHIDDeviceRef device, OnReport onReport)
    : m_device(std::move(device)), m_onReport(std::move(onReport)), m_started(neosmart::CreateEvent(false, false)) {}

HidDeviceReader::~HidDeviceReader() {
    Stop();
}

bool HidDeviceReader::Start(std::size_t reportSize) {
    std::lock_guard lifecycle(m_lifecycle);
    // A second Start while the thread runs only reports its state. After a failed open the thread
    // was already joined, so a new attempt is made.
    if (m_thread.joinable()) {
        return m_open;
    }
    m_thread = std::thread([this, reportSize] { Run(reportSize); });
    // Set also when the open failed: nobody waits forever for a device that is gone.
    neosmart::WaitForEvent(m_started);
    if (!m_open) {
        m_thread.join();
        return false;
    }
    return true;
}

void HidDeviceReader::Stop() {
    std::lock_guard lifecycle(m_lifecycle);
    if (!m_thread.joinable()) {
        return;
    }
    // Makes CFRunLoopRun in Run return, after which the thread unregisters the callback and closes
    // the device before join returns.
    m_layer.CFRunLoopStop(m_loop);
    m_thread.join();
    m_open = false;
}

void HidDeviceReader::Run(std::size_t reportSize) {
    // Stored before m_started is set, and Stop only reaches it while a thread that opened the
    // device is still joinable.
    m_loop = m_layer.CFRunLoopGetCurrent();
    if (m_layer.IOHIDDeviceOpen(m_device, devio::kIOHIDOptionsTypeNone) != devio::kIOReturnSuccess) {
        neosmart::SetEvent(m_started);
        return;
    }
    const auto retained = m_layer.CFRetain(m_device);
    // The layer writes each report into this buffer, so it is sized before registration and not
    // touched again until the callback is unregistered.
    m_buffer.assign(reportSize, 0);
    m_layer.IOHIDDeviceScheduleWithRunLoop(m_device, m_loop, devio::kCFRunLoopCommonModes);
    m_layer.IOHIDDeviceRegisterInputReportCallback(m_device, m_buffer.empty() ? nullptr : m_buffer.data(),
                                                   static_cast<devio::CFIndex>(m_buffer.size()), ReportCallback, this);
    m_open = true;
    neosmart::SetEvent(m_started);
    m_layer.CFRunLoopRun();
    m_layer.IOHIDDeviceRegisterInputReportCallback(m_device, nullptr, 0, nullptr, nullptr);
    m_layer.IOHIDDeviceUnscheduleFromRunLoop(m_device, m_loop, devio::kCFRunLoopCommonModes);
    m_layer.IOHIDDeviceClose(m_device, devio::kIOHIDOptionsTypeNone);
    m_layer.CFRelease(retained);
}

void HidDeviceReader::ReportCallback(void* context, devio::IOReturn result, void*, devio::IOHIDReportType,
                                     std::uint32_t, std::uint8_t* report, devio::CFIndex length) {
    if (result != devio::kIOReturnSuccess || context == nullptr || report == nullptr || length <= 0) {
        return;
    }
    static_cast<HidDeviceReader*>(context)->m_onReport(report, static_cast<std::size_t>(length));
}

} // namespace legacy
