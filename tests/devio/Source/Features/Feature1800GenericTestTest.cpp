// Generic test and manufacturing-mode commands: how each frames its command, what it checks of the
// reply, and that every notification reaches the subscribers as it came.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1800GenericTest.h"
#include "devio/Source/Features/Feature1801ManufacturingMode.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1800_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Each call to scripted() makes a new feature of the given class over the current scripted device.
class Feature1800GenericTestTest : public testsupport::FeatureFixture {
protected:
    // Sends through the feature of `id` (0x1800 or 0x1801) over the scripted device.
    bool sendCommand(int id, Byte command, Bytes params, Bytes* response) {
        if (id == 0x1800) {
            return scripted<devio::Feature1800GenericTest>(id)->sendCommand(command, params, response);
        }
        return scripted<devio::Feature1801ManufacturingMode>(id)->sendCommand(command, params, response);
    }
    // The function number is the high nibble of the fourth command byte, e.g. 0x50 gives 5.
    int lastFunction() const { return scriptedDevice->requests().back().command[3] >> 4; }
};

// 0x1800 sends the command byte before the parameters on function 0 and wants it echoed in the
// first reply byte. 0x1801 uses the command as the function number, sends only the parameters and
// does not check the reply.
TEST_F(Feature1800GenericTestTest, CommandsAreFramedAndTheirRepliesCheckedByEachFeaturesRule) {
    struct Case {
        const char* name;
        int id;
        Byte command;
        Bytes params;
        Bytes reply;
        bool ok;
        ErrorCode error; // when not ok
        int function;
        Bytes sent;
    };
    const Case cases[] = {
        {"test: command first, echoed",
         0x1800,
         0x21,
         {0x01, 0x02},
         {0x21, 0xAA, 0x00},
         true,
         {},
         0,
         {0x21, 0x01, 0x02}},
        {"test: wrong echo",
         0x1800,
         0x21,
         {0x01, 0x02},
         {0x22, 0xAA, 0x00},
         false,
         ErrorCode::CommandResponseInvalid,
         0,
         {0x21, 0x01, 0x02}},
        {"manufacturing: command is the function",
         0x1801,
         0x05,
         {0x01},
         {0x77, 0x00, 0x00},
         true,
         {},
         5,
         {0x01}},
        {"manufacturing: no parameters", 0x1801, 0x0F, {}, {0x00, 0x00, 0x00}, true, {}, 15, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scripted device for each case, so its request list and scripted answers start
        // empty.
        scriptedDevice.reset();
        // Preset to 0xEE so a rejected reply can be seen to leave the caller's vector untouched.
        Bytes response{0xEE};
        scripted<devio::Feature>(c.id); // makes the scripted device
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        EXPECT_EQ(sendCommand(c.id, c.command, c.params, &response), c.ok);
        EXPECT_EQ(lastScriptedParams(), c.sent);
        EXPECT_EQ(lastFunction(), c.function);
        if (c.ok) {
            EXPECT_EQ(response, c.reply);
        } else {
            EXPECT_EQ(devio::errcode, c.error);
            EXPECT_EQ(response, Bytes{0xEE});
        }
    }
}

TEST_F(Feature1800GenericTestTest, ResultsNeedNoResponseVectorAndFailedSendsKeepTheirError) {
    for (int id : {0x1800, 0x1801}) {
        SCOPED_TRACE(id);
        scriptedDevice.reset();
        scripted<devio::Feature>(id);
        // The reply starts with 0x03, echoing the command, so 0x1800 accepts it too.
        scriptedDevice->answerNext(ScriptedAnswer::payload({0x03, 0x00, 0x00}));
        // A null response pointer is allowed; the result is only reported as true or false.
        EXPECT_TRUE(sendCommand(id, 0x03, {}, nullptr));
        // The scripted failure's own code stays in errcode rather than being replaced by a generic
        // one.
        scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::Hpp20InvalidFunctionId));
        Bytes response{0xEE};
        EXPECT_FALSE(sendCommand(id, 0x03, {}, &response));
        EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidFunctionId);
        EXPECT_EQ(response, Bytes{0xEE});
    }
}

// 0x12 does not fit the four-bit function field (the largest case above is 0x0F, function 15), so
// it is refused with Hpp20InvalidArgument and no request is made.
TEST_F(Feature1800GenericTestTest, ManufacturingCommandBeyondTheFunctionNibbleIsRefusedUnsent) {
    auto feature = scripted<devio::Feature1801ManufacturingMode>(0x1801);
    EXPECT_FALSE(feature->sendCommand(0x12, {}, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidArgument);
    EXPECT_TRUE(scriptedDevice->requests().empty());
}

// Logs every test response as "<event> <payload>".
template <typename Response>
class ResponseRecorder : public devio::Subscriber<Response> {
public:
    // Records each response as its event number followed by the payload, in order of delivery.
    void onTestResponse(int event, const Bytes& payload) override {
        log.add(testsupport::joined(event, payload));
    }
    testsupport::EventLog log;
};

// Each payload reaches subscribers padded with zeros to 16 bytes; an empty one gives sixteen
// zeros. Every notification, including function 0, is passed on with its number.
TEST_F(Feature1800GenericTestTest, EveryNotificationReachesSubscribersWithItsEventAndWholePayload) {
    listFeature(0x1800);
    listFeature(0x1801);
    auto test = feature<devio::IFeature1800GenericTest>();
    auto manufacturing = feature<devio::IFeature1801ManufacturingMode>();
    ASSERT_NE(test, nullptr);
    ASSERT_NE(manufacturing, nullptr);
    ResponseRecorder<devio::IIFeature1800GenericTest::GenericResponse> test_events;
    ResponseRecorder<devio::IIFeature1801ManufacturingMode::GenericResponse> manufacturing_events;
    test_events.subscribe(test, executor());
    manufacturing_events.subscribe(manufacturing, executor());

    notify(0x1800, 7, {0x01, 0x02});
    notify(0x1801, 7, {0x03});
    notify(0x1801, 0, {});
    ASSERT_TRUE(delivered());

    EXPECT_EQ(test_events.log.events(),
              (std::vector<std::string>{"7 01.02.00.00.00.00.00.00.00.00.00.00.00.00.00.00"}));
    EXPECT_EQ(manufacturing_events.log.events(),
              (std::vector<std::string>{"7 03.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00",
                                        "0 00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00"}));
    // One named delivery job per notification, in the order they were sent.
    EXPECT_EQ(naming->names(),
              (std::vector<std::string>{"Feature1800GenericTest::GenericResponse::onTestResponse",
                                        "Feature1801ManufacturingMode::GenericResponse::onTestResponse",
                                        "Feature1801ManufacturingMode::GenericResponse::onTestResponse"}));
}

} // namespace feature1800_test
