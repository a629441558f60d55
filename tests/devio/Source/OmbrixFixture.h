#pragma once

// What the receiver bus's tests share: a receiver simulator with six slots, the bus over its USB
// device, and the fake manager whose queue the bus runs on.

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "devio/Source/OmbrixBus.h"
#include "support/FakeDeviceManager.h"
#include "support/SimulatedReceiver.h"

namespace ombrixtest {

inline constexpr int kSlots = 6;
inline constexpr int kReceiverPid = 0xFF01;
inline const std::string kPath = "sim://receiver/0";

// Subscribers that record events take them at once, on the producing thread.
inline devio::safe_executor inlineExecutor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

inline std::string hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

// A table row's name as a test name.
template <typename Info>
std::string rowName(const Info& info) {
    std::string name = info.param.name;
    for (auto& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class OmbrixFixture : public ::testing::Test {
protected:
    // Recorders are called on the simulators' read threads: nothing may still be on its way to them
    // when the test's members go.
    void TearDown() override {
        if (receiver) {
            for (int index = 0; index < kSlots; ++index) {
                if (auto paired = receiver->slot(index)) {
                    EXPECT_TRUE(paired->waitUntilIdle());
                }
            }
            EXPECT_TRUE(wire().waitUntilIdle());
        }
        if (bus) {
            bus->uninitDevice();
        }
    }

    void make(int pid = kReceiverPid) {
        receiver = std::make_shared<testsupport::SimulatedReceiver>(testsupport::SimReceiverConfig{pid, kPath, kSlots});
        bus = devio::OmbrixBus::CreateOmbrixBus(manager, receiver->usbDevice(manager->internal_job_queue()), kSlots,
                                                manager->config());
        bus->initDevice(manager);
        bus->set_feature_protocol(devio::FeatureProtocol::Hpp10);
    }
    testsupport::SimulatedHidppDevice& wire() { return receiver->wire(); }
    // Everything the receiver sent has been decoded.
    void settle() { ASSERT_TRUE(wire().waitUntilIdle()); }

    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::SimulatedReceiver> receiver;
    std::shared_ptr<devio::OmbrixBus> bus;
};

} // namespace ombrixtest
