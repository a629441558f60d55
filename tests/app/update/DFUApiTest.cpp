// The update API's own work: the empty-handle answer, the zero-fill before a device writes a
// record, and the callbacks' life and lock.

#include "app/update/DFUApi.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/cClient.h"
#include "app/update/cDFUDevice.h"
#include "support/EventLog.h"
#include "tests/app/update/DfuEventRecorder.h"

namespace dfu_api_test {

using updatetest::DfuEventRecorder;

// A handle whose every operation answers `status` and writes nothing; it counts the records it is
// asked for.
class AnsweringDevice : public cDFUDevice {
public:
    explicit AnsweringDevice(DFU_STATUS status) : m_status(status) {}
    DFU_STATUS GetInfo(DFU_DEVICEINFO*) override {
        ++asked;
        return m_status;
    }
    DFU_STATUS GetFwInfo(int, DFU_FWINFO*) override {
        ++asked;
        return m_status;
    }
    DFU_STATUS UpdateDeviceFW(char*, int, char*, int, unsigned, unsigned, unsigned, bool, bool) override {
        return m_status;
    }
    DFU_STATUS UpdateReceiverFW(char*, int, char*, int, char*, int, unsigned, unsigned, unsigned, bool, bool) override {
        return m_status;
    }
    DFU_STATUS CancelDeviceUpdate() override { return m_status; }

    // Only GetInfo and GetFwInfo raise this count, so a test that sees zero knows neither record
    // query reached the device. The update and cancel calls leave it unchanged.
    int asked = 0;

private:
    // This is fixed at construction, so every override answers the same status for the device's
    // whole life.
    const DFU_STATUS m_status;
};

// Both records are filled with the 0xAA byte pattern, so any byte the API writes shows up as a
// change, even a zero.
struct Records {
    DFU_DEVICEINFO info;
    DFU_FWINFO fw;
    Records() {
        // Filling every byte, padding included, lets untouched() compare raw memory instead of
        // individual fields.
        std::memset(&info, 0xAA, sizeof info);
        std::memset(&fw, 0xAA, sizeof fw);
    }
    // This is true only if every byte of both records still holds 0xAA. A single written byte in
    // either record makes it false.
    bool untouched() const {
        const auto all = [](const void* data, std::size_t size) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0xAA; });
        };
        return all(&info, sizeof info) && all(&fw, sizeof fw);
    }
};

TEST(DFUApiTest, EveryCallGivenAnEmptyHandleAnswersInvalidDeviceAndLeavesTheRecord) {
    char image[4] = {};
    // Each entry pairs a name, streamed into failure messages, with a call that passes a
    // value-initialized handle. The update calls get a non-null four-byte image, so the image
    // argument itself is neither null nor empty.
    const std::vector<std::pair<const char*, std::function<DFU_STATUS(Records&)>>> calls = {
        {"DFU_GetDeviceInfo", [](Records& r) { return DFU_GetDeviceInfo({}, &r.info); }},
        {"DFU_GetFwInfo", [](Records& r) { return DFU_GetFwInfo({}, 0, &r.fw); }},
        {"DFU_UpdateDeviceFW",
         [&image](Records&) { return DFU_UpdateDeviceFW({}, image, 4, nullptr, 0, 0, 0, 0, false, false); }},
        {"DFU_UpdateReceiverFW",
         [&image](Records&) { return DFU_UpdateReceiverFW({}, image, 4, image, 4, nullptr, 0, 0, 0, 0, false, false); }},
        {"DFU_CancelDeviceUpdate", [](Records&) { return DFU_CancelDeviceUpdate({}); }},
    };
    for (const auto& [name, call] : calls) {
        // A fresh Records for each call keeps one call's writes from being blamed on the next.
        Records records;
        EXPECT_EQ(call(records), DFU_STATUS_INVALID_DEVICE) << name;
        EXPECT_TRUE(records.untouched()) << name;
    }
}

TEST(DFUApiTest, RecordsAreZeroedBeforeTheDeviceAnswers) {
    // The device answers NO_FW_INFO and writes nothing. Any zero found in the 0xAA-filled records
    // must therefore come from the API clearing them before it asks the device.
    const DFU_DEVICE device = std::make_shared<AnsweringDevice>(DFU_STATUS_NO_FW_INFO);
    Records records;
    EXPECT_EQ(DFU_GetFwInfo(device, 7, &records.fw), DFU_STATUS_NO_FW_INFO);
    EXPECT_EQ(records.fw.type, 0);
    EXPECT_EQ(records.fw.version, 0);
    EXPECT_EQ(records.fw.rdnf, 0);
    EXPECT_STREQ(records.fw.prefix, "");
    EXPECT_EQ(DFU_GetDeviceInfo(device, &records.info), DFU_STATUS_NO_FW_INFO);
    EXPECT_EQ(records.info.dfuControlTimeout, 0);
    EXPECT_STREQ(records.info.deviceName, "");
}

TEST(DFUApiTest, ANullRecordIsAnInvalidParameterAndTheDeviceIsNotAsked) {
    const auto device = std::make_shared<AnsweringDevice>(DFU_STATUS_OK);
    const std::vector<std::pair<const char*, std::function<DFU_STATUS()>>> calls = {
        {"DFU_GetDeviceInfo", [&device] { return DFU_GetDeviceInfo(device, nullptr); }},
        {"DFU_GetFwInfo", [&device] { return DFU_GetFwInfo(device, 0, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), DFU_STATUS_INVALID_PARAM) << name;
    }
    // This stays 0 only if both calls rejected the null record before reaching GetInfo or
    // GetFwInfo.
    EXPECT_EQ(device->asked, 0);
}

TEST(DFUApiTest, ErrorsReachOnlyTheErrorCallbackAndNothingReachesEitherAfterDeinitialize) {
    // The recorder's constructor installs its callbacks on the client singleton, and its
    // destructor deinitializes again at scope end.
    DfuEventRecorder recorder;
    const DFU_DEVICE device = std::make_shared<AnsweringDevice>(DFU_STATUS_OK);
    // In the recorded text "error 7 10 2 5", the type, the status, errorType and errorCode appear
    // as integers in that order.
    cClient::Instance().UpdateDeviceStatus(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_MAINAPP_ERROR,
                                           DFU_ERROR_INFO{DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_TIMEOUT});
    cClient::Instance().UpdateDeviceStatus(device, DFU_EVENT_PROGRESS, 42);
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"error 7 10 2 5", "event 6 42"}));
    // Shared-pointer equality shows that the handle given to the callback is the very object
    // passed in.
    EXPECT_EQ(recorder.handles().at(0), device);

    // After this call neither the progress report nor the error report below may be recorded, so
    // the count stays at two.
    EXPECT_EQ(DFU_Deinitialize(false), DFU_STATUS_OK);
    cClient::Instance().UpdateDeviceStatus(device, DFU_EVENT_PROGRESS, 43);
    cClient::Instance().UpdateDeviceStatus(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_MAINAPP_ERROR,
                                           DFU_ERROR_INFO{DEVIO_DFU_STATUS, 0x12});
    EXPECT_EQ(recorder.events().size(), 2u);
}

// The callback runs under the client's lock: Deinitialize returns only once it has ended.
TEST(DFUApiTest, DeinitializeWaitsForARunningCallback) {
    // These are static so the captureless lambda handed to Initialize can reach them without
    // captures.
    static std::promise<void> entered;
    static std::shared_future<void> release;
    static testsupport::EventLog order;
    std::promise<void> releaser;
    // Reassigning the static future before Initialize gives this run its own release signal.
    release = releaser.get_future().share();
    cClient::Instance().Initialize(
        [](void*, DFU_DEVICE, DFU_EVENTTYPE, int) {
            entered.set_value();
            release.wait();
            order.add("callback ends");
        },
        nullptr, nullptr);
    // The event is raised on its own thread because the callback blocks on `release` until the
    // test thread lets it go.
    std::thread raiser([] { cClient::Instance().UpdateDeviceStatus({}, DFU_EVENT_ENUMERATION_COMPLETE, 0); });
    entered.get_future().wait();
    std::promise<void> calling;
    std::thread quitter([&calling] {
        // Setting this only shows the thread is about to call Deinitialize.
        calling.set_value();
        DFU_Deinitialize(false);
        order.add("deinitialize returns");
    });
    calling.get_future().wait();
    // Releasing the callback lets it log "callback ends". If Deinitialize had not waited,
    // "deinitialize returns" could be logged first and the final check would fail.
    releaser.set_value();
    raiser.join();
    quitter.join();
    EXPECT_EQ(order.events(), (std::vector<std::string>{"callback ends", "deinitialize returns"}));
}

} // namespace dfu_api_test
