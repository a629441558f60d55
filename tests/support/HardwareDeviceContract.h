#pragma once

// What the device library relies on from every hardware device beyond the interface's signatures,
// as a typed test suite. A transport joins by instantiating it with a factory of its devices:
//
//   struct HidrawDeviceFactory {
//       std::shared_ptr<devio::IHardwareDevice> make(); // an open, connected device
//       void fail_next_write();                         // the next write fails in the transport
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Hidraw, HardwareDeviceContract, HidrawDeviceFactory);

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devio/Source/DevioException.h"
#include "devio/Source/IHardwareDevice.h"

namespace testsupport {

// The Write events of one write, with where and when each was raised.
class WriteEventWitness : public devio::Subscriber<devio::IIHardwareDevice::Write> {
public:
    struct Event {
        std::vector<devio::Byte> report;
        devio::ErrorCode code;
        std::thread::id thread;
        bool before_write_returned;
    };

    void write_returned() { m_write_returned = true; }
    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    void onWrite(std::vector<devio::Byte> report, devio::ErrorCode code, unsigned int) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({std::move(report), code, std::this_thread::get_id(), !m_write_returned});
    }

private:
    std::atomic<bool> m_write_returned{false};
    mutable std::mutex m_mutex;
    std::vector<Event> m_events; // m_mutex
};

template <typename Factory>
class HardwareDeviceContract : public ::testing::Test {
protected:
    Factory factory;
};

TYPED_TEST_SUITE_P(HardwareDeviceContract);

// A sensitive request's write is hidden from traffic monitors only while that write is being made on
// its thread, so each write's Write events must be raised right there, inside write(): the written
// report with Success, or an empty report with the failure's code.
TYPED_TEST_P(HardwareDeviceContract, WriteEventsAreRaisedOnTheWritingThreadInsideWrite) {
    const std::vector<devio::Byte> ping{0x10, 0xFF, 0x00, 0x1B, 0x00, 0x00, 0xA7};
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failed write" : "written report");
        auto device = this->factory.make();
        ASSERT_TRUE(device);
        if (failing) {
            this->factory.fail_next_write();
        }
        // Held weakly by its deliveries: the device's read thread may still be delivering the answer
        // to the write when the witness goes.
        auto witness = std::make_shared<WriteEventWitness>();
        witness->subscribe(device, devio::weak_executor(devio::immediate(), witness));

        devio::ErrorCode outcome = devio::ErrorCode::Success;
        std::thread writer([&] {
            auto written = device->write(ping, true);
            witness->write_returned();
            try {
                written.get();
            } catch (const devio::DevioException& failure) {
                outcome = failure.status().code();
            }
        });
        const std::thread::id writer_id = writer.get_id();
        writer.join();
        ASSERT_EQ(outcome != devio::ErrorCode::Success, failing);

        const auto events = witness->events();
        ASSERT_FALSE(events.empty());
        for (const auto& event : events) {
            EXPECT_EQ(event.thread, writer_id);
            EXPECT_TRUE(event.before_write_returned);
        }
        const auto& last = events.back();
        EXPECT_EQ(last.code, outcome);
        if (failing) {
            EXPECT_TRUE(last.report.empty());
        } else {
            // The transport may choose the report id (byte 0) and pad the report.
            ASSERT_GE(last.report.size(), ping.size());
            EXPECT_TRUE(std::equal(ping.begin() + 1, ping.end(), last.report.begin() + 1));
        }
    }
}

REGISTER_TYPED_TEST_SUITE_P(HardwareDeviceContract, WriteEventsAreRaisedOnTheWritingThreadInsideWrite);

} // namespace testsupport
