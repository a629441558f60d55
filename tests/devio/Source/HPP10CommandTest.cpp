/*
 * Tests HPP10Command's blocking and asynchronous receiver commands against a ScriptedDevice that
 * answers each request from a queue of scripted replies or failures and records every request it
 * is sent. Blocking commands are driven from the kSyncRows table, where each row gives the call,
 * its answers, the exact request bytes expected, the result and the devio::errcode left
 * afterwards. Other tests cover null receivers, the Sensitive and NoReply request options, zero
 * padding of short asynchronous replies and multi-page device names. A last test goes through a
 * simulated device and the real request engine to show that no password byte reaches a trace.
 */
#include "devio/Source/HPP10Command.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/ErrorCode.h"
#include "support/DevioTraceCapture.h"
#include "support/FakeDeviceManager.h"
#include "support/ScriptedDevice.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace hpp10_command_test {

using devio::Byte;
using devio::ErrorCode;
using devio::HPP10Command;
using testsupport::ScriptedAnswer;
using Bytes = std::vector<Byte>;
using Receiver = HPP10Command::Receiver;

// A reply report of `size` bytes: `head` first, zeros after it.
Bytes reply(Bytes head, std::size_t size = 7) {
    // reply({0x10, 0xFF}, 7) gives 10 FF 00 00 00 00 00; a head longer than size is kept whole,
    // never cut.
    head.resize(std::max(size, head.size()), 0);
    return head;
}

// Pads to the 20-byte long request form; a head longer than 20 bytes would be cut to 20.
Bytes long_request(Bytes head) {
    head.resize(20, 0);
    return head;
}

class HPP10CommandTest : public ::testing::Test {
protected:
    // Each test gets a new manager and scripted receiver, so requests() holds only that test's
    // traffic.
    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::ScriptedDevice> receiver = testsupport::ScriptedDevice::create(manager);

    // Answers are queued in order, and each request the receiver gets takes the next one.
    void script(const std::vector<ScriptedAnswer>& answers) {
        for (const auto& answer : answers) {
            receiver->answerNext(answer);
        }
    }
    // Keeps only the command bytes of each recorded request, in send order, and drops options and
    // match data.
    std::vector<Bytes> sent() const {
        std::vector<Bytes> commands;
        for (const auto& request : receiver->requests()) {
            commands.push_back(request.command);
        }
        return commands;
    }
};

ScriptedAnswer whole(Bytes bytes) {
    return ScriptedAnswer::report(std::move(bytes));
}
ScriptedAnswer fails(ErrorCode code) {
    return ScriptedAnswer::failure(code);
}

// A blocking command: its result as a number (the out value where it has one, -1 when false).
struct SyncRow {
    const char* name;
    std::function<long long(const Receiver&)> call;
    // Empty when the call must refuse its arguments before sending anything.
    std::vector<ScriptedAnswer> answers;
    // Compared whole with sent(), so an extra send or a missing one fails the row.
    std::vector<Bytes> requests;
    long long result;
    // Checked on success as well, so a command that succeeds must leave Success.
    ErrorCode error;
};

// Lets gtest show a row by its name in failure messages instead of dumping its fields.
void PrintTo(const SyncRow& row, std::ostream* os) {
    *os << row.name;
}

long long flag(bool ok) {
    return ok ? 1 : 0;
}

// Three arbitrary bytes; the trace test searches for adjacent pairs of them.
const Bytes kPassword{0xC3, 0xD4, 0xE5};

// Arguments go out as their low byte: unpair(r, 0x103) sends 03 and slot 0x102 sends 02.
// ble_pro_pair sends the address fields in reverse, so "aa:bb:cc:dd:ee:ff" becomes FF EE DD CC BB
// AA; in the odd row "3g" gives 03, "zz" and empty fields give 00, "1ff" gives FF, and the seventh
// field is not sent, while five fields are refused before sending. get_serial_number(r, 1) sends
// 30 and (r, 6) sends 35, and reads 12 34 56 78 from the reply as 0x12345678.
const std::vector<SyncRow> kSyncRows = {
    {"open_lock", [](const Receiver& r) { return flag(HPP10Command::open_lock(r)); },
     {whole(reply({0x10, 0xFF, 0x80, 0xB2}))}, {{0x10, 0xFF, 0x80, 0xB2, 0x01, 0, 0}}, 1, ErrorCode::Success},
    {"open_lock, 6-byte reply", [](const Receiver& r) { return flag(HPP10Command::open_lock(r)); },
     {whole(reply({0x10, 0xFF, 0x80, 0xB2}, 6))}, {{0x10, 0xFF, 0x80, 0xB2, 0x01, 0, 0}}, 0,
     ErrorCode::CommandResponseTooShort},
    {"open_lock, empty reply", [](const Receiver& r) { return flag(HPP10Command::open_lock(r)); }, {whole({})},
     {{0x10, 0xFF, 0x80, 0xB2, 0x01, 0, 0}}, 0, ErrorCode::Success},
    {"open_lock_TV2", [](const Receiver& r) { return flag(HPP10Command::open_lock_TV2(r)); },
     {whole(reply({0x10, 0xFF, 0x80, 0xB2}))}, {{0x10, 0xFF, 0x80, 0xB2, 0x07, 0, 0}}, 1, ErrorCode::Success},
    {"close_lock, no reply", [](const Receiver& r) { return flag(HPP10Command::close_lock(r)); },
     {fails(ErrorCode::NoResponse)}, {{0x10, 0xFF, 0x80, 0xB2, 0x02, 0, 0}}, 0, ErrorCode::NoResponse},
    {"unpair slot 3", [](const Receiver& r) { return flag(HPP10Command::unpair(r, 0x103)); },
     {whole(reply({0x10, 0xFF, 0x80, 0xB2}))}, {{0x10, 0xFF, 0x80, 0xB2, 0x03, 0x03, 0}}, 1, ErrorCode::Success},
    {"get_activity",
     [](const Receiver& r) {
         // The six bytes after the four-byte header of a 20-byte reply are returned and the
         // seventh (7) is left out; the next row shows a 7-byte reply giving an empty vector and
         // CommandResponseTooShort.
         const Bytes counters = HPP10Command::get_activity(r);
         return counters == Bytes{1, 2, 3, 4, 5, 6} ? 1LL : -1LL;
     },
     {whole(reply({0x11, 0xFF, 0x83, 0xB3, 1, 2, 3, 4, 5, 6, 7}, 20))}, {{0x10, 0xFF, 0x83, 0xB3, 0, 0, 0}}, 1,
     ErrorCode::Success},
    {"get_activity, 7-byte reply",
     [](const Receiver& r) { return static_cast<long long>(HPP10Command::get_activity(r).size()); },
     {whole(reply({0x10, 0xFF, 0x83, 0xB3, 1, 2, 3}))}, {{0x10, 0xFF, 0x83, 0xB3, 0, 0, 0}}, 0,
     ErrorCode::CommandResponseTooShort},
    {"set_config_pending bit 3", [](const Receiver& r) { return flag(HPP10Command::set_config_pending(r, 3)); },
     {whole({0x10, 0xFF, 0x81, 0x03, 0x00, 0x12, 0x34}), whole(reply({0x10, 0xFF, 0x80, 0x03}))},
     {{0x10, 0xFF, 0x81, 0x03, 0, 0, 0}, {0x10, 0xFF, 0x80, 0x03, 0x08, 0x12, 0x34}}, 1, ErrorCode::Success},
    {"set_config_pending bit 8", [](const Receiver& r) { return flag(HPP10Command::set_config_pending(r, 8)); }, {},
     {}, 0, ErrorCode::Hpp10InvalidParamValue},
    {"set_config_pending, read refused", [](const Receiver& r) { return flag(HPP10Command::set_config_pending(r, 0)); },
     {fails(ErrorCode::Hpp10InvalidAddress)}, {{0x10, 0xFF, 0x81, 0x03, 0, 0, 0}}, 0,
     ErrorCode::Hpp10InvalidAddress},
    {"bit operation, bit already set",
     [](const Receiver& r) { return flag(HPP10Command::short_register_bit_operation(r, 0x00, 0, 0x01, 0, 0, 0, 0)); },
     {whole({0x10, 0xFF, 0x81, 0x00, 0x00, 0x09, 0x00})}, {{0x10, 0xFF, 0x81, 0x00, 0, 0, 0}}, 1,
     ErrorCode::Success},
    {"bit operation, set and clear the same bit",
     [](const Receiver& r) {
         // The command reads the register and writes only when something changes: with the
         // register at 00 09 00, the row above finds 0x01 already present in 09 and sends no
         // write, while this row writes 08 08 00, so 0x08 given in both the third and sixth
         // arguments ends up set in the first byte and 0x01 is cleared from the second byte.
         // set_config_pending bit 3 works the same way, writing 08 12 34 after reading 00 12 34.
         return flag(HPP10Command::short_register_bit_operation(r, 0x00, 0x08, 0, 0, 0x08, 0x01, 0));
     },
     {whole({0x10, 0xFF, 0x81, 0x00, 0x00, 0x09, 0x00}), whole(reply({0x10, 0xFF, 0x80, 0x00}))},
     {{0x10, 0xFF, 0x81, 0x00, 0, 0, 0}, {0x10, 0xFF, 0x80, 0x00, 0x08, 0x08, 0x00}}, 1, ErrorCode::Success},
    {"bit operation, read refused",
     [](const Receiver& r) { return flag(HPP10Command::short_register_bit_operation(r, 0x00, 0, 0x01, 0, 0, 0, 0)); },
     {fails(ErrorCode::Hpp10InvalidAddress)}, {{0x10, 0xFF, 0x81, 0x00, 0, 0, 0}}, 0,
     ErrorCode::Hpp10InvalidAddress},
    {"get_serial_number 1",
     [](const Receiver& r) { return static_cast<long long>(HPP10Command::get_serial_number(r, 1)); },
     {whole(reply({0x11, 0xFF, 0x83, 0xB5, 0x30, 0x12, 0x34, 0x56, 0x78}, 20))},
     {{0x10, 0xFF, 0x83, 0xB5, 0x30, 0, 0}}, 0x12345678, ErrorCode::Success},
    {"get_serial_number, 8-byte reply",
     [](const Receiver& r) { return static_cast<long long>(HPP10Command::get_serial_number(r, 6)); },
     {whole({0x11, 0xFF, 0x83, 0xB5, 0x35, 0x12, 0x34, 0x56})}, {{0x10, 0xFF, 0x83, 0xB5, 0x35, 0, 0}}, 0,
     ErrorCode::CommandResponseTooShort},
    {"get_serial_number 0", [](const Receiver& r) { return static_cast<long long>(HPP10Command::get_serial_number(r, 0)); },
     {}, {}, 0, ErrorCode::Hpp10InvalidParamValue},
    {"get_serial_number 7", [](const Receiver& r) { return static_cast<long long>(HPP10Command::get_serial_number(r, 7)); },
     {}, {}, 0, ErrorCode::Hpp10InvalidParamValue},
    {"ble_pro_pair",
     [](const Receiver& r) { return flag(HPP10Command::ble_pro_pair(r, "aa:bb:cc:dd:ee:ff", 2, 6)); },
     {whole(reply({0x10, 0xFF, 0x82, 0xC1}))},
     {long_request({0x11, 0xFF, 0x82, 0xC1, 0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x02, 0x06})}, 1,
     ErrorCode::Success},
    {"ble_pro_pair, odd fields",
     [](const Receiver& r) { return flag(HPP10Command::ble_pro_pair(r, "zz:1ff:3g:::Ab:99", 0x102, 1)); },
     {whole(reply({0x10, 0xFF, 0x82, 0xC1}))},
     {long_request({0x11, 0xFF, 0x82, 0xC1, 0x01, 0x00, 0xAB, 0x00, 0x00, 0x03, 0xFF, 0x00, 0x02, 0x01})}, 1,
     ErrorCode::Success},
    {"ble_pro_pair, five fields",
     [](const Receiver& r) { return flag(HPP10Command::ble_pro_pair(r, "aa:bb:cc:dd:ee", 2, 6)); }, {}, {}, 0,
     ErrorCode::Hpp10InvalidParamValue},
    {"ble_pro_read_discovery_status",
     [](const Receiver& r) {
         // status takes byte 4 of the reply (05); -1LL makes both branches long long, and the next
         // row shows a null out pointer is accepted with the call still returning true.
         int status = -1;
         return HPP10Command::ble_pro_read_discovery_status(r, &status) ? status : -1LL;
     },
     {whole({0x10, 0xFF, 0x81, 0xC0, 0x05, 0, 0})}, {{0x10, 0xFF, 0x81, 0xC0, 0, 0, 0}}, 5, ErrorCode::Success},
    {"ble_pro_read_discovery_status, no out",
     [](const Receiver& r) { return flag(HPP10Command::ble_pro_read_discovery_status(r, nullptr)); },
     {whole({0x10, 0xFF, 0x81, 0xC0, 0x05, 0, 0})}, {{0x10, 0xFF, 0x81, 0xC0, 0, 0, 0}}, 1, ErrorCode::Success},
    {"ble_pro_perform_discovery",
     [](const Receiver& r) { return flag(HPP10Command::ble_pro_perform_discovery(r, 0x105, 2)); },
     {whole(reply({0x10, 0xFF, 0x80, 0xC0}))}, {{0x10, 0xFF, 0x80, 0xC0, 0x05, 0x02, 0}}, 1, ErrorCode::Success},
    {"ble_pro_cancel_pairing, 5-byte reply",
     [](const Receiver& r) { return flag(HPP10Command::ble_pro_cancel_pairing(r)); },
     {whole({0x10, 0xFF, 0x82, 0xC1, 0})}, {long_request({0x11, 0xFF, 0x82, 0xC1, 0x02})}, 0,
     ErrorCode::CommandResponseTooShort},
    {"ble_pro_cancel_pairing, refused",
     [](const Receiver& r) { return flag(HPP10Command::ble_pro_cancel_pairing(r)); },
     {fails(ErrorCode::Hpp10Busy)}, {long_request({0x11, 0xFF, 0x82, 0xC1, 0x02})}, 0, ErrorCode::Hpp10Busy},
    {"ble_pro_unpair", [](const Receiver& r) { return flag(HPP10Command::ble_pro_unpair(r, 2)); },
     {whole(reply({0x10, 0xFF, 0x82, 0xC1}))}, {long_request({0x11, 0xFF, 0x82, 0xC1, 0x03, 0x02})}, 1,
     ErrorCode::Success},
    {"enter_dfu, no answer", [](const Receiver& r) { return flag(HPP10Command::enter_dfu(r, 2, 'D', 'F', 'U')); },
     {fails(ErrorCode::NoResponse)}, {{0x10, 0x02, 0x80, 0xF0, 'D', 'F', 'U'}}, 1, ErrorCode::NoResponse},
    {"enter_dfu, receiver gone", [](const Receiver& r) { return flag(HPP10Command::enter_dfu(r, 1, 'a', 'b', 'c')); },
     {fails(ErrorCode::DeviceRemoved)}, {{0x10, 0x01, 0x80, 0xF0, 'a', 'b', 'c'}}, 1, ErrorCode::DeviceRemoved},
    {"enter_dfu, refused", [](const Receiver& r) { return flag(HPP10Command::enter_dfu(r, 2, 'D', 'F', 'U')); },
     {fails(ErrorCode::Hpp10InvalidValue)}, {{0x10, 0x02, 0x80, 0xF0, 'D', 'F', 'U'}}, 0,
     ErrorCode::Hpp10InvalidValue},
    {"enter_dfu, 6-byte reply", [](const Receiver& r) { return flag(HPP10Command::enter_dfu(r, 2, 'D', 'F', 'U')); },
     {whole(reply({0x10, 0x02, 0x80, 0xF0}, 6))}, {{0x10, 0x02, 0x80, 0xF0, 'D', 'F', 'U'}}, 0,
     ErrorCode::CommandResponseTooShort},
    {"enter_dfu, other register", [](const Receiver& r) { return flag(HPP10Command::enter_dfu(r, 2, 'D', 'F', 'U')); },
     {whole(reply({0x10, 0x02, 0x80, 0xF1}))}, {{0x10, 0x02, 0x80, 0xF0, 'D', 'F', 'U'}}, 1, ErrorCode::Success},
    {"start_session, 3 bytes",
     [](const Receiver& r) {
         Byte out = 0;
         // out takes byte 4 of the reply (09); the request carries the given bytes from byte 4
         // onward in the 20-byte form.
         return HPP10Command::start_session(r, {1, 2, 3}, &out) ? out : -1LL;
     },
     {whole(reply({0x11, 0xFF, 0x82, 0xF7, 0x09}, 20))}, {long_request({0x11, 0xFF, 0x82, 0xF7, 1, 2, 3})}, 9,
     ErrorCode::Success},
    {"start_session, 20 bytes",
     [](const Receiver& r) {
         // 20 input bytes are cut to the 16 that fit after the four-byte header, and the request
         // is sent at exactly 20 bytes.
         Byte out = 0;
         Bytes bytes;
         for (Byte b = 1; b <= 20; ++b) {
             bytes.push_back(b);
         }
         return HPP10Command::start_session(r, bytes, &out) ? out : -1LL;
     },
     {whole(reply({0x11, 0xFF, 0x82, 0xF7, 0x01}))},
     {{0x11, 0xFF, 0x82, 0xF7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}, 1, ErrorCode::Success},
    {"set_passwd0",
     [](const Receiver& r) {
         Byte out = 0;
         return HPP10Command::set_passwd0(r, kPassword, &out) ? out : -1LL;
     },
     {whole({0x10, 0xFF, 0x82, 0xF8, 0x07, 0, 0})}, {long_request({0x11, 0xFF, 0x82, 0xF8, 0xC3, 0xD4, 0xE5})}, 7,
     ErrorCode::Success},
    {"set_passwd0, other register",
     [](const Receiver& r) {
         // The reply names F7 instead of F8, so the call returns false with CommandResponseInvalid
         // and leaves out at its earlier 0x5A.
         Byte out = 0x5A;
         return HPP10Command::set_passwd0(r, kPassword, &out) ? -1LL : out;
     },
     {whole({0x10, 0xFF, 0x82, 0xF7, 0x07, 0, 0})}, {long_request({0x11, 0xFF, 0x82, 0xF8, 0xC3, 0xD4, 0xE5})},
     0x5A, ErrorCode::CommandResponseInvalid},
    {"mdf_get_info",
     [](const Receiver& r) {
         Byte a = 0, b = 0, c = 0;
         // The three out bytes are packed as a << 16 | b << 8 | c, so reply bytes 0A 0B 0C give
         // 0x0A0B0C.
         return HPP10Command::mdf_get_info(r, &a, &b, &c) ? a << 16 | b << 8 | c : -1LL;
     },
     {whole({0x10, 0xFF, 0x81, 0xF9, 0x0A, 0x0B, 0x0C})}, {{0x10, 0xFF, 0x81, 0xF9, 0, 0, 0}}, 0x0A0B0C,
     ErrorCode::Success},
    {"mdf_get_info, refused",
     [](const Receiver& r) {
         Byte a = 0, b = 0, c = 0;
         // A refused read leaves NoResponse in errcode rather than the send's Hpp10InvalidAddress.
         return flag(HPP10Command::mdf_get_info(r, &a, &b, &c));
     },
     {fails(ErrorCode::Hpp10InvalidAddress)}, {{0x10, 0xFF, 0x81, 0xF9, 0, 0, 0}}, 0, ErrorCode::NoResponse},
    {"mdf_disable_features", [](const Receiver& r) { return flag(HPP10Command::mdf_disable_features(r, 0x11)); },
     {whole(reply({0x10, 0xFF, 0x80, 0xF9}))}, {{0x10, 0xFF, 0x80, 0xF9, 0x11, 0, 0}}, 1, ErrorCode::Success},
    {"mdf_enable_features, 6-byte reply",
     [](const Receiver& r) { return flag(HPP10Command::mdf_enable_features(r, 0x22)); },
     {whole(reply({0x10, 0xFF, 0x80, 0xFA}, 6))}, {{0x10, 0xFF, 0x80, 0xFA, 0x22, 0, 0}}, 0,
     ErrorCode::CommandResponseTooShort},
};

class HPP10CommandSyncTest : public HPP10CommandTest, public ::testing::WithParamInterface<SyncRow> {};

// Edge cases pinned by the table: open_lock fails on a 6-byte reply yet succeeds on an empty one;
// enter_dfu returns true when the send fails with NoResponse or DeviceRemoved, or when the reply
// names another register, but false on other refusals or a short reply; bit 8 and serial numbers 0
// and 7 are refused before any send with Hpp10InvalidParamValue.
TEST_P(HPP10CommandSyncTest, SendsTheRequestAndDecodesTheReply) {
    const SyncRow& row = GetParam();
    script(row.answers);
    // The call runs with only this row's answers queued on a new receiver.
    EXPECT_EQ(row.call(receiver), row.result);
    // The errcode the command left behind, compared even when the call succeeded.
    EXPECT_EQ(devio::errcode, row.error);
    EXPECT_EQ(sent(), row.requests);
}

INSTANTIATE_TEST_SUITE_P(Commands, HPP10CommandSyncTest, ::testing::ValuesIn(kSyncRows),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Replays every table row on one receiver and then inspects all the requests they produced
// together.
TEST_F(HPP10CommandTest, OnlyTheSessionAndPasswordWritesAreSentSensitive) {
    for (const auto& row : kSyncRows) {
        script(row.answers);
        row.call(receiver);
    }
    for (const auto& request : receiver->requests()) {
        // In the table, command[3] is F7 for start_session and F8 for set_passwd0, and only those
        // requests must carry Sensitive.
        const bool secret = request.command[3] == 0xF7 || request.command[3] == 0xF8;
        EXPECT_EQ(request.options == devio::RequestOptions::Sensitive, secret) << int(request.command[3]);
        // No command may use a cached reply.
        EXPECT_EQ(request.cached, devio::Cached::No);
    }
}

TEST_F(HPP10CommandTest, EveryCommandRefusesANullReceiverWithoutCrashing) {
    // A default-constructed Receiver, holding no device.
    const Receiver none;
    Byte a = 0, b = 0, c = 0;
    int status = 0;
    const std::vector<std::pair<const char*, std::function<bool()>>> blocking = {
        {"open_lock", [&] { return HPP10Command::open_lock(none); }},
        {"open_lock_TV2", [&] { return HPP10Command::open_lock_TV2(none); }},
        {"close_lock", [&] { return HPP10Command::close_lock(none); }},
        {"unpair", [&] { return HPP10Command::unpair(none, 1); }},
        {"get_activity", [&] { return !HPP10Command::get_activity(none).empty(); }},
        {"set_config_pending", [&] { return HPP10Command::set_config_pending(none, 1); }},
        {"bit operation", [&] { return HPP10Command::short_register_bit_operation(none, 0, 1, 0, 0, 0, 0, 0); }},
        {"get_serial_number", [&] { return HPP10Command::get_serial_number(none, 1) != 0; }},
        {"ble_pro_read_discovery_status", [&] { return HPP10Command::ble_pro_read_discovery_status(none, &status); }},
        {"ble_pro_perform_discovery", [&] { return HPP10Command::ble_pro_perform_discovery(none, 1, 1); }},
        {"ble_pro_pair", [&] { return HPP10Command::ble_pro_pair(none, "aa:bb:cc:dd:ee:ff", 1, 1); }},
        {"ble_pro_cancel_pairing", [&] { return HPP10Command::ble_pro_cancel_pairing(none); }},
        {"ble_pro_unpair", [&] { return HPP10Command::ble_pro_unpair(none, 1); }},
        {"enter_dfu", [&] { return HPP10Command::enter_dfu(none, 1, 'a', 'b', 'c'); }},
        {"start_session", [&] { return HPP10Command::start_session(none, {1}, &a); }},
        {"set_passwd0", [&] { return HPP10Command::set_passwd0(none, {1}, &a); }},
        {"mdf_get_info", [&] { return HPP10Command::mdf_get_info(none, &a, &b, &c); }},
        {"mdf_disable_features", [&] { return HPP10Command::mdf_disable_features(none, 1); }},
        {"mdf_enable_features", [&] { return HPP10Command::mdf_enable_features(none, 1); }},
    };
    for (const auto& [name, call] : blocking) {
        SCOPED_TRACE(name);
        // Each lambda turns its command's result into a bool, so an empty vector or a zero serial
        // number counts as false.
        EXPECT_FALSE(call());
        EXPECT_EQ(devio::errcode, ErrorCode::Hpp10InvalidParamValue);
        EXPECT_STREQ(devio::errcode_str, "null device pointer passed to HPP10Command!");
    }
}

// An asynchronous command that takes the receiver, and the text it refuses a null one with.
struct NullReceiverRow {
    const char* name;
    // Calls the command and waits on its future with get().
    std::function<void(const Receiver&)> wait;
    // Expected both in the exception's status and in devio::errcode_str.
    const char* text;
};

TEST_F(HPP10CommandTest, EveryAsynchronousCommandFailsItsFutureForANullReceiver) {
    const char* const plain = "null device pointer passed to HPP10Command!";
    const NullReceiverRow rows[] = {
        {"set_receiver_connection_state",
         [](const Receiver& r) { HPP10Command::set_receiver_connection_state(r, true).get(); }, plain},
        {"read_receiver_connection_state",
         [](const Receiver& r) { HPP10Command::read_receiver_connection_state(r).get(); }, plain},
        {"short_register_bit_operation_async",
         [](const Receiver& r) {
             HPP10Command::short_register_bit_operation_async(r, 0, 0, 1, 0, 0, 0, 0).get();
         },
         plain},
        {"read_receiver_paired_device_name",
         [](const Receiver& r) { HPP10Command::read_receiver_paired_device_name(r, 0, 0).get(); }, plain},
        {"read_pairing_info", [](const Receiver& r) { HPP10Command::read_pairing_info(r, 1).get(); },
         "null device pointer passed to HPP10Command::read_pairing_info!"},
        {"ble_pro_read_pairing_info",
         [](const Receiver& r) { HPP10Command::ble_pro_read_pairing_info(r, 1).get(); },
         "null device pointer passed to HPP10Command::ble_pro_read_pairing_info!"},
        {"read_dfu_control", [](const Receiver& r) { HPP10Command::read_dfu_control(r).get(); },
         "null device pointer passed to HPP10Command::read_dfu_control!"},
        {"set_dfu_control", [](const Receiver& r) { HPP10Command::set_dfu_control(r, true, {1}).get(); },
         "null device pointer passed to HPP10Command::set_dfu_control!"},
        {"read_unique_identifier_async",
         [](const Receiver& r) { HPP10Command::read_unique_identifier_async(r).get(); }, plain},
        {"read_receiver_firmware_info_async",
         [](const Receiver& r) { HPP10Command::read_receiver_firmware_info_async(r, 0).get(); }, plain},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Run before each row so the checks below reflect this call rather than the previous row's
        // refusal.
        devio::ErrorStatus(ErrorCode::Success).extract();
        try {
            // nullptr converts to an empty Receiver; the refusal must come out as an exception by
            // the time get() returns.
            row.wait(nullptr);
            ADD_FAILURE() << "the future succeeded";
        } catch (const devio::DevioExceptionHpp10InvalidParamValue& e) {
            EXPECT_STREQ(e.status().str(), row.text);
        }
        // The caller's record holds the refusal as well, as after a blocking command.
        EXPECT_EQ(devio::errcode, ErrorCode::Hpp10InvalidParamValue);
        EXPECT_STREQ(devio::errcode_str, row.text);
    }
}

TEST_F(HPP10CommandTest, AsynchronousReadsPadShortRepliesAndDecode) {
    // The answers are queued in the order of the eight reads below; several are shorter than 20
    // bytes, and the reads fill the missing bytes with zeros before decoding.
    script({whole({0x10, 0xFF, 0x81, 0x02, 0x00}),
            whole(reply({0x11, 0xFF, 0x83, 0xB5, 0x22, 0, 0, 0x12, 0x34, 0x04, 0, 0x02}, 20)),
            whole({0x11, 0xFF, 0x83, 0xB5, 0x51, 0x93, 0x34, 0x12, 0xA1, 0xB2, 0xC3, 0xD4}),
            whole(reply({0x11, 0xFF, 0x83, 0xF5, 0x03, 0x00, 0x1E, 0x02}, 20)),
            whole({0x11, 0xFF, 0x83, 0xF5, 0x03, 0x00}),
            whole(reply({0x11, 0xFF, 0x83, 0xFB, 0x12, 0x34, 0x00, 0x56}, 20)),
            whole(reply({0x11, 0xFF, 0x83, 0xFB, 0x00, 0x34}, 20)),
            whole({0x11, 0xFF, 0x83, 0xF4, 0x00, 0x12, 0x05, 0x00, 0x2A, 1, 2, 3, 4, 5, 6})});

    // A 5-byte reply decodes with both counts 0.
    const auto state = HPP10Command::read_receiver_connection_state(receiver).get();
    EXPECT_EQ(std::tuple(state.connectedDevices, state.remainingSlots), std::tuple(0, 0));
    // Index 2 is sent as 22; the pid comes from bytes 7 and 8 (12 34 gives 0x1234), byte_9 is 4
    // and byte_11 is 2.
    const auto pairing = HPP10Command::read_pairing_info(receiver, 2).get();
    EXPECT_EQ(std::tuple(pairing.pid, pairing.byte_9, pairing.byte_11), std::tuple(0x1234, 4, 2));
    // Index 0 is sent as 51; 0x93 at byte 5 gives device_type 3, bytes 6 and 7 (34 12) give pid
    // 0x1234, bytes 8 to 11 give 0xA1B2C3D4, and the bytes past the 12-byte reply read as zero.
    const auto ble = HPP10Command::ble_pro_read_pairing_info(receiver, 0).get();
    EXPECT_EQ(std::tuple(ble.device_type, ble.pid, ble.value_be32), std::tuple(3, 0x1234, 0xA1B2C3D4u));
    EXPECT_EQ(std::tuple(ble.byte_14, ble.byte_15, ble.byte_16_zero, ble.byte_12, ble.byte_13),
              std::tuple(Byte{0}, 0, true, 0, 0));
    // 1E gives byte_6 30 and 02 gives byte_7 2; the second, 6-byte reply leaves both 0.
    const auto control = HPP10Command::read_dfu_control(receiver).get();
    EXPECT_EQ(std::tuple(control.enabled, control.byte_6, control.byte_7), std::tuple(true, 30, 2));
    const auto short_control = HPP10Command::read_dfu_control(receiver).get();
    EXPECT_EQ(std::tuple(short_control.byte_6, short_control.byte_7), std::tuple(0, 0));
    // The identifier is the bytes from index 4 up to the first zero, so 12 34 00 56 gives 12 34,
    // and a leading 00 gives an empty result.
    EXPECT_EQ(HPP10Command::read_unique_identifier_async(receiver).get(), (Bytes{0x12, 0x34}));
    EXPECT_TRUE(HPP10Command::read_unique_identifier_async(receiver).get().empty());
    // 0x101 is sent as 01; type 0, major 0x12 and minor 5 come from bytes 4 to 6, build 42 from 00
    // 2A at bytes 7 and 8, and extra takes the next five bytes, leaving out the 6.
    const auto firmware = HPP10Command::read_receiver_firmware_info_async(receiver, 0x101).get();
    EXPECT_EQ(std::tuple(firmware.type, firmware.major, firmware.minor, firmware.build),
              std::tuple(0, 0x12, 5, 42));
    EXPECT_EQ(firmware.extra, (Bytes{1, 2, 3, 4, 5}));

    const auto requests = receiver->requests();
    // The second member of each pair is the request's match_indices; only the pairing-info reads
    // ask for {0}.
    const std::vector<std::pair<Bytes, std::vector<unsigned>>> expected = {
        {{0x10, 0xFF, 0x81, 0x02, 0, 0, 0}, {}},  {{0x10, 0xFF, 0x83, 0xB5, 0x22, 0, 0}, {0}},
        {{0x10, 0xFF, 0x83, 0xB5, 0x51, 0, 0}, {0}}, {{0x10, 0xFF, 0x83, 0xF5, 0, 0, 0}, {}},
        {{0x10, 0xFF, 0x83, 0xF5, 0, 0, 0}, {}},  {{0x10, 0xFF, 0x83, 0xFB, 0, 0, 0}, {}},
        {{0x10, 0xFF, 0x83, 0xFB, 0, 0, 0}, {}},  {{0x10, 0xFF, 0x83, 0xF4, 0x01, 0, 0}, {}},
    };
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].command, expected[i].first);
        EXPECT_EQ(requests[i].match_indices, expected[i].second);
    }
}

TEST_F(HPP10CommandTest, AsynchronousReadsFailWithTheSendsError) {
    // Each read takes the next failure, so the three codes line up with the reads in order.
    script({fails(ErrorCode::Hpp10InvalidAddress), fails(ErrorCode::NotConnected), fails(ErrorCode::NoResponse)});
    const std::vector<std::function<void()>> reads = {
        [&] { HPP10Command::read_pairing_info(receiver, 0).get(); },
        [&] { HPP10Command::read_dfu_control(receiver).get(); },
        [&] { HPP10Command::set_receiver_connection_state(receiver, true).get(); },
    };
    const ErrorCode codes[] = {ErrorCode::Hpp10InvalidAddress, ErrorCode::NotConnected, ErrorCode::NoResponse};
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            reads[i]();
            ADD_FAILURE() << "no failure";
        } catch (const devio::DevioException& e) {
            // The future's exception carries the send's own code unchanged.
            EXPECT_EQ(e.status().code(), codes[i]);
        }
    }
    // set_receiver_connection_state(r, true) sent 02 at byte 4.
    EXPECT_EQ(receiver->requests().back().command, (Bytes{0x10, 0xFF, 0x80, 0x02, 0x02, 0, 0}));
}

TEST_F(HPP10CommandTest, DfuControlWriteAwaitsNoReply) {
    // The flag is written as 01 at byte 4 and the given bytes from byte 8, keeping at most three:
    // {1, 2, 3, 4} sends 1 2 3, and an empty list sends nothing after the flag.
    const std::vector<std::pair<Bytes, Bytes>> rows = {
        {{0xAB}, long_request({0x11, 0xFF, 0x82, 0xF5, 0x01, 0, 0, 0, 0xAB})},
        {{}, long_request({0x11, 0xFF, 0x82, 0xF5, 0x01})},
        {{1, 2, 3, 4}, long_request({0x11, 0xFF, 0x82, 0xF5, 0x01, 0, 0, 0, 1, 2, 3})},
    };
    for (const auto& [bytes, request] : rows) {
        // An answer is scripted for each send even though the request is marked NoReply.
        script({whole({})});
        HPP10Command::set_dfu_control(receiver, true, bytes).get();
        EXPECT_EQ(receiver->requests().back().command, request);
        EXPECT_EQ(receiver->requests().back().options, devio::RequestOptions::NoReply);
    }
}

// A name reply of `size` bytes: the page header, then `body` from byte 5.
ScriptedAnswer name_page(Byte page, Bytes body, std::size_t size = 20) {
    Bytes bytes{0x11, 0xFF, 0x83, 0xB5, page};
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.resize(size, 0);
    return whole(bytes);
}

// count consecutive characters starting at first: letters('A', 3) is ABC.
Bytes letters(char first, std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<Byte>(first + i));
    }
    return bytes;
}

TEST_F(HPP10CommandTest, BleProNameIsAssembledFromAsManyPartsAsItsLengthNeeds) {
    // With the BLE Pro flag set, each name request carries a page number from 1, which
    // SinglePagesKeepTheirBytes shows other receivers leave out.
    receiver->setBleProReceiver(true);
    // Pairs of name length and pages expected: the first page holds 13 characters and each further
    // page 14, so 13 fits one page, 14 needs two, 27 = 13 + 14 still needs two and 28 needs three.
    const std::vector<std::pair<int, int>> rows = {{10, 1}, {13, 1}, {14, 2}, {27, 2}, {28, 3}};
    for (const auto& [length, parts] : rows) {
        SCOPED_TRACE(length);
        // First page body: a zero, the total length, then the 13 letters A to M.
        Bytes first{0, static_cast<Byte>(length)};
        const Bytes first_letters = letters('A', 13);
        first.insert(first.end(), first_letters.begin(), first_letters.end());
        script({name_page(0x62, first)});
        std::string expected(first_letters.begin(), first_letters.end());
        for (int part = 2; part <= parts; ++part) {
            Bytes body{0};
            // Page 2 carries a to n, and page 3 starts 14 letters later at 'o'.
            const Bytes more = letters(static_cast<char>('a' + 14 * (part - 2)), 14);
            body.insert(body.end(), more.begin(), more.end());
            script({name_page(0x62, body)});
            expected.append(more.begin(), more.end());
        }
        const std::size_t before = receiver->requests().size();
        const auto name = HPP10Command::read_receiver_paired_device_name(receiver, 1, 0).get();
        // The name is cut to the stated length, so letters of the last page beyond it are dropped.
        EXPECT_EQ(name.name, expected.substr(0, static_cast<std::size_t>(length)));
        EXPECT_EQ(name.device_name_length, length);
        const auto requests = receiver->requests();
        ASSERT_EQ(requests.size() - before, static_cast<std::size_t>(parts));
        for (int part = 1; part <= parts; ++part) {
            // Pairing index 1 is sent as 62, with the page number 1, 2 or 3 at byte 5; index 0
            // gives 61 in the tests below.
            EXPECT_EQ(requests[before + part - 1].command, (Bytes{0x10, 0xFF, 0x83, 0xB5, 0x62, Byte(part), 0}));
            EXPECT_EQ(requests[before + part - 1].match_indices, std::vector<unsigned>{0});
        }
    }
}

TEST_F(HPP10CommandTest, SinglePagesKeepTheirBytes) {
    struct Row {
        const char* name;
        bool ble_pro;
        int part;
        ScriptedAnswer answer;
        Bytes request;
        std::string expected;
        int length;
    };
    const Bytes name20 = letters('A', 15);
    Bytes body20{20};
    body20.insert(body20.end(), name20.begin(), name20.end());
    const Bytes six = letters('a', 6);
    Bytes body10{10};
    body10.insert(body10.end(), six.begin(), six.end());
    // In these rows a receiver without BLE Pro sends 40 with no page number, whatever part is
    // asked for, and takes the length from byte 5, capped at the 14 characters a page holds; a
    // short reply is zero-padded, so 12 bytes with length 10 give abcdef and four zeros. A BLE Pro
    // page after the first has no length byte and yields its full 14 bytes, while a first page
    // with length 0 yields an empty name. device_name_length reads 0 in every row.
    const std::vector<Row> rows = {
        {"length 20", false, 0, name_page(0x40, body20, 20), {0x10, 0xFF, 0x83, 0xB5, 0x40, 0, 0}, "ABCDEFGHIJKLMN",
         0},
        {"length 0", false, 0, name_page(0x40, {0, 'A'}), {0x10, 0xFF, 0x83, 0xB5, 0x40, 0, 0}, "", 0},
        {"12 bytes", false, 0, name_page(0x40, body10, 12), {0x10, 0xFF, 0x83, 0xB5, 0x40, 0, 0},
         std::string("abcdef") + std::string(4, '\0'), 0},
        {"part 2 elsewhere", false, 2, name_page(0x40, {3, 'x', 'y', 'z'}), {0x10, 0xFF, 0x83, 0xB5, 0x40, 0, 0},
         "xyz", 0},
        {"BLE Pro part 2", true, 2, name_page(0x61, {0, 'p', 'q'}), {0x10, 0xFF, 0x83, 0xB5, 0x61, 2, 0},
         std::string("pq") + std::string(12, '\0'), 0},
        {"BLE Pro length 0", true, 0, name_page(0x61, {0, 0, 'A'}), {0x10, 0xFF, 0x83, 0xB5, 0x61, 1, 0}, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        receiver->setBleProReceiver(row.ble_pro);
        script({row.answer});
        const auto name = HPP10Command::read_receiver_paired_device_name(receiver, 0, row.part).get();
        EXPECT_EQ(name.name, row.expected);
        EXPECT_EQ(name.device_name_length, row.length);
        EXPECT_EQ(receiver->requests().back().command, row.request);
    }
}

TEST_F(HPP10CommandTest, AFailingNamePartFailsTheWholeName) {
    receiver->setBleProReceiver(true);
    // Length 30 needs three pages; the first two answer and the third fails, so the whole read
    // fails with the third's code after exactly three requests.
    Bytes first{0, 30};
    const Bytes body = letters('A', 13);
    first.insert(first.end(), body.begin(), body.end());
    script({name_page(0x61, first), name_page(0x61, {0}), fails(ErrorCode::Hpp10Busy)});
    try {
        HPP10Command::read_receiver_paired_device_name(receiver, 0, 0).get();
        ADD_FAILURE() << "no failure";
    } catch (const devio::DevioException& e) {
        EXPECT_EQ(e.status().code(), ErrorCode::Hpp10Busy);
    }
    EXPECT_EQ(receiver->requests().size(), 3u);
}

// Through the request engine, whose traces show requests and replies.
TEST(HPP10CommandTraceTest, NoByteOfThePasswordReachesATrace) {
    testsupport::DevioTraceCapture capture(4);
    auto manager = std::make_shared<testsupport::FakeDeviceManager>();
    testsupport::SimConfig config;
    config.personality = testsupport::SimPersonality::Hidpp10;
    auto sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
    // The real Device sits between the command and the simulator, so the request engine's own
    // traces are captured.
    auto hardware = testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
    auto device = devio::Device::CreateDevice(manager, hardware, manager->config());
    device->initDevice(manager);
    device->set_feature_protocol(devio::FeatureProtocol::Hpp10);

    Byte out = 0xAA;
    EXPECT_TRUE(HPP10Command::set_passwd0(device, kPassword, &out));
    // The simulator's reply puts 0 in out, replacing the 0xAA set before the call.
    EXPECT_EQ(out, 0);
    ASSERT_EQ(sim->requests().size(), 1u);
    EXPECT_EQ(sim->requests()[0], long_request({0x11, 0xFF, 0x82, 0xF8, 0xC3, 0xD4, 0xE5}));

    const std::string traces = capture.text();
    // The request's first four bytes must appear, which shows requests are traced at all and gives
    // the absence checks below their meaning.
    EXPECT_NE(traces.find("data 11 ff 82 f8"), std::string::npos) << traces.substr(0, 20000);
    // Adjacent password byte pairs are searched in lower and upper case, both with and without a
    // space between them.
    for (const char* secret : {"c3 d4", "C3 D4", "d4 e5", "D4 E5", "c3d4", "C3D4"}) {
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
    }
    // Called before device and manager are released at the end of the test.
    device->uninitDevice();
}

} // namespace hpp10_command_test
