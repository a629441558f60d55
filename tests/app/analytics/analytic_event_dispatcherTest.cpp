/*
 * Tests the analytics dispatcher against a loopback HTTP server. They check the events it sends,
 * the client options it sets, the storage folder's permissions, the client id read from a registry
 * file, its trace lines, and which base addresses turn analytics off. Before each test, SetUp
 * writes the server's address into the defaults plist, and make() then builds a dispatcher that
 * reads it. TearDown releases the server, the dispatcher, the client singleton and the fake
 * adapters in that order, then restores the exit allowance. Three parameterised suites drive
 * tables of cases: one event per case, one registry fault per case and one refused address per
 * case.
 */
#include "app/analytics/analytic_event_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "app/logging/xLog.h"
#include "devio/Source/Logging/LogLines.h"
#include "kestr/configuration/src/dfu/paths.h"
#include "kestr/util/src/crypto.h"
#include "kestr/util/src/platform.h"
#include "platform/folders/UserFolders.h"
#include "support/DamagedPlists.h"
#include "support/FakeAdapters.h"
#include "support/Eventually.h"
#include "support/FakeTimerDriver.h"
#include "support/LoopbackHttpServer.h"
#include "support/VorlatFixture.h"
#include "vorlat/exit_deadline.h"
#include "vorlat/vorlat_client.h"
#include "vorlat/vorlat_logging.h"

namespace {

using namespace kestr::vorlat;
using nlohmann::json;
using testsupport::LoopbackHttpServer;
namespace fs = boost::filesystem;

// This path is relative to the user's application support folder; registry() joins the two.
const std::string kRegistry = "Kestrane/kaclient/registry.json";

// Creates any missing parent folders, then overwrites the file with `text`.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path.string()) << text;
}

// The dispatcher as the window makes it, with the application's trace on, the loopback server as
// the analytics address (unless a test sets another) and the library's fakes for timer and network.
class Dispatcher : public testsupport::VorlatFixture {
protected:
    void SetUp() override {
        dfu::EnableLogging(true);
        dfu::XLogUnbuffer();
        // The address has to be in the plist before make(), because the dispatcher reads it when
        // it is constructed.
        set_base_url(server.base_url());
    }
    // The dispatcher is destroyed before the client singleton. The exit allowance is reset because
    // HttpsAndLoopbackAddressesAreUsed lowers it.
    void TearDown() override {
        server.release();
        dispatcher.reset();
        vorlat_client::DestroyInstance();
        thekogans::stream::Adapters::Reset();
        exit_deadline::set_allowance(exit_deadline::default_allowance);
        VorlatFixture::TearDown();
    }

    static void set_base_url(const std::string& url) {
        xlogtest::write_plist(xlogtest::own_defaults_plist(),
                              {{"AnalyticsBaseURL", "<string>" + url + "</string>"}});
    }
    // The defaults are host "NONE", immediate sending and consent. emplace destroys any earlier
    // dispatcher first. "1.2.3" is the version that ConfiguresTheClientOptions expects as
    // app_version.
    analytic_event_dispatcher& make(const std::string& host = "NONE", bool immediate = true, bool consent = true) {
        dispatcher.emplace("1.2.3", consent, QString::fromStdString(host), immediate);
        return *dispatcher;
    }

    static fs::path store() { return kestr::configuration::paths::vorlat_storage_directory(); }
    static fs::path registry() {
        return fs::path(platform::user_folder(platform::UserFolder::ApplicationSupport).string()) / kRegistry;
    }
    // Keeps the permission and special bits. It returns 0 when stat fails, so a missing folder
    // never compares equal to 0700.
    static unsigned mode_of(const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // The application's trace lines (function name and text) at the level.
    static std::vector<std::string> trace_lines(const std::string& level) {
        std::vector<std::string> found;
        for (const auto& line : xlogtest::instance_lines("dfu")) {
            if (line.level == level) {
                found.push_back(line.text);
            }
        }
        return found;
    }
    // Counts the lines that contain `text` anywhere. A line counts once, however often the text
    // appears in it.
    static int count_lines(const std::string& level, const std::string& text) {
        int count = 0;
        for (const auto& line : trace_lines(level)) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // If the flag cannot be read, the test fails with the flag's number and the value-initialised
    // T is returned.
    template <typename T>
    static T option(option_flag flag) {
        T value{};
        EXPECT_TRUE(vorlat_client::Instance().get_option_flag(flag, value)) << static_cast<int>(flag);
        return value;
    }

    // The one event the server received, without the members every event carries.
    json sent_event() {
        // When nothing arrived, the failure is reported and an empty json is returned. Only the
        // first request's "evts" array is read.
        EXPECT_TRUE(server.wait_for("/ingest", 1));
        const auto requests = server.requests_to("/ingest");
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty()) {
            return {};
        }
        const json events = json::parse(requests.front().body).at("evts");
        EXPECT_EQ(events.size(), 1u);
        return events.at(0);
    }

    LoopbackHttpServer server;
    std::shared_ptr<testsupport::FakeAdapters> adapters = testsupport::FakeAdapters::install();
    testsupport::FakeTimerDriver timers;
    std::optional<analytic_event_dispatcher> dispatcher;
};

// Pads the output of "id -Gn" with spaces, so each group name matches only as a whole word. For
// example, "staff admin\n" becomes " staff admin  ", which contains " admin ". It returns false
// when the command cannot be started.
bool user_in_administrator_group() {
    std::FILE* pipe = ::popen("id -Gn", "r");
    if (!pipe) {
        return false;
    }
    char buffer[4096] = {};
    // At most 4095 bytes are read. fread's count sets the length, so the buffer's trailing zeros
    // are left out.
    const std::string groups = " " + std::string(buffer, std::fread(buffer, 1, sizeof buffer - 1, pipe)) + " ";
    ::pclose(pipe);
    for (const char* name : {" admin ", " sudo ", " wheel "}) {
        std::string padded = groups;
        // The newline after the last group becomes a space; otherwise the last name could not
        // match with its padding.
        std::replace(padded.begin(), padded.end(), '\n', ' ');
        if (padded.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct EventCase {
    const char* name;
    std::string host;
    std::function<void(analytic_event_dispatcher&)> send;
    std::string category;
    std::string id;
    // Only the members listed here are compared. The five device members are also checked for
    // absence when they are not listed.
    json properties; // besides "sessid_ui"
};
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

// A device with zero ids and empty texts. The PageEnterWithoutDevice and DfuEventForEmptyRecord
// cases use it to show which members are then left out or empty.
const analytics::device_info kNoDevice(0, 0, "", "", "", false);
analytics::device_info failed_device() {
    // Product id 48879 arrives as "beef" (its hex form) and serial 1 as "1". The third text is
    // expected as "conntype" and the error text as "err".
    analytics::device_info info(1, 48879, "OMBRIX", "RQR12.01", "RQR12.07", true);
    info.error_text = "Error type - DEVIO_DFU_STATUS; Error code = 5";
    return info;
}
// Computed once at static initialisation from the running user's groups, so the expected role
// follows the machine the test runs on.
const std::string kRole = user_in_administrator_group() ? "Administrator" : "StandardUser";

// The host decides the run event's trigger: "ostrad" gives "panora_plus", an empty host gives
// "standalone", and "NONE" stays "NONE". Numbers are sent in lower-case hex without leading zeros,
// so 0xc52b gives "c52b" and 0x10000 gives "10000".
const EventCase kEventCases[] = {
    {"RunFromOstraDark", "ostrad", [](auto& d) { d.dispatch_app_run_event(); }, "app", "run",
     {{"role", kRole}, {"trigger", "panora_plus"}}},
    {"RunStandalone", "", [](auto& d) { d.dispatch_app_run_event(); }, "app", "run",
     {{"role", kRole}, {"trigger", "standalone"}}},
    {"RunFromNone", "NONE", [](auto& d) { d.dispatch_app_run_event(); }, "app", "run",
     {{"role", kRole}, {"trigger", "NONE"}}},
    {"PageEnterWithoutDevice", "NONE", [](auto& d) { d.dispatch_page_enter_event("Welcome", kNoDevice); }, "ui",
     "pg_enter", {{"pgname", "Welcome"}}},
    {"PageEnterWithDevice", "NONE",
     [](auto& d) { d.dispatch_page_enter_event("Updating", analytics::device_info(0x1a2b, 48879, "USB", "", "", false)); },
     "ui", "pg_enter", {{"pgname", "Updating"}, {"pid", "beef"}, {"serial", "1a2b"}}},
    {"ClickWithoutDevice", "NONE",
     [](auto& d) { d.dispatch_click_event("Welcome", "right_button", "Continue", kNoDevice); }, "ui", "click",
     {{"pgname", "Welcome"}, {"elemid", "right_button"}, {"elemname", "Continue"}, {"typinter", "mouse click"}}},
    {"ClickWithDevice", "NONE",
     [](auto& d) { d.dispatch_click_event("Ready", "left_button", "Back", failed_device()); }, "ui", "click",
     {{"pgname", "Ready"},
      {"elemid", "left_button"},
      {"elemname", "Back"},
      {"typinter", "mouse click"},
      {"pid", "beef"},
      {"serial", "1"}}},
    {"WindowOpen", "NONE",
     [](auto& d) { d.dispatch_window_event(analytics::window_action::open, QRect(10, 20, 640, 480), "Starting"); },
     "ui", "wnd",
     {{"wndaction", "open"}, {"appx", 10}, {"appy", 20}, {"wdth", 640}, {"hght", 480}, {"pgname", "Starting"}}},
    {"DfuEventForEmptyRecord", "NONE",
     [](auto& d) { d.dispatch_dfu_event(analytics::event_id::dfu_start, analytics::dfu_entity::main_app, kNoDevice); },
     "device", "fw_update_start", {{"fw_type", "MainApp"}, {"conntype", ""}}},
    {"DfuErrorWithEveryField", "NONE",
     [](auto& d) {
         // The soft_device entity is expected as "SoftDevice", and every field of failed_device()
         // appears in the event.
         d.dispatch_dfu_event(analytics::event_id::dfu_error, analytics::dfu_entity::soft_device, failed_device());
     },
     "device", "fw_update_error",
     {{"fw_type", "SoftDevice"},
      {"serial", "1"},
      {"pid", "beef"},
      {"from_ver", "RQR12.01"},
      {"to_ver", "RQR12.07"},
      {"err", "Error type - DEVIO_DFU_STATUS; Error code = 5"},
      {"conntype", "OMBRIX"}}},
    {"FirstEnumerationWithEmptyLists", "NONE",
     [](auto& d) { d.dispatch_device_enumeration_event({}, {}, {}, {}); }, "device", "device_enumeration",
     {{"supported", json::array()},
      {"update_required", json::array()},
      {"update_unknown", json::array()},
      {"in_bootloader", json::array()},
      {"iteration", 1}}},
    {"EnumerationInHex", "NONE",
     [](auto& d) { d.dispatch_device_enumeration_event({48879, 0xc52b}, {48879}, {0}, {0x10000}); }, "device",
     "device_enumeration",
     {{"supported", {"beef", "c52b"}},
      {"update_required", {"beef"}},
      {"update_unknown", {"0"}},
      {"in_bootloader", {"10000"}},
      {"iteration", 1}}},
    {"TextThatIsNotUtf8IsReplaced", "NONE",
     [](auto& d) { d.dispatch_page_enter_event(std::string("page\xFF\xFE"), kNoDevice); }, "ui", "pg_enter",
     {{"pgname", "page\xEF\xBF\xBD\xEF\xBF\xBD"}}},
};

class EventProperties : public Dispatcher, public testing::WithParamInterface<EventCase> {};

// Builds the dispatcher for the case's host, sends one event and compares the category, the id,
// the static session id and the listed properties.
TEST_P(EventProperties, ArriveAtTheServiceWithTheSessionId) {
    const EventCase& c = GetParam();
    c.send(make(c.host));
    json event = sent_event();
    EXPECT_EQ(event.value("cat", ""), c.category);
    EXPECT_EQ(event.value("id", ""), c.id);
    EXPECT_EQ(event.value("sessid_ui", ""), analytic_event_dispatcher::m_session_id);
    json properties = json::object();
    // Copies only the listed members from the event and uses null for any that are missing, so a
    // missing member shows up as a mismatch in the comparison.
    for (const auto& [name, value] : c.properties.items()) {
        properties[name] = event.contains(name) ? event.at(name) : json();
    }
    EXPECT_EQ(properties, c.properties) << event.dump();
    // Device members must be present exactly when the case lists them. For example,
    // PageEnterWithoutDevice lists no "pid", so its event must not carry one.
    for (const char* absent : {"pid", "serial", "from_ver", "to_ver", "err"}) {
        EXPECT_EQ(event.contains(absent), c.properties.contains(absent)) << absent << " in " << event.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(EachEvent, EventProperties, testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each call on the same dispatcher counts on, so the first enumeration carries iteration 1 and the
// second carries iteration 2.
TEST_F(Dispatcher, EnumerationCountsItsIterations) {
    auto& d = make();
    d.dispatch_device_enumeration_event({}, {}, {}, {});
    d.dispatch_device_enumeration_event({}, {}, {}, {});
    // The client may send both events in one batch or one each, and sends a batch again when its
    // answer is late: read every event of every request, each iteration once.
    std::set<int> iterations;
    // The set is rebuilt from every request on each try, so a batch sent again adds no iteration
    // twice.
    const bool both = testsupport::eventually([&] {
        iterations.clear();
        for (const auto& request : server.requests_to("/ingest")) {
            const json body = json::parse(request.body);
            for (const auto& event : body.at("evts")) {
                iterations.insert(event.at("iteration").get<int>());
            }
        }
        return iterations.size() >= 2;
    });
    ASSERT_TRUE(both);
    EXPECT_EQ(iterations, (std::set<int>{1, 2}));
}

// Consent is turned off here, so the test can check that the consent option follows the
// constructor rather than a default. The user id is the SHA-256 of the user name, and the client
// configuration must list 8 unconsented events and 27 properties, ending in "trigger".
TEST_F(Dispatcher, ConfiguresTheClientOptions) {
    make("NONE", true, false);
    EXPECT_EQ(option<std::string>(option_flag::app_name), "dfu");
    EXPECT_EQ(option<std::string>(option_flag::app_version), "1.2.3");
    EXPECT_EQ(option<std::string>(option_flag::group), "rqt");
    EXPECT_FALSE(option<bool>(option_flag::consent));
    EXPECT_TRUE(option<bool>(option_flag::flush_on_exit));
    EXPECT_EQ(option<std::string>(option_flag::client_id), "");
    EXPECT_EQ(option<unsigned short>(option_flag::os_bitness), 64);
    EXPECT_EQ(option<std::string>(option_flag::os_name), kestr::util::platform::shortname());
    EXPECT_EQ(option<std::string>(option_flag::os_version), kestr::util::platform::version());
    EXPECT_EQ(option<std::string>(option_flag::base_url), server.base_url());
    EXPECT_EQ(option<std::string>(option_flag::storage_root_folder), store().string());
    EXPECT_EQ(option<std::string>(option_flag::encryption_password).size(), 2048u);
    EXPECT_EQ(option<std::string>(option_flag::user_id),
              kestr::util::crypto::sha256(kestr::util::platform::username()));
    const std::string document = option<std::string>(option_flag::client_config);
    EXPECT_TRUE(document.starts_with(R"({"maxBatchSizeKB":1024,"minDurationMin":10,"targetDurationMin":480,)"
                                     R"("enabled":true,"unconsented":{"events":[{"cat":"app","id":"install"},)"))
        << document;
    const json parsed = json::parse(document);
    EXPECT_EQ(parsed.at("unconsented").at("events").size(), 8u);
    EXPECT_EQ(parsed.at("unconsented").at("properties").size(), 27u);
    EXPECT_EQ(parsed.at("unconsented").at("properties").back(), "trigger");
    int per_request = 0;
    int interval = 0;
    EXPECT_TRUE(vorlat_client::Instance().get_status_flag(status_flag::maximum_events_per_request, per_request));
    EXPECT_TRUE(vorlat_client::Instance().get_status_flag(status_flag::submission_interval_minutes, interval));
    EXPECT_EQ(per_request, 1);
    EXPECT_EQ(interval, 1);
    EXPECT_EQ(analytic_event_dispatcher::m_session_id.size(), 36u);
}

// m_session_id is static. Stopping the client and configuring it again must replace it.
TEST_F(Dispatcher, EachConfigurationDrawsANewSession) {
    auto& d = make();
    const std::string first = analytic_event_dispatcher::m_session_id;
    vorlat_client::Instance().stop();
    d.configure_vorlat();
    EXPECT_NE(analytic_event_dispatcher::m_session_id, first);
}

// A left-over batch file and a world-writable store are set up before each construction. The store
// must come back as 0700. The file must survive in batched mode and be gone in immediate mode.
TEST_F(Dispatcher, StorageFolderIsTheUsersOwn) {
    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "immediate" : "batched");
        write_file(store() / "batch" / "left-over.json", "{}");
        ::chmod(store().c_str(), 0777);
        make("NONE", immediate);
        EXPECT_EQ(mode_of(store()), 0700u);
        EXPECT_EQ(fs::exists(store() / "batch" / "left-over.json"), !immediate);
        // The dispatcher and the client are both torn down, so the next loop pass configures a
        // fresh client.
        dispatcher.reset();
        vorlat_client::DestroyInstance();
    }
}

// Requires the store's parent to be absent at the start. The loop then walks from the store up to,
// but not including, the data folder, and every folder it passes must be 0700. The check for a
// relative path stops the walk at the root.
TEST_F(Dispatcher, TheStoreIsMadeWithPrivateFoldersUpToTheDataFolder) {
    const fs::path data = platform::user_folder(platform::UserFolder::ApplicationSupport).string();
    ASSERT_FALSE(fs::exists(store().parent_path()));
    make("NONE");
    for (fs::path folder = store(); folder != data && folder.has_relative_path();
         folder = folder.parent_path()) {
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
}

// Only the "panora" host reads the registry. The id it reads becomes client_id and is traced once
// at level "2".
TEST_F(Dispatcher, PanoraReadsTheClientIdFromTheRegistry) {
    write_file(registry(), R"({"ClientId":"ka-42","Other":1})");
    make("panora");
    EXPECT_EQ(option<std::string>(option_flag::client_id), "ka-42");
    EXPECT_EQ(count_lines("2", "KA ClientId read with value: ka-42 from the file: " + registry().string()), 1);
}

// With another host the file is present and valid but still unused, so client_id stays empty.
TEST_F(Dispatcher, OtherHostsLeaveTheRegistryUnread) {
    write_file(registry(), R"({"ClientId":"ka-42"})");
    make("ostral");
    EXPECT_EQ(option<std::string>(option_flag::client_id), "");
}

struct RegistryCase {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    const char* error_line;
};
void PrintTo(const RegistryCase& c, std::ostream* out) { *out << c.name; }

// "Unreadable" puts a folder where the file should be. Every case except "Absent" must produce the
// same error text.
const RegistryCase kRegistryCases[] = {
    {"Absent", [](const fs::path&) {}, "doesn't exist"},
    {"Unreadable", [](const fs::path& path) { fs::create_directories(path); }, "Could not read the KA ClientId"},
    {"BadJson", [](const fs::path& path) { write_file(path, "{\"ClientId\":"); },
     "Could not read the KA ClientId"},
    {"WithoutClientId", [](const fs::path& path) { write_file(path, R"({"clientid":"x"})"); },
     "Could not read the KA ClientId"},
    {"ClientIdNotText", [](const fs::path& path) { write_file(path, R"({"ClientId":7})"); },
     "Could not read the KA ClientId"},
    {"LargerThanTheSizeLimit",
     [](const fs::path& path) { write_file(path, testsupport::oversized(R"({"ClientId":"ka-42")", "}")); },
     "Could not read the KA ClientId"},
};

class RegistryFile : public Dispatcher, public testing::WithParamInterface<RegistryCase> {};

// Each fault leaves client_id empty and traces exactly one level "0" line, which contains the
// case's text.
TEST_P(RegistryFile, ThatGivesNoIdLeavesTheOptionEmptyWithOneError) {
    GetParam().prepare(registry());
    make("panora");
    EXPECT_EQ(option<std::string>(option_flag::client_id), "");
    EXPECT_EQ(count_lines("0", GetParam().error_line), 1);
    EXPECT_EQ(trace_lines("0").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachFault, RegistryFile, testing::ValuesIn(kRegistryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The text arrives as given, with no second formatting pass. Error lines land at level "0" and
// debug lines at level "3".
TEST_F(Dispatcher, LibraryMessagesReachTheTraceVerbatim) {
    make();
    vorlat_logging::error("%s", "100%s done %d\n");
    vorlat_logging::debug("a debug line\n");
    EXPECT_EQ(count_lines("0", "100%s done %d"), 1);
    EXPECT_EQ(count_lines("3", "a debug line"), 1);
}

// An event that comes after the analytics library was shut down is dropped and said, never sent by a
// client made again.
TEST_F(Dispatcher, AnEventAfterTheShutdownIsDroppedAndTraced) {
    // shutdown() comes before the event, so the dispatcher must neither recreate the client nor
    // send anything, and only a level "1" line shows the drop.
    auto& d = make();
    vorlat_client::shutdown();
    d.dispatch_page_enter_event("Welcome", kNoDevice);
    EXPECT_EQ(count_lines("1", "Analytics has been shut down: the event ui/pg_enter is not stored."), 1);
    EXPECT_FALSE(vorlat_client::IsInstantiated());
    EXPECT_TRUE(server.requests_to("/ingest").empty());
}

struct AddressCase {
    const char* name;
    const char* url;
    bool traced; // the value is refused with an error line
};
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

// A null url deletes the defaults plist instead of writing it. The last four values are rejected
// with an error line, while an unset or empty address gives none.
const AddressCase kRefusedAddresses[] = {
    {"Unset", nullptr, false},
    {"Empty", "", false},
    {"PlainHttpElsewhere", "http://example.test", true},
    {"LookalikeLoopback", "http://localhost.example.test/", true},
    {"LoopbackWithUser", "http://127.0.0.1@example.test/", true},
    {"OtherScheme", "ftp://127.0.0.1/", true},
};

class RefusedAddress : public Dispatcher, public testing::WithParamInterface<AddressCase> {};

// Three kinds of events are sent, then the client is destroyed. Afterwards no store folder may
// exist, no request may have reached the server, and exactly one "analytics is off" line must
// appear.
TEST_P(RefusedAddress, TurnsAnalyticsOff) {
    if (GetParam().url) {
        set_base_url(GetParam().url);
    } else {
        std::filesystem::remove(xlogtest::own_defaults_plist());
    }
    auto& d = make();
    d.dispatch_app_run_event();
    d.dispatch_page_enter_event("Welcome", kNoDevice);
    d.dispatch_device_enumeration_event({1}, {}, {}, {});
    vorlat_client::DestroyInstance();

    EXPECT_FALSE(fs::exists(store()));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(count_lines("2", "analytics is off"), 1);
    EXPECT_EQ(trace_lines("0").size(), GetParam().traced ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(EachValue, RefusedAddress, testing::ValuesIn(kRefusedAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatcher, HttpsAndLoopbackAddressesAreUsed) {
    // The plain server never finishes a TLS handshake: exit need not wait for it.
    exit_deadline::set_allowance(std::chrono::milliseconds(200));
    const std::string port = std::to_string(server.port());
    // An https loopback address with a path and a plain http "localhost" address must each reach
    // base_url unchanged.
    for (const std::string& url : {"https://127.0.0.1:" + port + "/v1", "http://localhost:" + port}) {
        SCOPED_TRACE(url);
        set_base_url(url);
        make("NONE", false);
        EXPECT_EQ(option<std::string>(option_flag::base_url), url);
        // Both are torn down, so the next address configures a new client.
        dispatcher.reset();
        vorlat_client::DestroyInstance();
    }
}

} // namespace
