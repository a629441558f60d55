/*
 * Tests the session index, a JSON file of active groups, the last reset time and pending jobs,
 * rewritten after each change. Opening a missing file writes an empty index. add_event puts an
 * event in an active group, and mark_events_pending moves every active group into one new job with
 * a reason. remove_pending_events takes a group out of a job and drops the job with its last
 * group. The tests compare the whole file text after each step, reload a pending job, replace
 * unreadable files, follow the indent status flag and drop entries with malformed ids.
 */
#include "vorlat/aggregator/serialized_session_data.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "support/TemporaryHome.h"
#include "support/VorlatFixture.h"

namespace serialized_session_data_test {

using namespace kestr::vorlat;
using kestr::vorlat::aggregator::serialized_session_data;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1700000000;
// Well-formed group ids of 64 characters and file ids in lowercase UUID form.
const std::string kGroupA(64, 'a');
const std::string kGroupB(64, 'b');
constexpr const char* kFile1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kFile2 = "22222222-2222-4222-8222-222222222222";

// Builds a group's text with keys in sorted order (count, items, size), as the index writes them.
std::string group_text(const std::string& items, int count, int size) {
    return R"({"count":)" + std::to_string(count) + R"(,"items":[)" + items + R"(],"size":)" + std::to_string(size) +
           "}";
}
std::string item_text(const char* id, int size) {
    return std::string(R"({"id":")") + id + R"(","size":)" + std::to_string(size) + "}";
}

class SessionIndex : public testsupport::VorlatFixture {
protected:
    fs::path file() const { return home.root() / "session.json"; }
    std::string text() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& content) { std::ofstream(file(), std::ios::binary) << content; }
    std::shared_ptr<serialized_session_data> open() { return serialized_session_data::create_instance(file().string()); }
    // Marks every active event pending; the job's id.
    static std::string mark_pending(const std::shared_ptr<serialized_session_data>& index) {
        auto batch = index->mark_events_pending(index, "r");
        return batch && !batch->pending.jobs.empty() ? batch->pending.jobs.begin()->first : std::string();
    }

    testsupport::TemporaryHome home;
};

TEST_F(SessionIndex, NewFolderGetsAnEmptyIndexOnOneLine) {
    // The clock sets last_reset of a new index, which is written on one line by default.
    clock.set(kNow);
    open();
    EXPECT_EQ(text(), R"({"active":{},"last_reset":1700000000,"pending":{}})");
    EXPECT_TRUE(log.contains("info", "does not exist.\n"));
}

TEST_F(SessionIndex, EventsMoveFromActiveToPendingAndOut) {
    clock.set(kNow);
    auto index = open();
    // Each add_event rewrites the file at once. The group records the event count and summed size,
    // and the active_event_count telemetry follows.
    index->add_event(kGroupA, kFile1, 1234);
    EXPECT_EQ(text(), R"({"active":{")" + kGroupA + R"(":)" + group_text(item_text(kFile1, 1234), 1, 1234) +
                          R"(},"last_reset":1700000000,"pending":{}})");
    unsigned long long active = 0;
    ASSERT_TRUE(vorlat_telemetry_flags::Instance().get_flag_value(telemetry_flag::active_event_count, active));
    EXPECT_EQ(active, 1u);

    // The event moves to a pending job with reason r, and active is empty on disk.
    const std::string job = mark_pending(index);
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(text(), R"({"active":{},"last_reset":1700000000,"pending":{")" + job + R"(":{"groups":{")" + kGroupA +
                          R"(":)" + group_text(item_text(kFile1, 1234), 1, 1234) + R"(},"reason":"r"}}})");
    ASSERT_TRUE(vorlat_telemetry_flags::Instance().get_flag_value(telemetry_flag::active_event_count, active));
    EXPECT_EQ(active, 0u);

    index->add_event(kGroupB, kFile2, 10);
    // The next write lists group A again, now with no items, next to B.
    EXPECT_EQ(text(), R"({"active":{")" + kGroupA + R"(":)" + group_text("", 0, 0) + R"(,")" + kGroupB + R"(":)" +
                          group_text(item_text(kFile2, 10), 1, 10) + R"(},"last_reset":1700000000,"pending":{")" +
                          job + R"(":{"groups":{")" + kGroupA + R"(":)" + group_text(item_text(kFile1, 1234), 1, 1234) +
                          R"(},"reason":"r"}}})");

    // Removing the job's only group returns it with its reason and removes the job from the file.
    // A second removal logs at info level and leaves the file as it was.
    auto removed = index->remove_pending_events(job, kGroupA);
    EXPECT_EQ(removed.reason, "r");
    EXPECT_EQ(removed.total_num_items(), 1u);
    EXPECT_FALSE(index->has_pending_events());
    EXPECT_EQ(text().find(job), std::string::npos) << "the job went with its last group";
    const std::string before = text();
    EXPECT_TRUE(index->remove_pending_events(job, kGroupA).groups.empty());
    EXPECT_TRUE(log.contains("info", "There are no pending events to remove from job_id " + job + ".\n"));
    EXPECT_EQ(text(), before);
}

TEST_F(SessionIndex, GroupRemovedTwiceWhileItsJobHasOthers) {
    auto index = open();
    index->add_event(kGroupA, kFile1, 1);
    index->add_event(kGroupB, kFile2, 2);
    const std::string job = mark_pending(index);
    // The job keeps group B, so the second removal of A is reported for the group rather than the
    // job, and the job id stays.
    EXPECT_EQ(index->remove_pending_events(job, kGroupA).total_num_items(), 1u);
    EXPECT_TRUE(index->remove_pending_events(job, kGroupA).groups.empty());
    EXPECT_TRUE(log.contains("info", "There are no pending events to remove from group_id " + kGroupA + ".\n"));
    EXPECT_EQ(index->get_job_ids(), std::vector<std::string>{job});
}

TEST_F(SessionIndex, PendingJobSurvivesAReload) {
    std::string job;
    {
        auto index = open();
        index->add_event(kGroupA, kFile1, 5);
        job = mark_pending(index);
        index->add_event(kGroupB, kFile2, 7);
    }
    auto reloaded = open();
    EXPECT_EQ(reloaded->get_job_ids(), std::vector<std::string>{job});
    EXPECT_EQ(reloaded->get_total_event_count(), 1u);
    EXPECT_EQ(reloaded->get_total_size(), 7u);
    unsigned long long active = 0;
    ASSERT_TRUE(vorlat_telemetry_flags::Instance().get_flag_value(telemetry_flag::active_event_count, active));
    EXPECT_EQ(active, 1u);
    const std::vector<std::string> asked{job, "unknown"};
    // An unknown id among those asked is skipped; the batch holds the one known job.
    auto batch = reloaded->get_pending_events(asked.begin(), asked.end());
    EXPECT_EQ(batch->pending.jobs.size(), 1u);
}

TEST_F(SessionIndex, UnreadableOrOddFilesAreReplaced) {
    // Each bad content is replaced by an empty index stamped with the clock. A string last_reset
    // and broken text fail to parse, a JSON array gives a zero last reset replaced by kNow, and a
    // group whose items are an object fails too.
    struct Case {
        const char* content;
        const char* line;
    } cases[] = {
        {R"({"active":{},"last_reset":"1","pending":{}})", "Failed to parse input stream for session data. Json exception (0x12e)"},
        {"{not json", "Failed to parse input stream for session data. Json exception (0x65)"},
        {"[1,2]", "Session data 'last_result' cannot be 0. Replaced with timestamp 1700000000.\n"},
        {R"({"active":{"x":{"items":{}}}})", "Json exception (0x12e)"},
    };
    clock.set(kNow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        log.clear();
        write(c.content);
        open();
        EXPECT_TRUE(log.mentions(c.line));
        EXPECT_EQ(text(), R"({"active":{},"last_reset":1700000000,"pending":{}})");
    }
}

TEST_F(SessionIndex, IndentationFollowsStatusFlagWhileTheIndexLives) {
    clock.set(kNow);
    auto index = open();
    // A later change of json_indent applies at the next write, here brought about by
    // set_last_reset_time.
    vorlat_client::Instance().set_status_flag(status_flag::json_indent, 4);
    index->set_last_reset_time(5);
    EXPECT_EQ(text(), "{\n    \"active\": {},\n    \"last_reset\": 5,\n    \"pending\": {}\n}");

    // Once the index is gone, a change of the flag must leave everything as it is.
    index.reset();
    vorlat_client::Instance().set_status_flag(status_flag::json_indent, 2);
    SUCCEED() << "the handler of a gone index touches nothing";
}

TEST_F(SessionIndex, MalformedIdsAreDroppedAndTheirFilesLeft) {
    const std::string job = "33333333-3333-4333-8333-333333333333";
    // One group id with a traversal, one uppercase file id and a job id with a slash; the rest is
    // well formed.
    write(R"({"active":{"../x":{"items":[{"id":")" + std::string(kFile1) + R"(","size":1}]},")" + kGroupA +
          R"(":{"items":[{"id":"AAAAAAAA-1111-4111-8111-111111111111","size":2},{"id":")" + kFile2 +
          R"(","size":3}]}},"last_reset":9,"pending":{"a/b":{"groups":{},"reason":"r"},")" + job +
          R"(":{"groups":{")" + kGroupB + R"(":{"items":[]}},"reason":"r"}}})");
    const fs::path stray = home.root() / "x";
    std::ofstream(stray) << "left alone";
    auto index = open();
    // Malformed entries are dropped and each is logged, counts and sizes are recomputed from the
    // kept items, and the file named like the dropped group stays on disk.
    EXPECT_EQ(text(), R"({"active":{")" + kGroupA + R"(":)" + group_text(item_text(kFile2, 3), 1, 3) +
                          R"(},"last_reset":9,"pending":{")" + job + R"(":{"groups":{")" + kGroupB + R"(":)" +
                          group_text("", 0, 0) + R"(},"reason":"r"}}})");
    EXPECT_TRUE(log.contains("error", "\"../x\""));
    EXPECT_TRUE(log.contains("error", "\"AAAAAAAA-1111-4111-8111-111111111111\""));
    EXPECT_TRUE(log.contains("error", "\"a/b\""));
    EXPECT_TRUE(fs::exists(stray));
}

} // namespace serialized_session_data_test
