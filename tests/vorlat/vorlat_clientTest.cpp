/*
 * Runs table-driven checks against the vorlat_client singleton's option and status flags, then one
 * test of shutdown. Each FlagCase pairs a test name with a check that receives the client instance
 * and the log captured by the fixture, and the parameterised test only calls that check. The rows
 * cover a protected flag, reads that must match the stored kind, integer width conversion, change
 * callbacks and loopback prevention, unregistration, and secret text. The shutdown test shows that
 * after vorlat_client::shutdown neither the client nor the singletons it reads can be made again.
 */
#include "vorlat/vorlat_client.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "kestr/util/src/platform.h"
#include "support/VorlatFixture.h"

namespace vorlat_client_test {

using namespace kestr::vorlat;

// One row of the flag table. name becomes the instance name through the generator given to
// INSTANTIATE_TEST_SUITE_P. ASSERT macros inside check return only from the lambda, which ends
// that row because the lambda is the last thing the test body runs.
struct FlagCase {
    const char* name;
    std::function<void(vorlat_client&, testsupport::VorlatLogCapture&)> check;
};

// Without this overload gtest prints a parameter it cannot format as raw bytes. The row name is
// enough to identify a failing case.
void PrintTo(const FlagCase& flagCase, std::ostream* out) {
    *out << flagCase.name;
}

// Joins the fixture that owns the log capture with gtest's parameter interface, so each row runs
// in a fresh fixture of its own.
class ClientFlags : public testsupport::VorlatFixture, public testing::WithParamInterface<FlagCase> {};

TEST_P(ClientFlags, Behaves) {
    // Every row gets the process-wide singleton rather than a client of its own, together with the
    // log this test's fixture captured.
    GetParam().check(vorlat_client::Instance(), log);
}

const FlagCase kFlagCases[] = {
    {"ProtectedHostIdIsRefused",
     [](vorlat_client& client, testsupport::VorlatLogCapture& log) {
         // host_id is protected. The write is refused with exactly one error line, and reading the
         // flag still gives the machine UUID from the platform layer.
         client.set_option_flag(option_flag::host_id, "x");
         std::string host;
         ASSERT_TRUE(client.get_option_flag(option_flag::host_id, host));
         EXPECT_EQ(host, kestr::util::platform::get_machine_uuid());
         EXPECT_EQ(log.count("error", "Cannot modify value of a protected flag (9)\n"), 1);
         // Seeded true so that the check below proves the read overwrote it with the stored
         // default.
         bool flush = true;
         ASSERT_TRUE(client.get_option_flag(option_flag::flush_on_exit, flush));
         EXPECT_FALSE(flush) << "option 8 defaults to false";
     }},
    {"ValuesReadOnlyAsTheirOwnKind",
     [](vorlat_client& client, testsupport::VorlatLogCapture&) {
         // The flag is stored as a bool. Reading it into an int fails and leaves the target as it
         // was, so a reader's type must match the stored kind.
         client.set_option_flag(option_flag::consent, true);
         int number = 7;
         EXPECT_FALSE(client.get_option_flag(option_flag::consent, number));
         EXPECT_EQ(number, 7) << "untouched";
         std::string text;
         EXPECT_FALSE(client.get_option_flag(option_flag::app_name, text)) << "never set";
     }},
    {"NumbersAreCutToTheReadersWidth",
     [](vorlat_client& client, testsupport::VorlatLogCapture& log) {
         // -1 is stored as a signed number. A 16-bit unsigned reader gets its low bits, 65535,
         // while a 64-bit signed reader gets -1 back.
         client.set_option_flag(option_flag::request_delay_ms, -1);
         unsigned short narrow = 0;
         ASSERT_TRUE(client.get_option_flag(option_flag::request_delay_ms, narrow));
         EXPECT_EQ(narrow, 65535);
         long long wide = 0;
         ASSERT_TRUE(client.get_option_flag(option_flag::request_delay_ms, wide));
         EXPECT_EQ(wide, -1) << "signed values are sign-extended";
         // The largest unsigned 64-bit value is logged as itself and not as -1, so unsigned values
         // keep their sign on the way to the log.
         client.set_option_flag(option_flag::os_bitness, 18446744073709551615ull);
         EXPECT_TRUE(log.contains("info", "Setting flag (flag_type is kestr::vorlat::option_flag) 16 to "
                                          "18446744073709551615.\n"));
     }},
    {"EqualStatusValueIsNotAnnouncedAgain",
     [](vorlat_client& client, testsupport::VorlatLogCapture&) {
         int calls = 0;
         client.register_status_change(status_flag::maximum_events_per_request, [&](status_flag) { ++calls; },
                                       "counter");
         // The first set changes the value and fires the handler. Setting the same 100 again does
         // not, so calls stays at 1 until 101 arrives.
         client.set_status_flag(status_flag::maximum_events_per_request, 100);
         client.set_status_flag(status_flag::maximum_events_per_request, 100);
         EXPECT_EQ(calls, 1);
         client.set_status_flag(status_flag::maximum_events_per_request, 101);
         EXPECT_EQ(calls, 2);
     }},
    {"CallbackSettingItsOwnFlagIsNotCalledBack",
     [](vorlat_client& client, testsupport::VorlatLogCapture& log) {
         int calls = 0;
         client.register_status_change(
             status_flag::submission_interval_minutes,
             [&](status_flag flag) {
                 ++calls;
                 // Setting its own flag from inside the handler is stored but does not enter the
                 // handler again. Instead the client logs one loopback-prevented line keyed by
                 // thread id.
                 vorlat_client::Instance().set_status_flag(flag, 2);
             },
             "resetter");
         client.set_status_flag(status_flag::submission_interval_minutes, 1);
         EXPECT_EQ(calls, 1);
         int value = 0;
         ASSERT_TRUE(client.get_status_flag(status_flag::submission_interval_minutes, value));
         EXPECT_EQ(value, 2) << "the value set inside the callback is stored";
         EXPECT_EQ(log.count("debug", "Callback loopback prevented for thread id "), 1);
         EXPECT_EQ(log.count("debug", "Calling status change handler for status flag 1, handler name: resetter.\n"),
                   1);
     }},
    {"NothingIsCalledAfterUnregister",
     [](vorlat_client& client, testsupport::VorlatLogCapture&) {
         int calls = 0;
         // The same counter is registered on two flags, so unregister is seen to clear both and
         // not only the last one.
         for (status_flag flag : {status_flag::maximum_request_size_bytes, status_flag::json_indent}) {
             client.register_status_change(flag, [&](status_flag) { ++calls; }, "counter");
         }
         // unregister is called on the status flag store directly, not through the client, and
         // drops both handlers registered there.
         vorlat_status_flags::Instance().unregister();
         client.set_status_flag(status_flag::maximum_request_size_bytes, 5);
         client.set_status_flag(status_flag::json_indent, 4);
         EXPECT_EQ(calls, 0);
     }},
    {"PasswordByMoveIsTakenAndNeverLogged",
     [](vorlat_client& client, testsupport::VorlatLogCapture& log) {
         std::string password = "hunter2-the-secret";
         // Passed as an rvalue, the password is moved out, which leaves the caller's string empty.
         client.set_option_flag(option_flag::encryption_password, std::move(password));
         EXPECT_TRUE(password.empty());
         std::string read;
         ASSERT_TRUE(client.get_option_flag(option_flag::encryption_password, read));
         EXPECT_EQ(read, "hunter2-the-secret");
         // No part of the secret reaches the log. The info line shows <secure> in its place.
         EXPECT_FALSE(log.mentions("hunter2"));
         EXPECT_TRUE(log.contains("info", "25 to \"<secure>\" (secure: 1).\n"));
     }},
    {"SecureTextReadsBackWithItsZeroBytes",
     [](vorlat_client& client, testsupport::VorlatLogCapture&) {
         // One secret begins with a zero byte and one has a zero byte in the middle. The
         // length-taking constructor keeps those bytes, and the read must return every byte
         // instead of stopping at the first zero.
         for (std::string secret : {std::string("\0A", 2), std::string("A\0B", 3)}) {
             const std::string expected = secret;
             client.set_option_flag(option_flag::encryption_password, std::move(secret));
             std::string read;
             ASSERT_TRUE(client.get_option_flag(option_flag::encryption_password, read));
             EXPECT_EQ(read, expected);
         }
     }},
};

// The fourth argument names each instance after its row, for example
// Table/ClientFlags.Behaves/ProtectedHostIdIsRefused.
INSTANTIATE_TEST_SUITE_P(Table, ClientFlags, testing::ValuesIn(kFlagCases),
                         [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// After the program's shutdown no client, and none of the library's singletons a client's jobs read,
// is made again: a late caller is refused with an error it can handle.
TEST(VorlatClientShutdown, NothingOfTheLibraryComesBackAfterIt) {
    using thekogans::util::SingletonClosed;
    // Creates the client and its option store, so that shutdown has something to end.
    vorlat_client::Instance().set_option_flag(option_flag::app_name, "dfu");
    vorlat_client::shutdown();
    EXPECT_FALSE(vorlat_client::IsInstantiated());
    EXPECT_FALSE(vorlat_option_flags::IsInstantiated()) << "ended with the client";
    // Once shutdown has run, Instance() throws SingletonClosed instead of building a new client.
    EXPECT_THROW(vorlat_client::Instance(), SingletonClosed);
    EXPECT_THROW(vorlat_option_flags::Instance(), SingletonClosed);
    EXPECT_THROW(vorlat_status_flags::Instance(), SingletonClosed);
    EXPECT_THROW(vorlat_telemetry_flags::Instance(), SingletonClosed);
    // The config document and the global event dispatcher are closed too, and each is checked on
    // its own.
    EXPECT_THROW(client_config::client_config_doc<>::Instance(), SingletonClosed);
    EXPECT_THROW(global_events::vorlat_global_events_dispatcher::Instance(), SingletonClosed);
    vorlat_client::shutdown(); // a second shutdown, on every road's way out, is harmless
}

} // namespace vorlat_client_test
