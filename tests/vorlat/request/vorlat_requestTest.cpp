/*
 * Tests building and reading analytic requests. The batch header keeps only properties allowed for
 * the given consent, and the request body merges that header with the events and a send time taken
 * from the clock. Response bodies are split into an error line and JSON detail. The batch builder
 * reads each listed event file and marks the ones it cannot read.
 */
#include "vorlat/vorlat_request.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/VorlatFixture.h"
#include "vorlat/aggregator/serialized_analytic_event_data.h"
#include "vorlat/request/batch_event.h"
#include "vorlat/request/batch_header.h"

namespace vorlat_request_test {

using namespace kestr::vorlat;
using nlohmann::json;
namespace fs = boost::filesystem;

// Nine unconsented properties, so an unconsented header has at most nine keys.
constexpr const char* kDefaultConfig =
    R"({"unconsented":{"properties":["grp","app","ver","hstid","os","osbit","osver","sdkver","consent"]}})";

class Requests : public testsupport::VorlatFixture {
protected:
    // Fills every string option the header reads, plus the bitness as a number.
    void set_every_option() {
        auto& options = vorlat_option_flags::Instance();
        const std::pair<option_flag, const char*> texts[] = {
            {option_flag::group, "rqt"},       {option_flag::app_name, "dfu"},  {option_flag::app_version, "1.2"},
            {option_flag::host_id, "host"},    {option_flag::client_id, "lc"},  {option_flag::os_name, "linux"},
            {option_flag::os_version, "6.1.0"}, {option_flag::user_id, "usr"},  {option_flag::token, "tok"},
        };
        for (const auto& [flag, value] : texts) {
            options.set_flag_value(flag, std::string(value));
        }
        options.set_flag_value_num(option_flag::os_bitness, static_cast<unsigned short>(64));
    }
};

TEST_F(Requests, HeaderKeepsOnlyConsentedOrAllowedProperties) {
    client_config::client_config_doc<>::Instance().load(json::parse(kDefaultConfig));
    const json consented = request::batch_header::generate_json(true);
    EXPECT_EQ(consented.at("consent"), true);
    // Even with no options set, the header carries "consent" and the SDK version; "app" is absent
    // until its option is set.
    EXPECT_EQ(consented.at("sdkver"), "1.3.0");
    EXPECT_FALSE(consented.contains("app"));
    set_every_option();
    const json full = request::batch_header::generate_json(true);
    // With consent, all 12 header keys are present once every option is set; the bitness option,
    // set as the number 64, appears as the string "64".
    EXPECT_EQ(full.size(), 12u);
    EXPECT_EQ(full.at("osbit"), "64");
    const json unconsented = request::batch_header::generate_json(false);
    // Without consent, only the 9 keys in kDefaultConfig's list remain, so client, user and "lid"
    // keys are dropped.
    EXPECT_EQ(unconsented.size(), 9u);
    EXPECT_EQ(unconsented.at("consent"), false);
    for (const char* dropped : {"lcid", "usrid", "lid"}) {
        EXPECT_FALSE(unconsented.contains(dropped)) << dropped;
    }
    json header = full;
    // A listed key that exists has its value blanked to "", while a listed key that is absent is
    // not added.
    request::batch_header::filter_json(header, {"lcid", "xyz"});
    EXPECT_EQ(header.at("lcid"), "");
    EXPECT_FALSE(header.contains("xyz"));
    json text = "not an object";
    // A value that is not an object is left unchanged.
    request::batch_header::filter_json(text, {"lcid"});
    EXPECT_EQ(text, "not an object");
}

TEST_F(Requests, BodyIsTheHeaderWithEventsAndTheSendTimeInKeyOrder) {
    vorlat_event event;
    event.category = "ui";
    event.id = "click";
    event.timestamp = "2023-11-14T22:13:20Z";
    event.properties = R"({"pgname":"é","bad":"x"})";
    analytic_event_request request(std::vector<vorlat_event>{event}, json::parse(R"({"ver":"1","app":"dfu"})"));
    // The header, events and "sts" share one object with keys in sorted order. Event properties
    // sit beside cat, id, ts and "typ":"analytic" with no filtering, and "sts" equals the clock's
    // 1700000000 seconds as 2023-11-14T22:13:20Z.
    EXPECT_EQ(request.get_body(), R"({"app":"dfu","evts":[{"bad":"x","cat":"ui","id":"click","pgname":"é",)"
                                  R"("ts":"2023-11-14T22:13:20Z","typ":"analytic"}],"sts":"2023-11-14T22:13:20Z","ver":"1"})");
    clock.set(1700000001);
    // "sts" is read from the clock on each `get_body` call, so moving the clock one second gives
    // 22:13:21Z.
    EXPECT_NE(request.get_body().find(R"("sts":"2023-11-14T22:13:21Z")"), std::string::npos);
    analytic_event_request empty(std::vector<vorlat_event>{}, json());
    // No events and a null header leave only the send time.
    EXPECT_EQ(empty.get_body(), R"({"sts":"2023-11-14T22:13:21Z"})");
}

TEST_F(Requests, AnswersAreSplitIntoErrorLineAndDetail) {
    struct Case {
        const char* body;
        json error;
        json detail;
        bool logged;
    };
    // The body is split at the first "\n". The text before it is the error, kept with any "\r",
    // and the rest is parsed as detail. An empty remainder gives a null detail and logs an error;
    // a body with no newline becomes the whole error with nothing logged.
    const Case cases[] = {
        {"bad events:\n{\"a\":1}", "bad events:", json::parse(R"({"a":1})"), false},
        {"bad events:\n", "bad events:", nullptr, true},
        {"bad events:\r\n{}", "bad events:\r", json::object(), false},
        {"plain failure", "plain failure", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        log.clear();
        const json parsed = analytic_event_request(std::vector<vorlat_event>{}, json()).parse_response(c.body);
        EXPECT_EQ(parsed.at("error"), c.error);
        EXPECT_EQ(parsed.at("detail"), c.detail);
        EXPECT_EQ(log.contains("error", "Server response of analytic event request is not of JSON format"), c.logged);
    }
    // A version response is parsed whole as the detail, and non-JSON gives a null detail plus an
    // error log.
    EXPECT_EQ(version_request().parse_response(R"({"name":"n"})").at("detail").at("name"), "n");
    EXPECT_TRUE(version_request().parse_response("<html>").at("detail").is_null());
    EXPECT_TRUE(log.contains("error", "Server response from version request is not of JSON format"));
    // A ping response is taken as error text without parsing.
    EXPECT_EQ(ping_request().parse_response("pong").at("error"), "pong");
    EXPECT_TRUE(ping_request().is_urgent());
}

TEST_F(Requests, BuilderReadsEveryListedFileAndMarksTheUnreadable) {
    // The store lives under HOME, which `set_storage_folder` passes to the builder; files are
    // written into its batch groups folder below.
    const fs::path store = fs::path(std::getenv("HOME")) / "store";
    request::batch_event builder;
    builder.set_storage_folder(store);
    const std::string group(64, 'c');
    const std::vector<std::string> ids = {"00000000-0000-4000-8000-000000000001",
                                          "00000000-0000-4000-8000-000000000002",
                                          "00000000-0000-4000-8000-000000000003"};
    auto pending = aggregator::pending_data::create_instance();
    for (const auto& id : ids) {
        pending->pending.jobs["job"].groups[group].items.push_back({id, 1});
        // The second id is listed as pending, but no file is written for it, so it cannot be read.
        if (id != ids[1]) {
            vorlat_event event;
            event.category = "ui";
            event.id = id;
            event.timestamp = "t";
            event.properties = R"({"k":1})";
            aggregator::serialized_analytic_event_data file(builder.get_batch_groups_folder(), group, id);
            file = aggregator::analytic_event_data(event, json::parse(R"({"app":"dfu"})"), true);
        }
    }
    const auto read = builder.generate_request(pending);
    const auto& entries = read->jobs.at("job").at(group);
    // Every listed id yields an entry in list order, readable or not; an unreadable entry keeps
    // only its id in `event_id`.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].unreadable);
    EXPECT_EQ(entries[0].event.id, ids[0]);
    EXPECT_EQ(entries[0].batch_header.at("app"), "dfu");
    EXPECT_TRUE(entries[1].unreadable);
    EXPECT_EQ(entries[1].event_id, ids[1]);
    EXPECT_FALSE(entries[2].unreadable);
    // An empty pending set gives no jobs, while a null one throws.
    EXPECT_TRUE(builder.generate_request(aggregator::pending_data::create_instance())->jobs.empty());
    EXPECT_THROW(builder.generate_request(nullptr), std::runtime_error);
}

} // namespace vorlat_request_test
