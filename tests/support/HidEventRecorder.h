/*
 * Records HID events as short texts in an EventLog so a test can compare the sequence or count
 * entries by kind. Each listen call subscribes the recorder to one device's or bus's event
 * interfaces through an executor that runs the handlers at once, so an entry is in the log before
 * the call that raised it returns. Every handler formats its arguments and appends through add. A
 * test then reads the log with events, counts entries of a kind with count, and can empty it with
 * clear between the phases of a case.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Hex.h"
#include "devio/Source/IHardwareBus.h"
#include "devio/Source/IHardwareDevice.h"
#include "support/EventLog.h"

namespace testsupport {

// Writes down, in order, every event a HID device or bus produces, as short texts ("onWrite 10ff..
// Success 0", "onConnect", "onPlug c0de"). It takes them inline, on the producing thread.
class HidEventRecorder : public devio::Subscriber<devio::IIHardwareDevice::Connect>,
                         public devio::Subscriber<devio::IIHardwareDevice::FastDisconnect>,
                         public devio::Subscriber<devio::IIHardwareDevice::Write>,
                         public devio::Subscriber<devio::IIHardwareDevice::Read>,
                         public devio::Subscriber<devio::IIHardwareBus::PlugUnplug> {
public:
    // An executor built from devio::immediate(), so deliveries run on the thread that raises the
    // event, with no queue between the producer and the log.
    static devio::safe_executor inline_executor() {
        return devio::safe_executor(devio::immediate().get_executor_impl());
    }

    // Connect, FastDisconnect and Write; Read too when asked (subscribing a reader opens the device).
    void listen(const std::shared_ptr<devio::IHardwareDevice>& device, bool reads = false) {
        // Each base is named explicitly because the recorder inherits subscribe from all five
        // Subscriber bases, and an unqualified call would be ambiguous.
        devio::Subscriber<devio::IIHardwareDevice::Connect>::subscribe(device, inline_executor());
        devio::Subscriber<devio::IIHardwareDevice::FastDisconnect>::subscribe(device, inline_executor());
        devio::Subscriber<devio::IIHardwareDevice::Write>::subscribe(device, inline_executor());
        if (reads) {
            devio::Subscriber<devio::IIHardwareDevice::Read>::subscribe(device, inline_executor());
        }
    }
    void listen(const std::shared_ptr<devio::IHardwareBus>& bus) {
        devio::Subscriber<devio::IIHardwareBus::PlugUnplug>::subscribe(bus, inline_executor());
    }

    // A copy of the log at the moment of the call; later events do not change it.
    std::vector<std::string> events() const { return m_log.events(); }
    // Counts the entries that begin with prefix, since rfind from position 0 can only match at the
    // start. With the entries "onConnect", "onWrite 10ff Success 0" and "onWrite 10ff Success 0",
    // count("onWrite") is 2 and count("onConnect") is 1. Works on one snapshot of the log.
    std::size_t count(const std::string& prefix) const {
        std::size_t found = 0;
        for (const auto& event : events()) {
            found += event.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return found;
    }
    void clear() { m_log.clear(); }

    void onConnect(std::shared_ptr<devio::IHardwareDevice>) override { add("onConnect"); }
    void onDisconnect(std::shared_ptr<devio::IHardwareDevice>) override { add("onDisconnect"); }
    void onAccessDenied() override { add("onAccessDenied"); }
    void onAccessRestored() override { add("onAccessRestored"); }
    void onFastDisconnect() override { add("onFastDisconnect"); }
    // The entry is the written bytes in lowercase hex, the code's name, then value in hex, which
    // gives texts such as "onWrite 10ff.. Success 0".
    void onWrite(std::vector<devio::Byte> report, devio::ErrorCode code, unsigned int value) override {
        add("onWrite " + hex(report) + " " + devio::error_code_name(code) + " " + devio::to_hex(value));
    }
    void onTrafficRead(std::vector<devio::Byte> report, devio::ErrorCode, unsigned int) override {
        add("onTrafficRead " + hex(report));
    }
    void onRead(std::vector<devio::Byte> report, unsigned int, unsigned int length) override {
        add("onRead " + hex(report) + " " + std::to_string(length));
    }
    // Only the product id of the plugged device is kept, in hex; two devices with the same pid
    // leave the same text.
    void onPlug(std::shared_ptr<devio::IHardwareDevice> device) override {
        add("onPlug " + devio::to_hex(static_cast<unsigned>(device->pid())));
    }
    void onUnplug(std::shared_ptr<devio::IHardwareDevice> device) override {
        add("onUnplug " + devio::to_hex(static_cast<unsigned>(device->pid())));
    }
    void onPowerChange(bool standBy) override { add(standBy ? "onPowerChange sleep" : "onPowerChange wake"); }

private:
    // Keeps every entry in one hex form, so expected strings in tests need only lowercase digits.
    static std::string hex(const std::vector<devio::Byte>& report) {
        return devio::hex_bytes_lowercase(report.data(), report.size());
    }
    void add(std::string event) { m_log.add(std::move(event)); }

    // Every handler writes only through add into this log, and events, count and clear read or
    // empty it.
    EventLog m_log;
};

} // namespace testsupport
