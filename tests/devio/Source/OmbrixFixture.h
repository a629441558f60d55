#pragma once

// What the receiver bus's tests share: a receiver simulator with six slots, the bus over its USB
// device, and the fake manager whose queue the bus runs on.

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/OmbrixBus.h"
#include "devio/Source/ReceiverTable.h"
#include "support/FakeDeviceManager.h"
#include "support/SimulatedReceiver.h"

namespace ombrixtest {

inline constexpr int kSlots = 6;
inline constexpr int kReceiverPid = 0xFF01;
inline constexpr int kBleProPid = 0x7F10;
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

    void make(int pid = kReceiverPid, bool ble_pro = false) {
        receiver = std::make_shared<testsupport::SimulatedReceiver>(
            testsupport::SimReceiverConfig{pid, kPath, kSlots, ble_pro});
        bus = devio::OmbrixBus::CreateOmbrixBus(manager, receiver->usbDevice(manager->internal_job_queue()), kSlots,
                                                manager->config());
        bus->initDevice(manager);
        bus->set_feature_protocol(devio::FeatureProtocol::Hpp10);
    }
    // A BLE Pro receiver: its product id's row says so, and the simulator keeps names in parts.
    void makeBlePro() {
        ble_pro_row = std::make_unique<devio::ReceiverTable::TestRows>(std::vector<devio::ReceiverTable::Row>{
            {devio::BusType::Usb, kBleProPid, kSlots, devio::IIReceiver::kPairingBlePro}});
        make(kBleProPid, true);
    }
    testsupport::SimulatedHidppDevice& wire() { return receiver->wire(); }
    // Everything the receiver sent has been decoded.
    void settle() { ASSERT_TRUE(wire().waitUntilIdle()); }

    std::unique_ptr<devio::ReceiverTable::TestRows> ble_pro_row; // outlives the bus
    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::SimulatedReceiver> receiver;
    std::shared_ptr<devio::OmbrixBus> bus;
};

} // namespace ombrixtest
