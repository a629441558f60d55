// The wireless-status feature: its notifications become one event per subscriber, read the same
// whatever their event number; too short a notification sets the error instead.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1D4BWirelessStatus.h"
#include "support/EventLog.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace feature1d4b_test {

using devio::ErrorCode;

// The id used both to add the feature to the simulator and to look it up on the device.
constexpr std::uint16_t kId = 0x1D4B;

// Logs each event as three digits for reconnect, config_needed and powerswitch in that order, "1"
// for true. For example, reconnect and config_needed true with powerswitch false gives "110".
class StatusEvents : public devio::Subscriber<devio::IIFeature1D4BWirelessStatus::Report> {
public:
    void onWirelessStatusEvent(bool reconnect, bool config_needed, bool powerswitch) override {
        log.add(std::string(reconnect ? "1" : "0") + (config_needed ? "1" : "0") + (powerswitch ? "1" : "0"));
    }
    testsupport::EventLog log;
};

class Feature1D4BWirelessStatusTest : public DeviceFixture {
protected:
    // The feature is added to an undiscovered device first, so the lookup by id must discover it
    // through the device. The returned index addresses the reports built below.
    void SetUp() override {
        makeUndiscovered();
        index = sim->addFeature(kId);
        found = device->feature_by_id(kId);
        status = std::dynamic_pointer_cast<devio::Feature1D4BWirelessStatus>(found);
        ASSERT_NE(status, nullptr) << devio::errstring();
        // The executor is built over immediate(), so the log is checked right after onReadHandler
        // without waiting for delivery.
        events.subscribe(status, devio::safe_executor(devio::immediate().get_executor_impl()));
    }
    Byte index = 0;
    std::shared_ptr<devio::IFeature> found;
    std::shared_ptr<devio::Feature1D4BWirelessStatus> status;
    StatusEvents events;
};

TEST_F(Feature1D4BWirelessStatusTest, NotificationsOfAnyNumberReadOnlyTheExactValueOneAsTrue) {
    struct Case {
        Byte function_byte; // event number << 4, software id 0
        Bytes flags;
        const char* event;
    };
    // The event numbers 0, 5 and 15 all decode alike. A flag byte of 0x02 or 0xFF reads as false,
    // so only the exact value 1 counts as true.
    const Case cases[] = {
        {0x00, {0x01, 0x01, 0x00}, "110"},
        {0x00, {0x02, 0x01, 0xFF}, "010"},
        {0x50, {0x01, 0x01, 0x00}, "110"},
        {0xF0, {0x00, 0x00, 0x01}, "001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.function_byte) << " " << c.event);
        events.log.clear();
        // Two fixed header bytes, the feature's index and the function byte, followed by the three
        // flag bytes.
        Bytes report{0x11, 0xFF, index, c.function_byte};
        report.insert(report.end(), c.flags.begin(), c.flags.end());
        device->onReadHandler(report, 0);
        EXPECT_EQ(events.log.events(), std::vector<std::string>{c.event});
    }
    // Another program's answer at the feature's index is no status report.
    events.log.clear();
    // 0x03 keeps event number 0 but sets a nonzero software id in the low nibble.
    device->onReadHandler({0x11, 0xFF, index, 0x03, 0x01, 0x01, 0x01}, 0);
    EXPECT_TRUE(events.log.events().empty());
}

TEST_F(Feature1D4BWirelessStatusTest, ThreeBytesAreDecodedAndTwoSetTheShortAnswerError) {
    // Resets the last error to Success so the check below shows that a three-byte report sets no
    // error.
    devio::ErrorStatus(ErrorCode::Success).extract();
    status->onFeatureReport(0, {0x01, 0x01, 0x01});
    EXPECT_EQ(events.log.events(), std::vector<std::string>{"111"});
    EXPECT_EQ(devio::errcode, ErrorCode::Success);

    // Two bytes produce no event, so the log still holds one entry, and they set
    // CommandResponseTooShort with a system code of 0.
    status->onFeatureReport(0, {0x01, 0x01});
    EXPECT_EQ(events.log.events().size(), 1u);
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(devio::errcode_sys, 0u);
}

} // namespace feature1d4b_test
} // namespace devicetest
