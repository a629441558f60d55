// The high-resolution wheel feature: the wheel mode on the wire, the reads and their short answers,
// the reset, the marking of the device before a mode is set, and the events of its notifications
// and of other programs' answers.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2121HiResWheel.h"
#include "support/EventLog.h"
#include "support/ScriptedDevice.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace feature2121_test {

using devio::ErrorCode;
using devio::IIFeature2121HiResWheel;
using testsupport::ScriptedAnswer;

// Checks the high-resolution wheel feature in two settings. Over a scripted device it checks the
// bytes SetWheelMode and Reset send and how each read copes with short answers. Over the simulated
// device of DeviceFixture it feeds raw reports through onReadHandler and checks the events
// WheelEvents logs. Parameters start at command byte 4, and the function index sits in the high
// nibble of byte 3. SetWheelMode must mark the device configured first, while Reset does not.
constexpr std::uint16_t kId = 0x2121;

// Renders a bool as "1" or "0" so several flags join into one string such as "110".
std::string flag(bool value) {
    return value ? "1" : "0";
}

// Subscribes to the feature's three event interfaces and writes each event as one line into log.
class WheelEvents : public devio::Subscriber<IIFeature2121HiResWheel::Report>,
                    public devio::Subscriber<IIFeature2121HiResWheel::SettingChange>,
                    public devio::Subscriber<IIFeature2121HiResWheel::RatchetSwitch> {
public:
    void attach(const std::shared_ptr<devio::Feature2121HiResWheel>& wheel) {
        // Handlers run inline on the delivering thread, so an event is already logged when the
        // handler call returns, and the tests read the log with no wait.
        const devio::safe_executor inline_executor(devio::immediate().get_executor_impl());
        devio::Subscriber<IIFeature2121HiResWheel::Report>::subscribe(wheel, inline_executor);
        devio::Subscriber<IIFeature2121HiResWheel::SettingChange>::subscribe(wheel, inline_executor);
        devio::Subscriber<IIFeature2121HiResWheel::RatchetSwitch>::subscribe(wheel, inline_executor);
    }
    void onGetAnalyticsData(unsigned int swid, std::vector<Byte> data) override {
        log.add("analytics " + std::to_string(swid) + " " + std::to_string(data.size()));
    }
    void onWheelMovement(bool flag4, unsigned int low, int v, int h) override {
        log.add("movement " + flag(flag4) + " " + std::to_string(low) + " " + std::to_string(v) + " " +
                std::to_string(h));
    }
    void onSettingChange(unsigned int swid, bool f0, bool f1, bool f2, unsigned int v1, unsigned int v2,
                         bool f3) override {
        log.add("setting " + std::to_string(swid) + " " + flag(f0) + flag(f1) + flag(f2) + " " +
                std::to_string(v1) + " " + std::to_string(v2) + " " + flag(f3));
    }
    void onRatchetSwitch(bool state) override { log.add("ratchet " + flag(state)); }
    testsupport::EventLog log;
};

// Over the scripted device, which marks itself configured at once: the bytes sent and the reading
// of answers of any length.
class Feature2121HiResWheelScriptedTest : public ::testing::Test {
protected:
    std::shared_ptr<testsupport::FakeDeviceManager> manager =
        std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::ScriptedDevice> scripted = testsupport::ScriptedDevice::create(manager);
    // Made with feature id kId, the value 4 and the Hpp20 protocol; wheel is null if the made
    // feature lacks the interface.
    std::shared_ptr<devio::Feature> made =
        devio::Feature::create_feature(kId, 4, scripted, devio::FeatureProtocol::Hpp20);
    std::shared_ptr<devio::IFeature2121HiResWheel> wheel =
        std::dynamic_pointer_cast<devio::IFeature2121HiResWheel>(made);

    // Returns the parameter bytes of the latest request by dropping the four bytes before them;
    // requests() must not be empty.
    Bytes lastParams() const {
        const Bytes command = scripted->requests().back().command;
        return Bytes(command.begin() + 4, command.end());
    }
};

TEST_F(Feature2121HiResWheelScriptedTest, BothSetWheelModeFormsSendTheModeAndReadItBack) {
    scripted->answerNext(ScriptedAnswer::payload({0x0B, 0x20, 0x40}));
    bool f0 = false, f1 = false, f2 = true, f3 = false;
    unsigned int v1 = 0, v2 = 0;
    // The six-input form packs its four flags into the first byte, 0x0D here, and sends 8 and 16
    // as the next two bytes. The answer 0x0B 0x20 0x40 comes back as flags 1 1 0 1 and values 32
    // and 64.
    ASSERT_TRUE(wheel->SetWheelMode(true, false, true, 8, 16, true, &f0, &f1, &f2, &v1, &v2, &f3));
    EXPECT_EQ(lastParams(), (Bytes{0x0D, 0x08, 0x10}));
    // The high nibble of command byte 3 is the function index, 2 for SetWheelMode.
    EXPECT_EQ(scripted->requests().back().command.at(3) >> 4, 2);
    EXPECT_EQ((std::vector<unsigned>{f0, f1, f2, v1, v2, f3}),
              (std::vector<unsigned>{1, 1, 0, 0x20, 0x40, 1}));
    // The mark was made once, before the send.
    EXPECT_EQ(scripted->configurations(), 1);

    scripted->answerNext(ScriptedAnswer::payload({0x03, 0x2C, 0x01}));
    // The shorter form takes two flags, two values and four outputs, here null; true, true, 300
    // and 1 go out as 0x03 0x2C 0x01.
    ASSERT_TRUE(wheel->SetWheelMode(true, true, 300, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(lastParams(), (Bytes{0x03, 0x2C, 0x01}));
}

TEST_F(Feature2121HiResWheelScriptedTest, ReadsTakeTheirBytesOrFailWithAShortAnswer) {
    // Each case scripts one answer for one read through the interface and checks either its text
    // or its failure.
    struct Case {
        const char* what;
        Bytes payload;
        std::function<bool(devio::IFeature2121HiResWheel&, std::string&)> read;
        const char* value; // empty: fails with CommandResponseTooShort
    };
    const auto capability = [](devio::IFeature2121HiResWheel& w, std::string& out) {
        // 9 marks outputs the answer leaves alone; the capability case expects both trailing
        // values to come out 0.
        unsigned int m = 9, a = 9, b = 9;
        bool c[5] = {};
        const bool ok = w.GetWheelCapability(&m, &c[0], &c[1], &c[2], &c[3], &c[4], &a, &b);
        out = std::to_string(m) + " " + flag(c[0]) + flag(c[1]) + flag(c[2]) + flag(c[3]) + flag(c[4]) + " " +
              std::to_string(a) + " " + std::to_string(b);
        return ok;
    };
    const auto mode = [](devio::IFeature2121HiResWheel& w, std::string& out) {
        bool f[4] = {};
        unsigned int v1 = 0, v2 = 0;
        const bool ok = w.GetWheelMode(&f[0], &f[1], &f[2], &v1, &v2, &f[3]);
        out = flag(f[0]) + flag(f[1]) + flag(f[2]) + " " + std::to_string(v1) + " " + std::to_string(v2) +
              " " + flag(f[3]);
        return ok;
    };
    const auto short_mode = [](devio::IFeature2121HiResWheel& w, std::string& out) {
        bool f0 = false, f1 = false;
        unsigned int v1 = 0, v2 = 0;
        // The four-output overload reads the same answer but hands back only two flags and the two
        // values.
        const bool ok = w.GetWheelMode(&f0, &f1, &v1, &v2);
        out = flag(f0) + flag(f1) + " " + std::to_string(v1) + " " + std::to_string(v2);
        return ok;
    };
    const auto ratchet = [](devio::IFeature2121HiResWheel& w, std::string& out) {
        bool state = false;
        const bool ok = w.GetRatchetSwitchState(&state);
        out = flag(state);
        return ok;
    };
    const auto analytics = [](devio::IFeature2121HiResWheel& w, std::string& out) {
        std::vector<Byte> data;
        const bool ok = w.GetAnalyticsData(&data);
        out = std::to_string(data.size());
        return ok;
    };
    // An answer is at least a short report: three parameter bytes, fewer only when cut short.
    const Case cases[] = {
        {"capability", {0x08, 0x1F, 0x00}, capability, "8 11111 0 0"},
        {"capability of one byte", {0x08}, capability, ""},
        {"mode", {0x0B, 0x20, 0x40}, mode, "110 32 64 1"},
        {"mode, four outputs", {0x0B, 0x20, 0x40}, short_mode, "11 32 64"},
        {"mode of two bytes", {0x0B, 0x20}, mode, ""},
        {"ratchet off", {0x02, 0x00, 0x00}, ratchet, "0"},
        {"ratchet on", {0x01, 0x00, 0x00}, ratchet, "1"},
        {"analytics of 16", Bytes(16, 0x7F), analytics, "16"},
        {"analytics of 15", Bytes(15, 0x7F), analytics, ""},
    };
    // The cases bound the lengths: capability fails with one byte, mode with two, and analytics
    // needs 16 and fails with 15. Ratchet 0x02 reads off and 0x01 reads on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scripted->answerNext(ScriptedAnswer::payload(c.payload));
        std::string value;
        const bool ok = c.read(*wheel, value);
        if (std::string(c.value).empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(value, c.value);
        }
    }
}

// Reset writes three zero bytes to function 2, the function SetWheelMode uses, and an answer with
// no bytes still counts as success.
TEST_F(Feature2121HiResWheelScriptedTest, ResetWritesTheDefaultModeAndTakesAnyAnswer) {
    scripted->answerNext(ScriptedAnswer::payload({}));
    EXPECT_TRUE(devio::get_and_catch(wheel->Reset()));
    EXPECT_EQ(lastParams(), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(scripted->requests().back().command.at(3) >> 4, 2);
    EXPECT_EQ(scripted->configurations(), 0); // a reset does not mark the device
}

// Fixture over the simulated device. loaded() adds the feature after makeUndiscovered, looks it up
// by id and attaches events, keeping the feature's index for building reports.
class Feature2121HiResWheelTest : public DeviceFixture {
protected:
    std::shared_ptr<devio::Feature2121HiResWheel> loaded() {
        makeUndiscovered();
        index = sim->addFeature(kId);
        // The cast yields null if the lookup fails or returns another type, and then no events are
        // attached; tests assert non-null.
        auto wheel = std::dynamic_pointer_cast<devio::Feature2121HiResWheel>(device->feature_by_id(kId));
        if (wheel) {
            events.attach(wheel);
        }
        return wheel;
    }
    Byte index = 0;
    WheelEvents events;
};

TEST_F(Feature2121HiResWheelTest, NotificationsAndOtherProgramsAnswersBecomeEvents) {
    auto wheel = loaded();
    ASSERT_NE(wheel, nullptr);
    struct Case {
        Bytes after_index; // function and software id, then parameters
        const char* event; // empty: none
    };
    const Case cases[] = {
        {{0x00, 0x13, 0xFF, 0xFE, 0x00, 0x05}, "movement 1 3 -2 5"},
        {{0x00, 0x00, 0x80, 0x00, 0x7F, 0xFF}, "movement 0 0 -32768 32767"},
        {{0x10, 0x01}, "ratchet 1"},
        {{0x20, 0x01}, ""},
        {{0x25, 0x0B, 0x20, 0x40}, "setting 5 110 32 64 1"},
        {{0x15, 0x0B, 0x20, 0x40}, ""},
        {{0x45, 0x01}, "analytics 5 16"}, // the engine pads every report to 16 parameter bytes
    };
    // The byte after the index holds the function or event in its high nibble and the software id
    // in its low one, so 0x25 is a function 2 answer for id 5 and gives a setting event. 0x00 and
    // 0x10 give movement and ratchet, while 0x20 and 0x15 give nothing. Movement 0x13 0xFF 0xFE
    // 0x00 0x05 splits into flag bit 4 set, low nibble 3, and signed big-endian -2 and 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.after_index[0]));
        events.log.clear();
        // Each report starts with the bytes 0x11 0xFF and the feature index, followed by the
        // case's bytes.
        Bytes report{0x11, 0xFF, index};
        report.insert(report.end(), c.after_index.begin(), c.after_index.end());
        device->onReadHandler(report, 0);
        const auto expected =
            std::string(c.event).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event};
        EXPECT_EQ(events.log.events(), expected);
    }
}

// Below their lengths the handlers stay silent. Four notification bytes are one fewer than the
// movement case uses, and a function 2 answer of two bytes is short of the three the setting case
// uses. Analytics takes exactly 16 bytes, so 17 produce nothing.
TEST_F(Feature2121HiResWheelTest, HandlersNeedTheirLengths) {
    auto wheel = loaded();
    ASSERT_NE(wheel, nullptr);
    wheel->onFeatureReport(0, {0x13, 0xFF, 0xFE, 0x00});
    wheel->onUnexpectedResponse(4, 5, Bytes(17, 0x01));
    wheel->onUnexpectedResponse(2, 5, {0x0B, 0x20});
    EXPECT_TRUE(events.log.events().empty());
    wheel->onUnexpectedResponse(4, 5, Bytes(16, 0x01));
    EXPECT_EQ(events.log.events(), std::vector<std::string>{"analytics 5 16"});
}

TEST_F(Feature2121HiResWheelTest, SetWheelModeSendsNothingWhenTheDeviceCannotBeMarked) {
    // ResetPolicy2 is set before the feature loads, and the Set that follows is expected to fail.
    manager->config()->set(devio::ConfigItem::ResetPolicy2, true);
    auto wheel = loaded(); // no configuration feature: the device cannot take a cookie
    ASSERT_NE(wheel, nullptr);
    EXPECT_FALSE(wheel->SetWheelMode(true, true, 1, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::FeatureNotPresent);
    EXPECT_FALSE(wheel->configured());
    EXPECT_FALSE(device->configured());
    // No request reached the feature on the simulated device, so the mode write never went out
    // after the failed mark.
    EXPECT_EQ(sim->requestCount(sim->featureCall(kId)), 0u);
}

} // namespace feature2121_test
} // namespace devicetest
