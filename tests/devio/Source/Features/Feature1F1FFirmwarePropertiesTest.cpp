// Firmware properties: the list GetAll builds, little-endian values with their ranges, the index
// echo, change reports to the changed property alone, and properties that outlive their feature.

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1F1FFirmwareProperties.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/HidppFrame.h"
#include "support/EventLog.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1f1f_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Property = devio::IFeature1F1FFirmwareProperty;
using testsupport::ScriptedAnswer;
using testsupport::ScriptedCase;

constexpr Byte kInt = 0x04;   // integer, four bytes
constexpr Byte kFloat = 0x14; // float, four bytes
// The flag bit that makes a property's minimum and maximum come from the reply.
constexpr Byte kRange = 0x01;

// A GetInfo reply: index, info, flags, then value, minimum and maximum little-endian.
Bytes info(Byte index, Byte type, Byte flags, std::uint32_t value, std::uint32_t minimum = 0,
           std::uint32_t maximum = 0) {
    // Sixteen bytes: index, type and flags at 0 to 2, then value, minimum and maximum at 3, 7 and
    // 11, with byte 15 left zero. For example, a value of 5 puts 05 00 00 00 at bytes 3 to 6.
    Bytes reply(16, 0x00);
    reply[0] = index;
    reply[1] = type;
    reply[2] = flags;
    std::size_t at = 3;
    for (std::uint32_t word : {value, minimum, maximum}) {
        devio::wire::put_le32(reply, at, word);
        at += 4;
    }
    return reply;
}

// A GetName reply: the index, then the name padded with zeros to 15 bytes.
Bytes name(Byte index, const std::string& text) {
    // The resize makes the reply sixteen bytes, so "gain" reads back with 11 trailing NULs.
    Bytes reply = devio::hidpp::joined({index}, text);
    reply.resize(16, 0x00);
    return reply;
}

// A reply about `index` carrying `value` at bytes 2-5.
Bytes valueReply(Byte index, std::uint32_t value) {
    Bytes reply(16, 0x00);
    reply[0] = index;
    // Bytes 2 to 5 hold the value low byte first, so 0x01020304 is sent as 04 03 02 01.
    reply[1] = 0x04;
    devio::wire::put_le32(reply, 2, value);
    return reply;
}

std::uint32_t bits(float value) {
    // The float's bit pattern, so it can travel as a little-endian word in an info reply.
    return std::bit_cast<std::uint32_t>(value);
}

class Feature1F1FFirmwarePropertiesTest : public testsupport::ScriptedFeatureFixture {
protected:
    std::shared_ptr<devio::Feature1F1FFirmwareProperties> properties() {
        // Cached so that every call in a test reaches the same feature instance and the list
        // GetAll built on it.
        if (!m_feature) {
            m_feature = scripted<devio::Feature1F1FFirmwareProperties>(0x1F1F);
        }
        return m_feature;
    }
    // Scripts GetAll's replies: the count, then a name and an information reply per property.
    void scriptAll(const std::vector<std::pair<Bytes, Bytes>>& named) {
        // The count reply's first byte is the number of properties. The name and information
        // replies follow per property, in the order GetAll asks for them.
        scriptedDevice->answerNext(ScriptedAnswer::payload({static_cast<Byte>(named.size()), 0x00, 0x00}));
        for (const auto& [n, i] : named) {
            scriptedDevice->answerNext(ScriptedAnswer::payload(n));
            scriptedDevice->answerNext(ScriptedAnswer::payload(i));
        }
    }
    // GetAll over one property of the given information reply; that property.
    std::shared_ptr<Property> only(const Bytes& information) {
        scriptAll({{name(0, "p"), information}});
        EXPECT_TRUE(properties()->GetAll());
        return properties()->GetPropertyAt(0);
    }
    static std::string printed() {
        // Flushes stdout before taking the capture so that buffered output is included. It must
        // follow a CaptureStdout call.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    std::shared_ptr<devio::Feature1F1FFirmwareProperties> m_feature;
};

TEST_F(Feature1F1FFirmwarePropertiesTest, GetAllReadsTheCountThenEachNameAndInformation) {
    testing::internal::CaptureStdout();
    scriptAll({{name(0, "gain"), info(0, kInt, kRange, 5, 1, 9)},
               {name(1, "bias"), info(1, kFloat, 0x02, bits(0.5f))}});
    ASSERT_TRUE(properties()->GetAll());
    std::vector<std::string> sent;
    for (const auto& request : scriptedDevice->requests()) {
        // The function number is the high nibble of byte 3, so "2 00" means function 2 with the
        // parameter 0, and "0 " means function 0 with no parameters.
        sent.push_back(testsupport::joined(request.command[3] >> 4, paramsOf(request.command)));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"0 ", "2 00", "1 00", "2 01", "1 01"}));
    ASSERT_EQ(properties()->GetPropertyCount(), 2u);
    const auto gain = properties()->GetPropertyAt(0);
    const auto bias = properties()->GetPropertyAt(1);
    EXPECT_EQ(gain->name(), std::string("gain") + std::string(11, '\0'));
    EXPECT_EQ(testsupport::joined(gain->isInt32(), gain->valueInt32(), gain->minValueInt32(),
                                  gain->maxValueInt32(), gain->dataSizeInBytes(), gain->isReadOnly()),
              "1 5 1 9 4 0");
    EXPECT_TRUE(bias->isFloat());
    EXPECT_TRUE(bias->isReadOnly());
    EXPECT_EQ(bias->valueFloat(), 0.5f);
    // The flags 0x02 carry no range bit, so the float gets the full float limits. hasRange is
    // still true, and flag 0x02 makes it read-only.
    EXPECT_EQ(bias->minValueFloat(), std::numeric_limits<float>::lowest());
    EXPECT_EQ(bias->maxValueFloat(), std::numeric_limits<float>::max());
    EXPECT_TRUE(bias->hasRange());
    EXPECT_EQ(properties()->GetPropertyAt(2), nullptr);
    // GetAll prints the count and, for the integer alone, its value, minimum and maximum.
    EXPECT_EQ(printed(), "props: 2\ncmm: 5 1 9\n");
}

TEST_F(Feature1F1FFirmwarePropertiesTest, GetAllOfNothingLeavesAnEmptyListAndStopsAtAFailingProperty) {
    scriptAll({{name(0, "a"), info(0, kInt, kRange, 1)}});
    ASSERT_TRUE(properties()->GetAll());
    // A count of zero succeeds and clears the earlier one-property list.
    scriptAll({});
    EXPECT_TRUE(properties()->GetAll());
    EXPECT_EQ(properties()->GetPropertyCount(), 0u);
    EXPECT_EQ(properties()->GetPropertyAt(0), nullptr);

    // The second property's name comes back under another index: the first stays, the second is
    // kept with what was read, and nothing more is asked.
    scriptAll({{name(0, "a"), info(0, kInt, kRange, 1)}, {name(7, "b"), info(1, kInt, kRange, 2)}});
    const std::size_t before = scriptedDevice->requests().size();
    EXPECT_FALSE(properties()->GetAll());
    // The four requests are the count, name 0, information 0 and name 1. The information for the
    // second property is never requested once its name comes back under index 7.
    EXPECT_EQ(scriptedDevice->requests().size(), before + 4);
    ASSERT_EQ(properties()->GetPropertyCount(), 2u);
    EXPECT_EQ(properties()->GetPropertyAt(0)->valueInt32(), 1);
    EXPECT_EQ(properties()->GetPropertyAt(1)->name(), "");
}

TEST_F(Feature1F1FFirmwarePropertiesTest, IntegerWithoutRangeGetsTheExtremesAndPrintsThem) {
    testing::internal::CaptureStdout();
    // Without the range bit, the 3 and 4 in the reply are ignored and the int limits are used
    // instead. The value 0xFFFFFFF9 reads back as -7.
    const auto property = only(info(0, kInt, 0x00, static_cast<std::uint32_t>(-7), 3, 4));
    EXPECT_EQ(property->minValueInt32(), std::numeric_limits<int>::min());
    EXPECT_EQ(property->maxValueInt32(), std::numeric_limits<int>::max());
    EXPECT_TRUE(property->hasRange());
    EXPECT_EQ(printed(), "props: 1\ncmm: -7 -2147483648 2147483647\n");
}

TEST_F(Feature1F1FFirmwarePropertiesTest, ValuesAreReadAndWrittenLittleEndianUnderTheIndexEcho) {
    const auto integer = only(info(0, kInt, kRange, 1, 0, 100));
    // Type 2: neither an integer nor a float. The list now holds it; `integer` lives on.
    const auto other = only(info(0, 0x24, kRange, 0x11111111));
    // A read sends function 3 with the index and 0xFF. A write sends function 4 with index, 0x04,
    // the value low byte first, 0xFF and zero padding, so -2 becomes FE FF FF FF. Subscribe and
    // unsubscribe use functions 5 and 6. A short or wrongly indexed reply leaves 42 and subscribed
    // unchanged, and a write that gets no reply still leaves the requested 9.
    const ScriptedCase cases[] = {
        {"read",
         {valueReply(0, 0x01020304)},
         [&] { return properties()->GetValue(integer.get()); },
         true,
         {},
         3,
         {0x00, 0xFF},
         [&] { EXPECT_EQ(integer->valueInt32(), 0x01020304); }},
        {"write: the device's value is taken",
         {valueReply(0, 42)},
         [&] { return integer->setValueInt32(-2); },
         true,
         {},
         4,
         {0x00, 0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         [&] { EXPECT_EQ(integer->valueInt32(), 42); }},
        {"fifteen bytes",
         {Bytes(15, 0x00)},
         [&] { return properties()->GetValue(integer.get()); },
         false,
         ErrorCode::CommandResponseTooShort,
         3,
         {0x00, 0xFF},
         [&] { EXPECT_EQ(integer->valueInt32(), 42); }},
        {"another index",
         {valueReply(1, 7)},
         [&] { return properties()->GetValue(integer.get()); },
         false,
         ErrorCode::CommandResponseInvalid,
         3,
         {0x00, 0xFF},
         [&] { EXPECT_EQ(integer->valueInt32(), 42); }},
        {"a failed write keeps the value not confirmed",
         {std::nullopt},
         [&] { return integer->setValueInt32(9); },
         false,
         ErrorCode::NoResponse,
         4,
         {0x00, 0x04, 0x09, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         [&] { EXPECT_EQ(integer->valueInt32(), 9); }},
        {"subscribe",
         {valueReply(0, 0)},
         [&] { return integer->subscribe(); },
         true,
         {},
         5,
         {0x00, 0xFF},
         [&] { EXPECT_TRUE(integer->subscribed()); }},
        {"subscribe echoed wrong",
         {valueReply(3, 0)},
         [&] { return integer->subscribe(); },
         false,
         ErrorCode::CommandResponseInvalid,
         5,
         {0x00, 0xFF},
         [&] { EXPECT_TRUE(integer->subscribed()); }},
        {"unsubscribe",
         {valueReply(0, 0)},
         [&] { return integer->unsubscribe(); },
         true,
         {},
         6,
         {0x00, 0xFF},
         [&] { EXPECT_FALSE(integer->subscribed()); }},
        {"a property of neither type writes zeros and keeps its values",
         {valueReply(0, 5)},
         [&] { return properties()->SetValue(other.get()); },
         true,
         {},
         4,
         {0x00, 0x04, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         [&] {
             // Neither type flag is set, and valueInt32 reads 0 even after a reply carrying 5.
             EXPECT_EQ(testsupport::joined(other->isInt32(), other->isFloat(), other->valueInt32()), "0 0 0");
         }},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

TEST_F(Feature1F1FFirmwarePropertiesTest, NullPropertiesAreRefusedUnsent) {
    const ScriptedCase cases[] = {
        {"info", {}, [&] { return properties()->GetInfo(nullptr); }, false},
        {"name", {}, [&] { return properties()->GetName(nullptr); }, false},
        {"value", {}, [&] { return properties()->GetValue(nullptr); }, false},
        {"set", {}, [&] { return properties()->SetValue(nullptr); }, false},
        {"subscribe", {}, [&] { return properties()->Subscribe(nullptr); }, false},
        {"unsubscribe", {}, [&] { return properties()->Unsubscribe(nullptr); }, false},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

class ChangeRecorder : public devio::Subscriber<Property::Notification> {
public:
    explicit ChangeRecorder(std::string name) : m_name(std::move(name)) {}
    // One log entry per change notification, labelled with the recorder's name.
    void onPropertyChanged() override { log.add(m_name); }
    testsupport::EventLog log;

private:
    std::string m_name;
};

TEST_F(Feature1F1FFirmwarePropertiesTest, ChangeReportsReachOnlyTheChangedPropertiesOfTheList) {
    // A change record is a two-byte lead with the index first, followed by the value low byte
    // first at the property's size. Here property 2 gets 0x84030201, and the trailing 0xFF is too
    // short to form another record.
    const Bytes record{0x02, 0x00, 0x01, 0x02, 0x03, 0x84, 0xFF};
    // The list is still empty here, so the record finds no property and changes nothing.
    properties()->onFeatureReport(0, record); // before GetAll: no property to reach

    scriptAll({{name(0, "a"), info(0, kInt, kRange, 1)},
               {name(1, "b"), info(1, kFloat, kRange, bits(1.0f))},
               {name(2, "c"), info(2, kInt, kRange, 3)}});
    ASSERT_TRUE(properties()->GetAll());
    ChangeRecorder recorder("changed");
    for (unsigned int i = 0; i < 3; ++i) {
        recorder.subscribe(properties()->GetPropertyAt(i), executor());
    }
    const auto at = [&](unsigned int i) { return properties()->GetPropertyAt(i); };

    // A report under function 1 changes nothing. The one under function 0 changes property 2
    // alone, so property 0 keeps 1 and one event is logged.
    properties()->onFeatureReport(1, record);
    properties()->onFeatureReport(0, record);
    EXPECT_EQ(at(2)->valueInt32(), static_cast<int>(0x84030201));
    EXPECT_EQ(at(0)->valueInt32(), 1);
    EXPECT_EQ(recorder.log.count(), 1u);

    // Two records; then one cut short, whose value would pass the end.
    properties()->onFeatureReport(0, {0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x40,
                                      0x02, 0x00, 0x09, 0x00, 0x00});
    // The first record sets property 0 to 5 and the second sets the float to 0x40400000, which is
    // 3.0. Index 2 then has three bytes where four are needed, so it keeps its value.
    EXPECT_EQ(at(0)->valueInt32(), 5);
    EXPECT_EQ(at(1)->valueFloat(), 3.0f);
    EXPECT_EQ(at(2)->valueInt32(), static_cast<int>(0x84030201));
    // An index past the list stops the report.
    properties()->onFeatureReport(0,
                                  {0x09, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00});
    EXPECT_EQ(at(0)->valueInt32(), 5);
    EXPECT_EQ(recorder.log.count(), 3u);
    // Each delivered event records the notification's name once, so three events give three names.
    EXPECT_EQ(naming->names(),
              std::vector<std::string>(3, "IFeature1F1FFirmwareProperty::Notification::onPropertyChanged"));
}

TEST_F(Feature1F1FFirmwarePropertiesTest, ChangeRecordsTakeTheirPropertysSizeUpToAFullReport) {
    // Integer properties of one, two, four and one bytes.
    scriptAll({{name(0, "a"), info(0, 0x01, kRange, 0)},
               {name(1, "b"), info(1, 0x02, kRange, 0)},
               {name(2, "c"), info(2, kInt, kRange, 0)},
               {name(3, "d"), info(3, 0x01, kRange, 0)}});
    ASSERT_TRUE(properties()->GetAll());
    ChangeRecorder recorder("changed");
    for (unsigned int i = 0; i < 4; ++i) {
        recorder.subscribe(properties()->GetPropertyAt(i), executor());
    }
    // Sixteen bytes, as the engine hands every report on; the last record ends at the last byte.
    properties()->onFeatureReport(
        0, {0x00, 0x00, 0x7F, 0x01, 0x00, 0x34, 0x12, 0x02, 0x00, 0x78, 0x56, 0x34, 0x12, 0x03, 0x00, 0x05});
    std::vector<int> values;
    for (unsigned int i = 0; i < 4; ++i) {
        values.push_back(properties()->GetPropertyAt(i)->valueInt32());
    }
    EXPECT_EQ(values, (std::vector<int>{0x7F, 0x1234, 0x12345678, 0x05}));
    EXPECT_EQ(recorder.log.count(), 4u);
}

TEST_F(Feature1F1FFirmwarePropertiesTest, APropertyOutlivingItsFeatureAnswersDeviceRemoved) {
    const auto property = only(info(0, kInt, kRange, 1));
    // Dropping both the feature and the scripted device leaves the property with nothing to send
    // through.
    m_feature.reset();
    scriptedDevice.reset();
    for (const auto& call : std::vector<std::function<bool()>>{
             [&] { return property->subscribe(); }, [&] { return property->unsubscribe(); },
             [&] { return property->setValueInt32(3); }, [&] { return property->setValueFloat(3.0f); }}) {
        sentinel();
        EXPECT_FALSE(call());
        EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    }
    // Reads 3, the value given to setValueInt32, though every call failed.
    EXPECT_EQ(property->valueInt32(), 3);
}

// The report thread decodes change reports while the caller rebuilds the list.
TEST_F(Feature1F1FFirmwarePropertiesTest, ChangeReportsRacingGetAllStayWithinTheList) {
    listFeature(0x1F1F);
    constexpr Byte kCount = 4;
    // The simulator answers a count of 4, then a name and information under the index in the
    // request's byte 4, so every rebuilt property carries its own index.
    sim->onFeature(0x1F1F, 0, [](const testsupport::Report&) { return testsupport::SimReply::ok({kCount}); });
    sim->onFeature(0x1F1F, 2, [](const testsupport::Report& request) {
        return testsupport::SimReply::ok(name(request[4], "p"));
    });
    sim->onFeature(0x1F1F, 1, [](const testsupport::Report& request) {
        return testsupport::SimReply::ok(info(request[4], kInt, kRange, 0));
    });
    auto listed = feature<devio::IFeature1F1FFirmwareProperties>();
    ASSERT_NE(listed, nullptr);
    testing::internal::CaptureStdout();
    // Each notification holds records for index 0 with value 1 and index 3 with value 2, arriving
    // while the list is rebuilt ten times.
    std::thread reports([this] {
        for (int round = 0; round < 50; ++round) {
            notify(0x1F1F, 0, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF});
        }
    });
    for (int round = 0; round < 10; ++round) {
        EXPECT_TRUE(listed->GetAll());
    }
    reports.join();
    ASSERT_TRUE(delivered());
    // Ends the stdout capture, discarding what the rebuilds printed.
    printed();
    ASSERT_EQ(listed->GetPropertyCount(), kCount);
    for (unsigned int i = 0; i < kCount; ++i) {
        // After the race, each property's index still equals its position in the list.
        EXPECT_EQ(listed->GetPropertyAt(i)->index(), i);
    }
}

} // namespace feature1f1f_test
