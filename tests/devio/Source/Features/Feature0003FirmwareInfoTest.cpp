// The firmware-information feature: its decoders, records, model ids, entity search, information
// string and formatted version, over the scripted device (short and failing answers) and the
// simulated one (whole entity tables).

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "support/Eventually.h"
#include "support/FakeDeviceManager.h"
#include "support/FeatureFixture.h"
#include "support/ScriptedDevice.h"

namespace feature0003_test {

using devio::Byte;
using devio::Cached;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Info = devio::Feature0003FirmwareInfo;
using Record = devio::IFeature0003FirmwareInfo::GetFwInfoResponse;
using testsupport::ScriptedAnswer;

// Drives the firmware-information feature at index kIndex under Hpp20, mostly over a scripted
// device whose queued answers feed the calls in order, and once over a simulated device that
// serves a whole entity table. countPayload and entityPayload build the answers for the
// entity-count and per-entity requests, and entitiesAsked reads back which entities were asked
// for. makeDevice swaps in a fresh device with a chosen pid, and the tests call it between cases
// so that answers and request logs do not carry over. failureOf turns a failed future into the
// global last-error code, so future and synchronous forms can be checked the same way.
constexpr Byte kIndex = 2;

// An entity-count payload: count, unit id, transport, three model ids, extended model id.
Bytes countPayload(Byte count, unsigned unit = 0, unsigned transport = 0, unsigned pid1 = 0, Byte extended = 0) {
    // The answer is fourteen bytes: the unit id big-endian in bytes 1-4, transport in 5-6, the
    // first model id in 7-8, the other two model ids left zero in 9-12, and the extended model id
    // in byte 13.
    return {count,
            static_cast<Byte>(unit >> 24),
            static_cast<Byte>(unit >> 16),
            static_cast<Byte>(unit >> 8),
            static_cast<Byte>(unit),
            static_cast<Byte>(transport >> 8),
            static_cast<Byte>(transport),
            static_cast<Byte>(pid1 >> 8),
            static_cast<Byte>(pid1),
            0, 0, 0, 0, extended};
}

// An entity payload: type, prefix, version, build, the active byte.
Bytes entityPayload(Byte type, const std::string& prefix, unsigned version, unsigned build, Byte rdnf) {
    // Starts from sixteen zero bytes and copies the prefix in from byte 1. Version, build and the
    // active byte follow straight after the prefix, so a three-letter prefix puts the version at
    // bytes 4-5, the build at 6-7 and the active byte at 8. A prefix of another length shifts
    // those fields.
    Bytes payload(16, 0);
    payload[0] = type;
    auto at = std::copy(prefix.begin(), prefix.end(), payload.begin() + 1);
    for (Byte byte : {static_cast<Byte>(version >> 8), static_cast<Byte>(version),
                      static_cast<Byte>(build >> 8), static_cast<Byte>(build), rdnf}) {
        *at++ = byte;
    }
    return payload;
}

class Feature0003FirmwareInfoTest : public ::testing::Test {
protected:
    // Features made earlier stay built on the previous device, so the tests make new features
    // after calling this.
    void makeDevice(int pid) {
        testsupport::SimConfig config;
        config.pid = pid;
        device = testsupport::ScriptedDevice::create(manager, config);
    }

    // set_table_entry records the feature's version (1 by default), which GetFwInfoString later
    // reports through its version output.
    std::shared_ptr<Info> feature(int version = 1) {
        auto made = devio::Feature::create_feature(0x0003, kIndex, device, devio::FeatureProtocol::Hpp20);
        made->set_table_entry(false, false, false, version);
        features.push_back(made);
        return std::dynamic_pointer_cast<Info>(made);
    }

    // The entities asked for, in order (function 1 only).
    std::vector<int> entitiesAsked() const {
        std::vector<int> asked;
        for (const auto& request : device->requests()) {
            // Command byte 3 holds the function in its high nibble and byte 4 holds the entity, so
            // only function-1 requests are listed and requests for other functions are skipped.
            if ((request.command[3] >> 4) == 1) {
                asked.push_back(request.command[4]);
            }
        }
        return asked;
    }

    template <typename T>
    static ErrorCode failureOf(devio::future<T> result) {
        // get_and_catch consumes the future and leaves any failure code in errcode, which is
        // returned here.
        devio::get_and_catch(std::move(result));
        return devio::errcode;
    }

    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::ScriptedDevice> device = testsupport::ScriptedDevice::create(manager);
    std::vector<std::shared_ptr<devio::Feature>> features;
};

// A three-byte answer gives count 2, with 0x12 and 0x34 landing in the top half of the unit id.
// Two of the four pids get unit id 0 from the feature instead.
TEST_F(Feature0003FirmwareInfoTest, EntityCountDecodesShortRepliesAsZerosAndWithholdsTheUnitIdOfTwoProducts) {
    struct Case {
        int pid;
        unsigned unit;
    };
    const Case cases[] = {{0xC0DE, 0x12340000}, {0xB342, 0}, {0xB362, 0}, {0xB363, 0x12340000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        makeDevice(c.pid);
        device->answerNext(ScriptedAnswer::payload({0x02, 0x12, 0x34}));
        const auto response = feature()->GetEntityCount(Cached::No).get();
        EXPECT_EQ(response.count, 2u);
        EXPECT_EQ(response.unitId, c.unit);
        // The answer stops after byte 2, so transport, all three model ids and the extended id
        // read as zero.
        EXPECT_EQ(response.transport + response.pid1 + response.pid2 + response.pid3 + response.extendedModelId, 0u);
        EXPECT_EQ(device->requests().back().cached, Cached::No);
    }
    // The static decoder applies no rule of its own.
    Bytes reply{0x07, 0xAA, 0xBB};
    unsigned count = 0;
    unsigned unit = 0;
    // The same truncation applies here: 0xAA and 0xBB fill the top two bytes, giving 0xAABB0000.
    Info::DecodeFwEntityCountResponse(reply, &count, &unit);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(unit, 0xAABB0000u);
}

// Entity 256 is sent as low byte 0x00, but the record keeps 256. Across the cases, the type comes
// from the low nibble of byte 0 (0x31 gives 1). Bytes 0x00, 0x7F and 0x80 in the prefix print as
// blanks. Versions print as four uppercase hex digits. Only bit 0 of the active byte counts (0x03
// is active, 0x02 is not). extra_data is seven bytes in each case, however short the answer.
TEST_F(Feature0003FirmwareInfoTest, EntityRecordDecodesTypePrefixVersionsActiveAndSevenExtraBytes) {
    struct Case {
        Bytes payload;
        int type;
        std::string prefix;
        unsigned short version, build;
        std::string version_text, build_text;
        bool active;
    };
    const Case cases[] = {
        {{0x31, 0x00, 0x42, 0x80}, 1, " B ", 0, 0, "0000", "0000", false},
        {{0x00, 'M', 'P', 'M', 0x12, 0x0A, 0x00, 0x2B, 0x03}, 0, "MPM", 0x120A, 0x002B, "120A", "002B", true},
        {{0x0A, 0x7F, 0x20, 0x7E, 0x00, 0xAB, 0, 0, 0x02}, 10, "  ~", 0x00AB, 0, "00AB", "0000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.payload));
        device->answerNext(ScriptedAnswer::payload(c.payload));
        const Record record = feature()->GetFwInfo(256, Cached::Yes).get();
        EXPECT_EQ(device->requests().back().command[4], 0x00); // the low byte of the entity
        EXPECT_EQ(record.entity, 256);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.prefix, c.prefix);
        EXPECT_EQ(record.bcdVersion, c.version);
        EXPECT_EQ(record.bcdBuild, c.build);
        EXPECT_EQ(record.version, c.version_text);
        EXPECT_EQ(record.build, c.build_text);
        EXPECT_EQ(record.active, c.active);
        EXPECT_EQ(record.extra_data.size(), 7u);
    }
}

TEST_F(Feature0003FirmwareInfoTest, SynchronousRecordWantsSixteenBytesAndHandsOutTheWholeActiveByte) {
    auto info = feature();
    // Cutting the payload to fifteen bytes drops the last padding byte.
    Bytes payload = entityPayload(0, "MPM", 0x1205, 0x0042, 0x03);
    payload.resize(15);
    device->answerNext(ScriptedAnswer::payload(payload));
    int type = 99;
    unsigned rdnf = 99;
    std::string version = "kept";
    // Fifteen bytes fail with CommandResponseTooShort, and type and version keep their sentinels.
    EXPECT_FALSE(info->GetFwInfo(0, &type, nullptr, &version, nullptr, &rdnf, nullptr, Cached::Yes));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(type, 99);
    EXPECT_EQ(version, "kept");

    device->answerNext(ScriptedAnswer::payload(entityPayload(0, "MPM", 0x1205, 0x0042, 0x03)));
    std::string build;
    EXPECT_TRUE(info->GetFwInfo(0, &type, nullptr, &version, &build, &rdnf, nullptr, Cached::Yes));
    EXPECT_EQ(version, "1205");
    EXPECT_EQ(build, "0042");
    // rdnf receives the whole byte 0x03, not just the active bit.
    EXPECT_EQ(rdnf, 3u);
}

// The text is the type in decimal, then the prefix, the version and build texts, and, when append
// is set, the unit id as eight hex digits (0x4D2 becomes 000004D2). With require_active set, an
// active byte of 0x02 gives an empty string and NotActive. A zero byte inside the prefix prints as
// a blank. A two-byte reply pads the prefix with blanks and the versions with zeros.
TEST_F(Feature0003FirmwareInfoTest, StringFromReplyFollowsTheActiveAndUnitIdRules) {
    struct Case {
        Bytes reply;
        bool require_active, append_unit;
        std::string text;
        ErrorCode error;
    };
    const Case cases[] = {
        {entityPayload(0, "MPM", 0x1205, 0x0042, 0x02), true, true, "", ErrorCode::NotActive},
        {entityPayload(0, "MPM", 0x1205, 0x0042, 0x03), true, true, "0MPM12050042000004D2", ErrorCode::Success},
        {entityPayload(0, "MPM", 0x1205, 0x0042, 0x00), false, false, "0MPM12050042", ErrorCode::Success},
        {entityPayload(10, std::string("B\0L", 3), 0x00AB, 0x0001, 0x01), false, true, "10B L00AB0001000004D2", ErrorCode::Success},
        {{0x01, 'B'}, false, false, "1B  00000000", ErrorCode::Success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Resets the last error to Success, so each case sees only its own error.
        devio::ErrorStatus().extract();
        Bytes reply = c.reply;
        EXPECT_EQ(Info::StringFromFwInfoResponse(reply, c.require_active, c.append_unit, 0x4D2), c.text);
        EXPECT_EQ(devio::errcode, c.error);
    }
}

// The model id places transport above the 16-bit first model id, so 0x0001 and 0x1234 give
// 0x11234. When transport is 0, the device's own pid 0xC0DE is used instead. Each case feeds the
// same answer to both forms.
TEST_F(Feature0003FirmwareInfoTest, ModelIdIsTransportAndFirstPidElseTheDevicePid) {
    struct Case {
        unsigned transport, pid1, model;
    };
    const Case cases[] = {{0x0001, 0x1234, 0x11234}, {0, 0x1234, 0xC0DE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        device->answerNext(ScriptedAnswer::payload(countPayload(1, 0, c.transport, c.pid1, 0x42)));
        EXPECT_EQ(feature()->GetModelId().get().model, c.model);
        device->answerNext(ScriptedAnswer::payload(countPayload(1, 0, c.transport, c.pid1, 0x42)));
        unsigned model = 0;
        EXPECT_TRUE(feature()->GetModelId(&model));
        EXPECT_EQ(model, c.model);
    }
    device->answerNext(ScriptedAnswer::payload(countPayload(1, 0, 0, 0, 0x42)));
    EXPECT_EQ(feature()->GetExtendedModelId().get().extendedModelId, 0x42u);
    const auto before = device->requests().size();
    device->answerNext(ScriptedAnswer::payload(countPayload(1)));
    EXPECT_TRUE(feature()->GetModelId(nullptr));
    // A null output still sends exactly one request.
    EXPECT_EQ(device->requests().size(), before + 1);
    // No answer is queued for this call, so it fails with NoResponse.
    EXPECT_EQ(failureOf(feature()->GetModelId()), ErrorCode::NoResponse);
}

// The predicate accepts the first active record. With a count argument of 0 the feature reads the
// entity count first; otherwise it uses the given count and still stops at the first failed read,
// even when the count is too large. A search that finds nothing ends in Failure. In every case the
// search state is released once the result is ready.
TEST_F(Feature0003FirmwareInfoTest, SearchAsksOneEntityAtATimeAndReleasesItsStateAtEveryEnd) {
    auto info = feature();
    const auto active = [](const Record& record) { return record.active; };
    struct Case {
        const char* name;
        unsigned count_argument;
        std::vector<ScriptedAnswer> answers;
        std::vector<int> asked;
        ErrorCode outcome;
        int entity;
    };
    const auto inactive = ScriptedAnswer::payload(entityPayload(0, "MPM", 1, 1, 0));
    const auto running = ScriptedAnswer::payload(entityPayload(0, "MPM", 1, 1, 1));
    const Case cases[] = {
        {"given count, entity 0 passes", 3, {running}, {0}, ErrorCode::Success, 0},
        {"none passes", 3, {inactive, inactive, inactive}, {0, 1, 2}, ErrorCode::Failure, 0},
        {"fails at 1", 3, {inactive, ScriptedAnswer::failure(ErrorCode::NoResponse)}, {0, 1}, ErrorCode::NoResponse, 0},
        {"count read, none", 0, {ScriptedAnswer::payload(countPayload(0))}, {}, ErrorCode::Failure, 0},
        {"count read, entity 1", 0, {ScriptedAnswer::payload(countPayload(2)), inactive, running}, {0, 1},
         ErrorCode::Success, 1},
        {"larger count than entities", 5, {inactive, ScriptedAnswer::failure(ErrorCode::Hpp20OutOfRange)}, {0, 1},
         ErrorCode::Hpp20OutOfRange, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device per case keeps entitiesAsked limited to this case's requests.
        makeDevice(0xC0DE);
        info = feature();
        for (const auto& answer : c.answers) {
            device->answerNext(answer);
        }
        // The unary plus turns the captureless lambda into a plain function pointer.
        auto found = info->FindFwInfo(+active, Cached::Yes, c.count_argument);
        // The search runs on asynchronously, so the test waits for the future to be ready before
        // reading it.
        ASSERT_TRUE(testsupport::eventually([&] { return found.get_shared_state()->is_ready(); }));
        const Record record = devio::get_and_catch(std::move(found));
        EXPECT_EQ(devio::errcode, c.outcome);
        if (c.outcome == ErrorCode::Success) {
            EXPECT_EQ(record.entity, c.entity);
        }
        EXPECT_EQ(entitiesAsked(), c.asked);
        // Every request the search sends, the count read included, carries Cached::Yes.
        for (const auto& request : device->requests()) {
            EXPECT_EQ(request.cached, Cached::Yes);
        }
        // The search state may be released slightly after the future becomes ready, hence the
        // wait.
        EXPECT_TRUE(testsupport::eventually([&] { return info->last_search_state().expired(); }));
    }
}

// The script answers count 3 with unit id 0x4D2, then an inactive entity 0, a failure for entity 1
// and an active entity 2. The future form stops at the failure with NoResponse. The synchronous
// form passes over entity 1, builds the string from entity 2 with the unit id appended, and
// reports the feature index and the version set in feature().
TEST_F(Feature0003FirmwareInfoTest, AsynchronousStringFailsWithAnEntityWhileTheSynchronousOneSkipsIt) {
    const auto script = [&] {
        device->answerNext(ScriptedAnswer::payload(countPayload(3, 0x4D2)));
        device->answerNext(ScriptedAnswer::payload(entityPayload(0, "BOT", 1, 1, 0)));
        device->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
        device->answerNext(ScriptedAnswer::payload(entityPayload(0, "MPM", 0x1205, 0x0042, 1)));
    };
    script();
    auto info = feature();
    auto asynchronous = info->GetFwInfoString();
    ASSERT_TRUE(testsupport::eventually([&] { return asynchronous.get_shared_state()->is_ready(); }));
    EXPECT_EQ(failureOf(std::move(asynchronous)), ErrorCode::NoResponse);

    makeDevice(0xC0DE);
    info = feature();
    script();
    unsigned index = 0;
    unsigned version = 0;
    unsigned entity = 0;
    EXPECT_EQ(info->GetFwInfoString(&index, &version, &entity), "0MPM12050042000004D2");
    EXPECT_EQ(entity, 2u);
    EXPECT_EQ(index, kIndex);
    EXPECT_EQ(version, 1u);

    entity = 7;
    // No answers remain for this call, so the string is empty and entity keeps its 7.
    EXPECT_EQ(info->GetFwInfoString(&index, &version, &entity), ""); // the count is not answered
    EXPECT_EQ(entity, 7u);
}

// A version word that is not valid BCD is converted first: 0x00FF (255) becomes 0x0255 and prints
// as 2.55, and 0xFFFF is capped at 9999. The major number loses its leading zero. A prefix of
// exactly three characters, an uppercase U, a digit and a blank, puts that digit before the major:
// "U2 " with 0x0105 gives 201.5.23. "UA ", "U5X", "u5 " and the two-character "U5" add nothing.
TEST_F(Feature0003FirmwareInfoTest, FormattedVersionNormalisesBcdAndPutsAUsbDigitBeforeMajor) {
    struct Case {
        std::string prefix;
        unsigned short version, build;
        std::string text;
    };
    const Case cases[] = {
        {"MPM", 0x1203, 0x0045, "12.3.45"}, {"MPM", 0x0100, 0, "1.0.0"},      {"U2 ", 0x0105, 0x0023, "201.5.23"},
        {"U  ", 0x0105, 0x0023, "1.5.23"},  {"MPM", 0x00FF, 1, "2.55.1"},     {"MPM", 0x2710, 1, "27.10.1"},
        {"MPM", 0x0009, 0xFFFF, "0.9.9999"}, {"U5 ", 0x1000, 0, "510.0.0"},  {"UA ", 0x1000, 0, "10.0.0"},
        {"U5X", 0x1000, 0, "10.0.0"},       {"u5 ", 0x1000, 0, "10.0.0"},     {"U5", 0x1000, 0, "10.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix + " " + c.text);
        EXPECT_EQ(Info::formatVersion(c.prefix, c.version, c.build), c.text);
    }
    // 0x0A00 (2560) becomes 0x2560, while 0x1203 and 0x2710 are already valid BCD and come back
    // unchanged.
    const std::pair<unsigned short, unsigned short> conversions[] = {
        {0x1203, 0x1203}, {0x00FF, 0x0255}, {0x0A00, 0x2560}, {0xFFFF, 0x9999}, {0x2710, 0x2710}};
    for (const auto& [in, out] : conversions) {
        EXPECT_EQ(Info::convertToBCDIfNeeded(in), out) << in;
    }
}

// After the count, the bootloader (type 1, inactive) is passed over and the main entity's 0x0401
// and 0x0012 format as 4.1.12. When no entity qualifies, both forms fail, and the future reports
// Failure. When entity 0 fails to read, the future reports NoResponse and the synchronous form
// gives nothing either.
TEST_F(Feature0003FirmwareInfoTest, BothFormattedVersionFormsTakeTheFirstMainApplication) {
    struct Case {
        const char* name;
        std::vector<ScriptedAnswer> answers;
        std::string text; // empty: no main application, or a failed read
        ErrorCode async_error;
    };
    const auto count2 = ScriptedAnswer::payload(countPayload(2));
    const auto boot = ScriptedAnswer::payload(entityPayload(1, "BOT", 0x0101, 0x0002, 0));
    const auto main = ScriptedAnswer::payload(entityPayload(0, "MPM", 0x0401, 0x0012, 1));
    const Case cases[] = {
        {"bootloader then main", {count2, boot, main}, "4.1.12", ErrorCode::Success},
        {"only bootloaders", {count2, boot, boot}, "", ErrorCode::Failure},
        {"no entity", {ScriptedAnswer::payload(countPayload(0))}, "", ErrorCode::Failure},
        {"entity 0 fails", {count2, ScriptedAnswer::failure(ErrorCode::NoResponse), main}, "", ErrorCode::NoResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& answer : c.answers) {
            device->answerNext(answer);
        }
        std::string text = "kept";
        EXPECT_EQ(feature()->GetFwFormattedVersion(&text), !c.text.empty());
        // On failure the text keeps its "kept" sentinel.
        EXPECT_EQ(text, c.text.empty() ? "kept" : c.text);

        makeDevice(0xC0DE);
        for (const auto& answer : c.answers) {
            device->answerNext(answer);
        }
        auto formatted = feature()->GetFwFormattedVersion();
        ASSERT_TRUE(testsupport::eventually([&] { return formatted.get_shared_state()->is_ready(); }));
        const auto response = devio::get_and_catch(std::move(formatted));
        EXPECT_EQ(devio::errcode, c.async_error);
        EXPECT_EQ(response.formattedVersion, c.async_error == ErrorCode::Success ? c.text : "");
        makeDevice(0xC0DE);
    }
    // With a null output, the synchronous form fails before any request is sent.
    const auto before = device->requests().size();
    EXPECT_FALSE(feature()->GetFwFormattedVersion(nullptr));
    EXPECT_EQ(device->requests().size(), before);
}

// Twelve bytes are read. Printable ASCII from 0x20 to 0x7E is kept and every other byte becomes a
// blank, but if no byte was printable the result is empty. Missing bytes read as 0 and anything
// past the twelfth byte is ignored. So twelve blanks stay twelve blanks, while twelve zeros give
// "".
TEST(SerialNumberDecode, PrintableAsciiStaysEveryOtherByteIsABlankAndNoPrintableByteIsEmpty) {
    struct Case {
        const char* label;
        Bytes reply;
        std::string text;
    };
    const Case cases[] = {
        {"all zero", Bytes(12, 0), ""},
        {"ABC then zeros", {'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ABC         "},
        {"twelve blanks", Bytes(12, ' '), "            "},
        {"0x7F, a control byte, 0x80 and 0xFF inside",
         {'S', 'N', 0x7F, '1', 0x07, '2', 0x80, '3', 0xFF, '4', '5', '6'},
         "SN 1 2 3 456"},
        {"bytes past the twelfth are not read", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'X', 'Y'}, ""},
        {"bytes past the end read as 0", {'Z'}, "Z           "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Info::decodeSerialNumber(c.reply), c.text);
    }
}

TEST_F(Feature0003FirmwareInfoTest, SerialNumberAsyncPadsShortRepliesWhileSyncWantsTwelveBytes) {
    // Asynchronous: three bytes, the rest read as zeros, with the caller's Cached.
    device->answerNext(ScriptedAnswer::payload({'A', 0x01, 'C'}));
    const auto response = feature()->GetDeviceSerialNumber(Cached::Yes).get();
    EXPECT_EQ(response.serialNumber, "A C         ");
    EXPECT_EQ(response.serialNumberBytes, (Bytes{'A', 0x01, 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device->requests().back().cached, Cached::Yes);
    // The serial number is requested with function 2, the high nibble of command byte 3.
    EXPECT_EQ(device->requests().back().command[3] >> 4, 2);

    // Synchronous: under twelve bytes fails and leaves both outputs alone.
    std::string text = "kept";
    Bytes bytes{0xEE};
    device->answerNext(ScriptedAnswer::payload(Bytes(11, 'A')));
    EXPECT_FALSE(feature()->GetDeviceSerialNumber(&text, &bytes, Cached::No));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    // The failure carries no system error code.
    EXPECT_EQ(devio::errcode_sys, 0u);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(bytes, Bytes{0xEE});

    // Twelve bytes: the text is replaced, the bytes are appended behind what the vector held.
    device->answerNext(ScriptedAnswer::payload(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'A', 'B', 'C'}));
    ASSERT_TRUE(feature()->GetDeviceSerialNumber(&text, &bytes, Cached::No));
    EXPECT_EQ(text, "1234567890AB");
    EXPECT_EQ(bytes, (Bytes{0xEE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'A', 'B'}));
    EXPECT_EQ(device->requests().back().cached, Cached::No);

    device->answerNext(ScriptedAnswer::payload(Bytes(12, 'Q')));
    // Null outputs are accepted once the answer is long enough.
    EXPECT_TRUE(feature()->GetDeviceSerialNumber(nullptr, nullptr, Cached::No));
}

// Remakes the simulated device with one active entity and the given serial, then gets the feature
// through the FeatureFixture, so the answers come from that table rather than from a script.
class SerialNumberOverTheWireTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<devio::IFeature0003FirmwareInfo> firmware(const std::string& serial) {
        makeDevice();
        testsupport::SimFirmware table;
        table.entities = {{0, "MPM", 0x0102, 0x0003, true}};
        table.serial = serial;
        sim->setFirmware(table);
        return feature<devio::IFeature0003FirmwareInfo>();
    }
};

TEST_F(SerialNumberOverTheWireTest, BothFormsReadTheDevicesSerial) {
    auto info = firmware("2203LZ0A1B2C");
    ASSERT_NE(info, nullptr) << devio::errstring();
    const auto response = info->GetDeviceSerialNumber(Cached::No).get();
    EXPECT_EQ(response.serialNumber, "2203LZ0A1B2C");
    EXPECT_EQ(response.serialNumberBytes, Bytes({'2', '2', '0', '3', 'L', 'Z', '0', 'A', '1', 'B', '2', 'C'}));
    std::string text;
    ASSERT_TRUE(info->GetDeviceSerialNumber(&text, nullptr, Cached::No));
    EXPECT_EQ(text, "2203LZ0A1B2C");
}

// The simulator fails function 2 of feature 0x0003 with code 7. The future throws the matching
// typed exception with that code, no system code and a null text. The synchronous form records the
// same code and leaves its output alone.
TEST_F(SerialNumberOverTheWireTest, InvalidFunctionFailsAfreshAsynchronouslyAndAsTheDeviceSaidSynchronously) {
    auto info = firmware("");
    ASSERT_NE(info, nullptr) << devio::errstring();
    constexpr std::uint8_t kInvalidFunctionId = 7;
    sim->onFeature(0x0003, 2, [](const testsupport::Report&) { return testsupport::SimReply::fail(kInvalidFunctionId); });
    try {
        info->GetDeviceSerialNumber(Cached::No).get();
        ADD_FAILURE() << "the read succeeded";
    } catch (const devio::DevioExceptionHpp20InvalidFunctionId& failure) {
        EXPECT_EQ(failure.status().code(), ErrorCode::Hpp20InvalidFunctionId);
        EXPECT_EQ(failure.status().sys(), 0u);
        EXPECT_EQ(failure.status().str().c_str(), nullptr);
    }
    std::string text = "kept";
    EXPECT_FALSE(info->GetDeviceSerialNumber(&text, nullptr, Cached::No));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidFunctionId);
    EXPECT_EQ(text, "kept");
}

} // namespace feature0003_test
