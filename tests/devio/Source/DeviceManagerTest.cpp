/*
 * Tests of a manager made by DeviceManager::create() on its own, with no buses or devices. They
 * cover the default switches and their change events, the software id range, verrin records and
 * the persistent folder separator. They also check the relay of unreported errors and sentry
 * events, and what happens when a synchronous call, or the release of the last reference, happens
 * on the manager's own job thread. Listeners subscribe with an inline executor, so each callback
 * has run by the time the producing call returns and the test can check at once. The error tests
 * set errcode, errcode_str and errcode_sys themselves before asking the manager to report.
 */
#include "devio/Source/DeviceManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devio/Source/Continuation.h"
#include "support/DevioTraceCapture.h"
#include "tests/devio/Source/RuntimeTestSupport.h"

namespace devio {
namespace device_manager_test {

// Runs delivered work at once on the calling thread, so a subscriber's callback finishes inside
// the call that produced the event.
safe_executor inline_executor() {
    return safe_executor(immediate().get_executor_impl());
}

// Records the ConfigChanged events it receives, inline on the producing thread.
class ConfigListener : public Subscriber<IIDeviceManager::ConfigChanged> {
public:
    // Locked because events arrive on whichever thread produces them, not on the test's thread.
    void onConfigChanged(ConfigItem item, bool value) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(item, value);
    }
    // Returns a copy taken under the lock, so the caller compares a snapshot that later events
    // cannot change.
    std::vector<std::pair<ConfigItem, bool>> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<ConfigItem, bool>> m_events; // guarded by m_mutex
};

// Has two subscriber bases, each with its own subscribe, so every test names the base it wants to
// subscribe through.
class ErrorListener : public Subscriber<IIDeviceManager::UnreportedError>,
                      public Subscriber<IIDeviceManager::SentryEvent> {
public:
    struct Unreported {
        std::string context;
        ErrorCode code;
        const char* text;
        unsigned long sys;
    };
    void onUnreportedError(const char* context, ErrorCode code, const char* text,
                           unsigned long sys) override {
        unreported.push_back({context, code, text, sys});
    }
    void onSentryEvent(SentryEvent::Severity severity, SentryEvent::Category category, std::string text,
                       bool logfile) override {
        // The enums are stored as ints, so a test compares them with plain numbers such as 3 and
        // 1.
        sentry.push_back({static_cast<int>(severity), static_cast<int>(category), std::move(text), logfile});
    }

    struct Sentry {
        int severity;
        int category;
        std::string text;
        bool logfile;
    };
    std::vector<Unreported> unreported;
    std::vector<Sentry> sentry;
};

struct ItemDefault {
    ConfigItem item;
    bool value;
};

// Each switch is checked with both config_default and config_get, since on a new manager the
// current value equals the default. The manager also starts active, with no verrin records and a
// swid in 10..14.
TEST(DeviceManagerTest, NewManagerAnswersTheDefaultSwitches) {
    auto manager = DeviceManager::create();
    const ItemDefault defaults[] = {
        {ConfigItem::Bluetooth, false},
        {ConfigItem::Ble, false},
        {ConfigItem::BleMonitor, true},
        {ConfigItem::Blepp, false},
        {ConfigItem::BleScan, false},
        {ConfigItem::Ombrix, false},
        {ConfigItem::Usb, false},
        {ConfigItem::BleDisableCccd, false},
        {ConfigItem::OmbrixBrb, true},
        {ConfigItem::GenericCache, false},
        {ConfigItem::IgnoreHpp20Busy, false},
        {ConfigItem::SystemCommandMutex, false},
        {ConfigItem::ResetPolicy2, true},
        {ConfigItem::Reserved13, false},
    };
    for (const auto& d : defaults) {
        // Tags a failure with the item's number, so the failing row is named.
        SCOPED_TRACE(static_cast<int>(d.item));
        EXPECT_EQ(manager->config_default(d.item), d.value);
        EXPECT_EQ(manager->config_get(d.item), d.value);
    }
    EXPECT_TRUE(manager->is_active());
    EXPECT_TRUE(manager->config_get_verrin_devices().empty());
    EXPECT_GE(manager->swid(), 10u);
    EXPECT_LE(manager->swid(), 14u);
}

// 1 and 15 are kept as given. 0, 16 and the largest unsigned value are each replaced by a drawn
// value in 10..14, so only the range can be asserted for them.
TEST(DeviceManagerTest, SwidKeepsOneToFifteenAndDrawsTenToFourteenOtherwise) {
    auto manager = DeviceManager::create();
    for (unsigned int kept : {1u, 15u}) {
        manager->swid(kept);
        EXPECT_EQ(manager->swid(), kept);
    }
    for (unsigned int redrawn : {0u, 16u, 4294967295u}) {
        SCOPED_TRACE(redrawn);
        manager->swid(redrawn);
        EXPECT_GE(manager->swid(), 10u);
        EXPECT_LE(manager->swid(), 14u);
    }
}

// config_set answers true even when nothing changes. The repeated Usb true gives a single event,
// and BleMonitor true gives none because it matches its default of true. OmbrixBrb false differs
// from its default, so it gives an event. The defaults stay where they were after the sets.
TEST(DeviceManagerTest, ConfigChangedOnlyOnAChangeAndTheDefaultsNeverMove) {
    auto manager = DeviceManager::create();
    ConfigListener listener;
    listener.subscribe(manager, inline_executor());

    EXPECT_TRUE(manager->config_set(ConfigItem::Usb, true));
    EXPECT_TRUE(manager->config_set(ConfigItem::Usb, true));
    EXPECT_TRUE(manager->config_set(ConfigItem::BleScan, true));
    EXPECT_TRUE(manager->config_set(ConfigItem::OmbrixBrb, false));
    EXPECT_TRUE(manager->config_set(ConfigItem::BleMonitor, true));

    const std::vector<std::pair<ConfigItem, bool>> expected{
        {ConfigItem::Usb, true}, {ConfigItem::BleScan, true}, {ConfigItem::OmbrixBrb, false}};
    EXPECT_EQ(listener.events(), expected);
    EXPECT_TRUE(manager->config_get(ConfigItem::Usb));
    EXPECT_TRUE(manager->config_get(ConfigItem::BleScan));
    EXPECT_FALSE(manager->config_default(ConfigItem::Usb));
    EXPECT_FALSE(manager->config_default(ConfigItem::BleScan));
    EXPECT_TRUE(manager->config_default(ConfigItem::OmbrixBrb));
}

// value is preset to true, so a false read back shows that the call wrote it. Both forms answer
// true even for items never set.
TEST(DeviceManagerTest, OutParameterFormsAnswerTrueAlsoForUnsetItems) {
    auto manager = DeviceManager::create();
    bool value = true;
    EXPECT_TRUE(manager->config_get(ConfigItem::IgnoreHpp20Busy, &value));
    EXPECT_FALSE(value);
    value = true;
    EXPECT_TRUE(manager->config_default(ConfigItem::SystemCommandMutex, &value));
    EXPECT_FALSE(value);
    EXPECT_TRUE(manager->config_default(ConfigItem::ResetPolicy2, &value));
    EXPECT_TRUE(value);
}

// An identical record added twice is stored twice, in order. Adding it leaves the switches alone.
TEST(DeviceManagerTest, AVerrinDeviceAddedTwiceIsKeptTwice) {
    auto manager = DeviceManager::create();
    VerrinDevice record;
    record.pid = 0xC0DE;
    record.alternate_pid = 0xC0DF;
    EXPECT_TRUE(get_and_catch(manager->config_add_verrin_device(record)));
    EXPECT_TRUE(get_and_catch(manager->config_add_verrin_device(record)));
    const auto records = manager->config_get_verrin_devices();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].alternate_pid, 0xC0DF);
    EXPECT_FALSE(manager->config_default(ConfigItem::Usb));
}

// An empty path stays empty. A path already ending in '/' or '\\' is kept, and any other path gets
// a '/', e.g. "relative" becomes "relative/". persistent_data_directory accepts both a path and
// the empty string.
TEST(DeviceManagerTest, PersistentFolderEndsInASeparatorUnlessEmpty) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"/var/cache/devio", "/var/cache/devio/"},
        {"/var/cache/devio/", "/var/cache/devio/"},
        {"C:\\cache\\", "C:\\cache\\"},
        {"relative", "relative/"},
    };
    for (const auto& [given, stored] : cases) {
        EXPECT_EQ(DeviceManager::folder_with_separator(given), stored);
    }
    auto manager = DeviceManager::create();
    EXPECT_TRUE(manager->persistent_data_directory("/var/cache/devio"));
    EXPECT_TRUE(manager->persistent_data_directory(""));
}

TEST(DeviceManagerTest, UnreportedErrorOnlyWhenAnErrorIsRecorded) {
    auto manager = DeviceManager::create();
    ErrorListener listener;
    listener.Subscriber<IIDeviceManager::UnreportedError>::subscribe(manager, inline_executor());

    // With Success recorded, report_unreported_error delivers nothing.
    errcode = ErrorCode::Success;
    manager->report_unreported_error("nothing");
    EXPECT_TRUE(listener.unreported.empty());

    // The recorded error stays set across calls, so both reports carry the same code, text and sys
    // value of 7; only the context differs.
    errcode = ErrorCode::OmbrixMaxRetryAttempts;
    errcode_str = "Ombrix device enumeration failed after max retry attempts";
    errcode_sys = 7;
    manager->report_unreported_error("OmbrixBus");
    manager->report_unreported_error("again");
    ASSERT_EQ(listener.unreported.size(), 2u);
    EXPECT_EQ(listener.unreported[0].context, "OmbrixBus");
    EXPECT_EQ(listener.unreported[1].code, ErrorCode::OmbrixMaxRetryAttempts);
    EXPECT_STREQ(listener.unreported[1].text, "Ombrix device enumeration failed after max retry attempts");
    EXPECT_EQ(listener.unreported[1].sys, 7u);
}

TEST(DeviceManagerTest, SentryEventReachesItsSubscribers) {
    auto manager = DeviceManager::create();
    ErrorListener listener;
    listener.Subscriber<IIDeviceManager::SentryEvent>::subscribe(manager, inline_executor());
    // Severity and category are built from raw numbers and come back unchanged, with the text and
    // the logfile flag.
    manager->sentry_event(static_cast<IIDeviceManager::SentryEvent::Severity>(3),
                          static_cast<IIDeviceManager::SentryEvent::Category>(1), "silent device", false);
    ASSERT_EQ(listener.sentry.size(), 1u);
    EXPECT_EQ(listener.sentry[0].severity, 3);
    EXPECT_EQ(listener.sentry[0].category, 1);
    EXPECT_EQ(listener.sentry[0].text, "silent device");
    EXPECT_FALSE(listener.sentry[0].logfile);
}

using test::Signal;

// config_set, called from inside a job on the manager's own queue, would wait on a job queued
// behind the one it runs in. It returns false with Failure and that message instead. The capture
// collects trace text so the test can check that "unobserved" never appears.
TEST(DeviceManagerTest, SynchronousCallOnTheInternalJobThreadFailsInsteadOfHanging) {
    testsupport::DevioTraceCapture capture;
    auto manager = DeviceManager::create();
    Signal done;
    bool result = true;
    ErrorCode code = ErrorCode::Success;
    std::string text;
    manager->internal_job_queue()
        .run_impl([&] {
            result = manager->config_set(ConfigItem::Usb, true);
            code = errcode;
            // errcode_str is tested before c_str is read; when it is unset, text stays empty.
            text = errcode_str ? errcode_str.c_str() : "";
            done.set();
        })
        .ignore();
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(result);
    EXPECT_EQ(code, ErrorCode::Failure);
    EXPECT_EQ(text, "synchronous call on the internal job thread would deadlock");
    // The refusal is reported once; the result it left behind is not reported as forgotten.
    EXPECT_EQ(capture.text().find("unobserved"), std::string::npos) << capture.text();
}

// The job holds the only shared_ptr, so resetting it there runs the destructor on the queue's own
// thread. The weak_ptr then shows that the manager is gone.
TEST(DeviceManagerTest, ReleasingTheLastReferenceInsideItsOwnJobIsSafe) {
    auto manager = DeviceManager::create();
    const executor queue = manager->internal_job_queue();
    std::weak_ptr<DeviceManager> watch = manager;
    Signal released;
    queue
        .run_impl([owner = std::move(manager), &released]() mutable {
            owner.reset(); // the destructor stops the queue from its own thread
            released.set();
        })
        .ignore();
    ASSERT_TRUE(released.wait());
    EXPECT_TRUE(watch.expired());
}

// Holds a manager job open until the test thread has let go of the manager.
class JobHolder : public Subscriber<IIDeviceManager::ConfigChanged> {
public:
    // Runs inline inside the config_set_async job. It tells the test it is inside, then blocks
    // until the test has dropped its manager.
    void onConfigChanged(ConfigItem, bool) override {
        in_job.set();
        EXPECT_TRUE(released.wait());
    }
    Signal in_job;
    Signal released;
};

// The job blocks in the holder while the test drops its reference. Once released, the job resolves
// `changed` to true and destroys the manager, which stops the queue. A job posted afterwards
// through the saved executor then fails with JobQueueStopped.
TEST(DeviceManagerTest, ReleasingTheLastReferenceWhileItsOwnJobRunsIsSafe) {
    auto manager = DeviceManager::create();
    const executor queue = manager->internal_job_queue();
    std::weak_ptr<DeviceManager> watch = manager;
    JobHolder holder;
    holder.subscribe(manager, inline_executor());
    auto changed = manager->config_set_async(ConfigItem::GenericCache, true);
    ASSERT_TRUE(holder.in_job.wait());
    manager.reset(); // the running job's own hold is now the last reference
    holder.released.set();
    EXPECT_TRUE(get_and_catch(std::move(changed)));
    // Queued behind that job, this one completes only once the destructor has stopped the queue.
    EXPECT_FALSE(get_and_catch(queue.run_impl([] {}, "after the manager")));
    EXPECT_EQ(errcode, ErrorCode::JobQueueStopped);
    EXPECT_TRUE(watch.expired());
}

} // namespace device_manager_test
} // namespace devio
