// A device switched into its bootloader and sent an image end to end, over the simulated device and
// the request engine, as the update core will do it; and the ways such a transfer ends early.

#include "support/DfuTransferDriver.h"

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Features/Feature00c1DFUControl.h"
#include "devio/Source/Features/Feature00c3DFUControl.h"
#include "app/update/EmbeddedFirmwareLayout.h"
#include "support/Eventually.h"
#include "support/FeatureFixture.h"

namespace dfu_transfer_driver_test {

using testsupport::DfuTransferDriver;
using testsupport::SimDfuSettings;
using testsupport::SimDfuStep;
using Kind = DfuTransferDriver::Result::Kind;

// 4096 bytes make 256 blocks of 16 bytes; the start carries block 0, so the driver sends 255 data
// packets.
constexpr std::size_t kImageSize = 4096;
constexpr std::chrono::milliseconds kWaitBound{5000};

std::vector<std::uint8_t> image() {
    std::vector<std::uint8_t> bytes(kImageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The i / 256 term shifts each 256-byte stretch, so blocks from different stretches
        // differ: byte 0 is 0, while byte 256 is 1792 + 1, which truncates to 1. That is what lets
        // packet() tell the blocks apart on the wire.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

class DfuTransferDriverTest : public testsupport::FeatureFixture {
protected:
    // A device whose application has `control_id`, switched into its bootloader and found again.
    std::shared_ptr<devio::IFeature00d0DFU> inBootloader(SimDfuSettings settings = {}) {
        // The caller's image size is always overridden, so the simulator's size matches what the
        // tests send.
        settings.image_size = kImageSize;
        makeDevice();
        sim->enableDfu(settings);
        // Any control id other than 0x00C1 goes through feature 0x00C3.
        if (settings.control_id == 0x00C1) {
            auto control = feature<devio::IFeature00c1DFUControl>();
            // EXPECT is used rather than ASSERT because ASSERT only works in functions returning
            // void; `control &&` keeps a missing feature from being called.
            EXPECT_NE(control, nullptr);
            EXPECT_TRUE(control && control->SetDFUControl(true, 0, 0, 0)) << devio::errstring();
        } else {
            auto control = feature<devio::IFeature00c3DFUControl>();
            EXPECT_NE(control, nullptr);
            EXPECT_TRUE(control && control->setDfuControl(true, 0)) << devio::errstring();
        }
        // The switch restarts the device once; the device is found again only after that restart.
        EXPECT_TRUE(sim->waitFor([](const auto& counts) { return counts.restarts == 1; }));
        arriveAgain();
        // Requests before this mark belong to the application, and bootloaderRequests skips them.
        m_before_bootloader = sim->requests().size();
        auto dfu = feature<devio::IFeature00d0DFU>();
        EXPECT_NE(dfu, nullptr) << devio::errstring();
        return dfu;
    }

    // The bootloader's requests of `function` (-1: data packets, functions 0 to 3).
    std::size_t bootloaderRequests(int function) const {
        const auto requests = sim->requests();
        const auto dfu = sim->featureCall(0x00D0);
        return static_cast<std::size_t>(
            std::count_if(requests.begin() + static_cast<long>(m_before_bootloader), requests.end(),
                          [&](const testsupport::Report& r) {
                              // The function sits in the high nibble of byte 3, so a byte of 0x2A
                              // counts as function 2. With packets 1 to 5 sent, functions 1, 2, 3,
                              // 0 and 1 give five data packets; the start is not among functions 0
                              // to 3.
                              return dfu(r) && (function < 0 ? (r[3] >> 4) < 4 : (r[3] >> 4) == function);
                          }));
    }

    // Data packet `n` on the wire: its function and its block of the image.
    testsupport::SimFilter packet(std::size_t n) const {
        // Packet n goes as function n & 3, so packet 5 is function 1 and packet 6 is function 2.
        const auto dfu = sim->featureCall(0x00D0, static_cast<int>(n & 3));
        const auto all = image();
        // Packet 5 carries image bytes 80 to 95.
        const std::vector<std::uint8_t> data(all.begin() + static_cast<long>(16 * n), all.begin() + static_cast<long>(16 * n + 16));
        return [dfu, data](const testsupport::Report& r) {
            // The block must follow the 4-byte header byte for byte, so shorter reports never
            // match.
            return dfu(r) && r.size() >= 20 && std::equal(data.begin(), data.end(), r.begin() + 4);
        };
    }

    std::size_t m_before_bootloader = 0;
};

TEST_F(DfuTransferDriverTest, ImageReachesTheBootloaderWholeAndTheDeviceReturnsUpdated) {
    struct Case {
        const char* what;
        std::uint16_t control_id;
    };
    for (const Case c : {Case{"switch answered, then restart", 0x00C1}, Case{"restart unanswered", 0x00C3}}) {
        SCOPED_TRACE(c.what);
        // Each case starts with no device and a new fake clock, so the restart counts begin again
        // at zero.
        TearDown();
        clock = testsupport::FakeDeviceClock::install();
        // The updated version is what the firmware info must report after the image goes through.
        auto dfu = inBootloader({.control_id = c.control_id, .updated_version = 0x0305});
        ASSERT_NE(dfu, nullptr);
        DfuTransferDriver driver(dfu, image(), kWaitBound);
        const auto result = driver.run();
        EXPECT_EQ(result.kind, Kind::Done);
        EXPECT_EQ(result.status, 2);
        // 4096 / 16 - 1 = 255: the start's block is not counted.
        EXPECT_EQ(driver.packetsSent(), kImageSize / 16 - 1);
        EXPECT_EQ(sim->dfuImage(), image());

        // Two restarts: one for the switch into the bootloader and one sent by the driver after
        // the image.
        ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.restarts == 2; }));
        arriveAgain();
        auto firmware = feature<devio::IFeature0003FirmwareInfo>();
        ASSERT_NE(firmware, nullptr);
        int type = -1;
        unsigned short version = 0;
        ASSERT_TRUE(firmware->GetFwInfo(0, &type, nullptr, &version, nullptr, nullptr, nullptr, devio::Cached::No)) << devio::errstring();
        EXPECT_EQ(type, 0);
        EXPECT_EQ(version, 0x0305);
        EXPECT_EQ(sim->dfuImage(), image()) << "kept over the restart";
    }
}

// A soft-device image brings the bootloader back for the main image; the main image brings the
// application back with the version its header names. Both images stay with the device, and its
// bootloader shows the application's product id and unit id.
TEST_F(DfuTransferDriverTest, SoftDeviceThenMainImageEachWhereItsHeaderSays) {
    namespace layout = firmware_image;
    // Only the first kHeaderSize bytes are replaced; the rest keeps the test pattern.
    const auto withHeader = [](const std::array<std::uint8_t, layout::kHeaderSize>& header) {
        auto bytes = image();
        std::copy(header.begin(), header.end(), bytes.begin());
        return bytes;
    };
    const auto soft = withHeader(layout::header(layout::kEntitySoftDevice, 0xFF60, 4, 2, 0x0011));
    const auto main = withHeader(layout::header(layout::kEntityMain, 0xFF60, 3, 7, 0x0042));
    makeDevice();
    testsupport::SimFirmware firmware;
    firmware.entities = {{0, "MPM", 0x0100, 0x0001, true}, {5, "SFT", 0x0105, 0x0009, false}};
    firmware.unit_id = 0x0BADCAFE;
    sim->setFirmware(firmware);
    sim->enableDfu({.control_id = 0x00C1, .image_size = kImageSize, .version_from_image = true});
    auto control = feature<devio::IFeature00c1DFUControl>();
    ASSERT_TRUE(control && control->SetDFUControl(true, 0, 0, 0));
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.restarts == 1; }));
    arriveAgain();
    auto dfu = feature<devio::IFeature00d0DFU>();
    ASSERT_NE(dfu, nullptr);
    unsigned int unit = 0;
    ASSERT_TRUE(feature<devio::IFeature0003FirmwareInfo>()->GetEntityCount(nullptr, &unit, nullptr, nullptr, nullptr,
                                                                           nullptr, nullptr, devio::Cached::No));
    // The bootloader reports the unit id given to the application's firmware.
    EXPECT_EQ(unit, 0x0BADCAFEu);
    EXPECT_EQ(device->pid(), 0xC0DE);

    DfuTransferDriver first(dfu, soft, kWaitBound);
    // The soft-device image ends with status 6, which the driver counts as complete.
    EXPECT_EQ(first.run().status, 6);
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.restarts == 2; }));
    // After that restart the device is still in its bootloader, ready for the main image.
    EXPECT_TRUE(sim->inBootloader());
    arriveAgain();
    dfu = feature<devio::IFeature00d0DFU>();
    ASSERT_NE(dfu, nullptr);
    DfuTransferDriver second(dfu, main, kWaitBound);
    // The main image ends with status 2, and the next restart leaves the bootloader.
    EXPECT_EQ(second.run().status, 2);
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.restarts == 3; }));
    EXPECT_FALSE(sim->inBootloader());
    // Each image is stored under its own entity, so the second transfer does not overwrite the
    // first.
    EXPECT_EQ(sim->dfuImage(layout::kEntitySoftDevice), soft);
    EXPECT_EQ(sim->dfuImage(layout::kEntityMain), main);

    arriveAgain();
    auto info = feature<devio::IFeature0003FirmwareInfo>();
    ASSERT_NE(info, nullptr);
    int type = -1;
    unsigned short version = 0;
    unsigned short build = 0;
    ASSERT_TRUE(info->GetFwInfo(0, &type, nullptr, &version, &build, nullptr, nullptr, devio::Cached::No));
    EXPECT_EQ(type, 0);
    // The expected version and build match the main header's arguments 3, 7 and 0x0042.
    EXPECT_EQ(version, 0x0307);
    EXPECT_EQ(build, 0x0042);
}

TEST_F(DfuTransferDriverTest, TransferEndsEarlyAsTheDeviceSaysOrAtItsBound) {
    struct Case {
        const char* what;
        // In every case, packets 1 to 4 are answered normally.
        SimDfuStep step; // at packet 5
        Kind kind;
        std::uint8_t status;
        bool nudge_engine; // the request engine's wait must pass
        bool nudge_driver; // the driver's own wait must pass
    };
    const Case cases[] = {
        {"error status", SimDfuStep::answer(0x0F), Kind::DeviceStatus, 0x0F, false, false},
        {"silence", SimDfuStep::silence(), Kind::CommandFailed, 0, true, false},
        {"wait, then a notification", SimDfuStep::wait(3, 1), Kind::Done, 2, false, false},
        {"long wait, then nothing", SimDfuStep::wait(25, std::nullopt), Kind::TimedOut, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        clock = testsupport::FakeDeviceClock::install();
        auto dfu = inBootloader();
        ASSERT_NE(dfu, nullptr);
        sim->setDfuStep(5, c.step);
        if (c.nudge_engine) {
            // One attempt, so that the only wait to pass is the silent packet's own.
            device->set_retries(0, 2, 3600);
        }
        DfuTransferDriver driver(dfu, image(), kWaitBound);
        // run() blocks, so it runs on its own thread while this thread moves the fake clock.
        auto running = std::async(std::launch::async, [&driver] { return driver.run(); });
        // A zero wait only polls, so the future is never blocked on here.
        const auto ended = [&running] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        if (c.nudge_engine) {
            // Only the engine's waits for the silent packet 5 are expired; the request fails with
            // NoResponse.
            ASSERT_TRUE(testsupport::expireEachWaitFor(*clock, *sim, packet(5), ended));
        } else if (c.nudge_driver) {
            // The driver's wait is expired only once packet 5 has gone out and the driver is
            // waiting; until run ends, the clock is moved 10 ms at a time.
            ASSERT_TRUE(sim->waitForRequests(1, packet(5)));
            ASSERT_TRUE(testsupport::eventually([&] { return driver.waiting(); }));
            ASSERT_TRUE(testsupport::eventually(ended, [&] { clock->expireRunningWait(std::chrono::milliseconds(10)); }));
        }
        const auto result = running.get();
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.status, c.status);
        if (c.kind == Kind::CommandFailed) {
            EXPECT_EQ(result.error, devio::ErrorCode::NoResponse);
        }
        if (c.kind != Kind::Done) {
            // Packet 6 would go as function 2 again; the engine may repeat an unanswered packet 5.
            EXPECT_EQ(bootloaderRequests(2), 1u) << "nothing is sent after packet 5";
            EXPECT_EQ(bootloaderRequests(5), 0u);
            // When the engine repeats packet 5, the repeat counts again among the data packets.
            if (!c.nudge_engine) {
                EXPECT_EQ(bootloaderRequests(-1), 5u);
            }
        }
        if (c.nudge_driver) {
            // The driver's last status wait asked the fake clock for the full 5000 ms bound.
            EXPECT_EQ(clock->waits("dfu status wait").back(), kWaitBound.count());
        }
    }
}

class TimeoutRecorder : public devio::IIFeature00c3DFUControl::Events {
public:
    // Counts the device's time-out events.
    void onDfuTimeoutEvent() override { ++count; }
    // Atomic because the subscription's executor increments it while the test thread reads it.
    std::atomic<int> count{0};
};

TEST_F(DfuTransferDriverTest, SwitchWaitingForAPowerCycleReportsTheTimeOutWhenNoneCame) {
    makeDevice();
    sim->enableDfu({.control_id = 0x00C3, .timeout_seconds = 20, .action_type = 1});
    auto control = feature<devio::IFeature00c3DFUControl>();
    ASSERT_NE(control, nullptr);
    TimeoutRecorder timeouts;
    control->manual_subscribe(&timeouts, executor());
    devio::Byte timeout = 0;
    devio::IIFeature00c3DFUControl::ActionType action{};
    ASSERT_TRUE(control->getDfuControl(nullptr, nullptr, &timeout, &action, nullptr));
    EXPECT_EQ(timeout, 20);
    // The settings given to the simulator are read back through the feature.
    EXPECT_EQ(action, devio::IIFeature00c3DFUControl::ActionType{1});
    ASSERT_TRUE(control->setDfuControl(true, 0));
    // Expiring the running wait stands for the time passing with no power cycle.
    ASSERT_TRUE(clock->expireRunningWait());
    EXPECT_TRUE(testsupport::eventually([&] { return timeouts.count == 1; }));
    // The time-out leaves the device in its application.
    EXPECT_FALSE(sim->inBootloader());
}

} // namespace dfu_transfer_driver_test
