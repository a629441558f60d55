// The configuration cookie of devio::Device: writing it, choosing it, clearing it at shutdown, the
// settings check and what the connection handlers make of it, and the reset to the out-of-box
// state with the deactivation that leads there.

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/DevioException.h"
#include "devio/Source/Features/Feature0020ConfigChange.h"
#include "devio/Source/Logging/xLog.h"
#include "support/DevioTraceCapture.h"
#include "support/RecordingFeature.h"
#include "support/SimulatedReceiver.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace device_configuration_test {

using devio::ErrorCode;
using devio::IIDevice;
using testsupport::SimFault;
using testsupport::SimulatedReceiver;
using Events = std::vector<std::string>;

// The feature ids the simulator is given: 0x0020 is the configuration feature and kWheelId is the
// feature whose reset the deactivation tests look for.
constexpr std::uint16_t kConfigChangeId = 0x0020;
constexpr std::uint16_t kWheelId = 0x2121;
// CookieDevice::random substitutes a queued value only for draws over exactly this range, 1 to
// 0xFFFE.
constexpr int kCookieLow = 1;
constexpr int kCookieHigh = 0xFFFE;

// Wraps the immediate executor, so subscribed recorders get events on the thread that produced
// them.
devio::safe_executor inlineExecutor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

// A Device whose cookie draws the test chooses, and which can be made to find no usable
// configuration feature any more.
class CookieDevice : public devio::Device {
public:
    using Device::Device;

    // Queues `value` to be returned by the next cookie draw, first queued first used.
    void drawNext(int value) {
        std::lock_guard lock(m_mutex);
        m_draws.push_back(value);
    }
    // Holds the mutex because draws can happen on the job thread while the test thread is queueing
    // values. With no value queued, or for any other range, the draw is left to Device.
    int random(int low, int high) override {
        std::lock_guard lock(m_mutex);
        // Pings draw their bytes here too; only cookie draws are chosen.
        if (m_draws.empty() || low != kCookieLow || high != kCookieHigh) {
            return Device::random(low, high);
        }
        const int value = m_draws.front();
        m_draws.pop_front();
        return value;
    }
    // Only a lookup of IFeature0020ConfigChange is failed, with the code read once from
    // config_change_lookup. Every other lookup, and this one while the code is Success, goes to
    // Device.
    devio::future<std::shared_ptr<devio::IFeature>> feature_by_type_async(std::type_index type) override {
        const ErrorCode failure = config_change_lookup;
        if (failure != ErrorCode::Success &&
            type == std::type_index(typeid(devio::IFeature0020ConfigChange))) {
            return devio::make_exceptional_future<std::shared_ptr<devio::IFeature>>(
                devio::DevioExceptionFactory::create(devio::ErrorStatus(failure)));
        }
        return Device::feature_by_type_async(type);
    }

    // Anything but Success: what looking the configuration feature up fails with.
    std::atomic<ErrorCode> config_change_lookup{ErrorCode::Success};

private:
    std::mutex m_mutex;
    std::deque<int> m_draws; // m_mutex
};

// The count is atomic because onConfigChange runs inline on whichever thread produced the event,
// while the test reads the count from its own thread.
class ConfigChangeCounter : public devio::Subscriber<IIDevice::ConfigChange> {
public:
    void onConfigChange() override { ++count; }
    std::atomic<int> count{0};
};

// By default the device is unpaired and direct, has both the configuration and wheel features, and
// holds cookie 0.
struct Build {
    bool watch_connection = true; // a Connect subscriber, which starts connection tracking
    bool paired = false;
    bool config_change = true;
    bool wheel = true;
    std::uint16_t cookie = 0;
};

class DeviceConfigurationTest : public DeviceFixture {
protected:
    // The cookie is switched on for every test; rows named "the cookie switched off" turn it off
    // again.
    void SetUp() override { manager->config()->set(devio::ConfigItem::ResetPolicy2, true); }
    // Releases the CookieDevice reference held by this fixture before the base fixture tears down.
    void TearDown() override {
        cookies.reset();
        DeviceFixture::TearDown();
    }

    // A new device each time, with recorders of its own; rows of a table each build one.
    void build(Build options = {}) {
        // The last device may still be handling an event the test set off, such as the manager's
        // change of activity, and so still be producing to its recorders: let it finish first.
        if (device) {
            settle();
        }
        // The device and the CookieDevice, which are the same object, are released before the
        // hardware they were built on.
        device.reset();
        cookies.reset();
        hardware.reset();
        config_changes = std::make_unique<ConfigChangeCounter>();
        connects = std::make_unique<ConnectRecorder>();
        sim = std::make_shared<testsupport::SimulatedHidppDevice>();
        if (options.config_change) {
            sim->addFeature(kConfigChangeId);
        }
        if (options.wheel) {
            sim->addFeature(kWheelId);
        }
        // The RecordingFeature is always added, because configureWithCookie reports the
        // configuration through it.
        sim->addFeature(testsupport::RecordingFeature::kId);
        sim->setCookie(options.cookie);
        // The diversion state is reset for each new device, since divert() may have set it on an
        // earlier row.
        diversion->set(false, false);
        receiver = std::make_shared<SimulatedReceiver>();
        // A paired device reaches its simulator through a simulated receiver, which adds the
        // receiver's register writes to the traffic.
        hardware = options.paired
                       ? receiver->pair(sim, manager->internal_job_queue())
                       : testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
        cookies = std::make_shared<CookieDevice>(manager, hardware, manager->config());
        device = cookies;
        device->initDevice(manager);
        config_changes->subscribe(device, inlineExecutor());
        if (options.watch_connection) {
            connects->subscribe(device, inlineExecutor());
        }
    }

    std::shared_ptr<devio::Feature> feature(unsigned int id) {
        return std::dynamic_pointer_cast<devio::Feature>(device->feature_by_id(id));
    }
    // Configured by a feature, as its setter would: true when the cookie was written.
    bool configureWithCookie(int draw = 0x0100) {
        auto setter = feature(testsupport::RecordingFeature::kId);
        cookies->drawNext(draw);
        return setter && setter->set_configured();
    }
    void onQueue(std::function<void()> work) {
        // Runs `work` on the manager's job queue and blocks until it has finished, so device
        // handlers are called on the thread they normally run on.
        manager->internal_job_queue().run_impl(std::move(work), "test step").get();
    }
    void wirelessStatus(bool config_needed) {
        // Only config_needed varies; the other two flags are always false.
        onQueue([this, config_needed] { device->onWirelessStatusEvent(false, config_needed, false); });
    }
    // The trace written since `marker` was, then everything after it.
    std::string tracesSince(const testsupport::DevioTraceCapture& traces, const std::string& marker) const {
        // rfind takes the latest trace line with this mark, so text traced after an earlier mark
        // of the same name is not read.
        const std::string text = traces.text();
        const auto at = text.rfind("marker " + marker);
        return at == std::string::npos ? std::string() : text.substr(at);
    }
    static void mark(const std::string& marker) { DEVIO_TRACE("Test", 0, "marker %s", marker.c_str()); }
    bool tracedSince(const testsupport::DevioTraceCapture& traces, const std::string& marker,
                     const std::string& line) const {
        // Polls, because the trace can be written on another thread after the call that caused it
        // returns.
        return eventually([&] { return tracesSince(traces, marker).find(line) != std::string::npos; });
    }
    // Looks for a request to the wheel feature's index whose byte 3 has 2 in its upper four bits
    // and whose bytes 4 to 6 are zero. Requests shorter than 7 bytes, or a device without the
    // wheel feature, never match.
    bool wheelWasReset() const {
        const auto index = sim->featureIndex(kWheelId);
        for (const auto& r : sim->requests()) {
            if (index && r.size() >= 7 && r[2] == *index && r[3] >> 4 == 2 && r[4] == 0 && r[5] == 0 &&
                r[6] == 0) {
                return true;
            }
        }
        return false;
    }

    // The receiver's register writes and the 0x0020 requests, in wire order.
    Events cookieTraffic() const {
        // A request to the 0x0020 index with function 0 is labelled GetCookie. Every other
        // function is labelled SetComplete with bytes 4 and 5 read high byte first; for example
        // bytes 0x12 and 0x35 give "SetComplete(1235)".
        const auto index = sim->featureIndex(kConfigChangeId);
        Events seen;
        for (const auto& r : sim->requests()) {
            if (r == SimulatedReceiver::kSetSoftwarePresent) {
                seen.push_back("receiver set");
            } else if (r == SimulatedReceiver::kClearSoftwarePresent) {
                seen.push_back("receiver clear");
            } else if (index && r.size() >= 4 && r[2] == *index) {
                char text[32];
                if (r[3] >> 4 == 0) {
                    std::snprintf(text, sizeof text, "GetCookie");
                } else {
                    std::snprintf(text, sizeof text, "SetComplete(%04x)", r.at(4) << 8 | r.at(5));
                }
                seen.push_back(text);
            }
        }
        return seen;
    }
    testsupport::SimFilter getCookie() const { return sim->featureCall(kConfigChangeId, 0); }

    // get_and_catch resets the last-error record and then fills it from any failure, so the code
    // returned belongs to this check alone.
    ErrorCode check() {
        devio::get_and_catch(device->settings_retained());
        return devio::errcode;
    }
    // Lets every job already posted, and the jobs those post in turn, run: for outcomes that
    // produce nothing.
    void settle() {
        // Each get() blocks until the device has answered. Eight rounds give jobs queued
        // meanwhile, and jobs those jobs queue, turns to run before the test looks for an outcome
        // that leaves no trace.
        for (int round = 0; round < 8; ++round) {
            device->paths_async().get();
        }
    }
    // A request that goes unanswered once quarantines the device; the check's own traffic is not
    // touched.
    void quarantine() {
        // The retry settings are narrowed first. After that, one silenced request whose wait is
        // expired fails with NoResponse, and the device must then be quarantined.
        device->set_retries(9, 0, 3600);
        sim->injectNext(SimFault::silence());
        auto silent = sendOne(protocolRequest(0x01));
        ASSERT_TRUE(clock->expireRunningWait());
        ASSERT_EQ(outcome(std::move(silent)), ErrorCode::NoResponse);
        ASSERT_TRUE(device->quarantined());
    }

    void divert() {
        // Setting the flag tells the out-of-box test not to start reset_to_oob itself, because
        // diverting input starts it.
        diverted = true;
        diversion->set(true, false);
        diversion->fire();
    }

    bool diverted = false;
    std::shared_ptr<SimulatedReceiver> receiver;
    std::shared_ptr<CookieDevice> cookies;
    std::unique_ptr<ConfigChangeCounter> config_changes;
    std::unique_ptr<ConnectRecorder> connects;
};

// In each row the device reads the held cookie and then writes a new one. When another writer's
// cookie is held, a SetComplete(0000) comes first. When the device is paired, the receiver's set
// comes before any cookie traffic, and the receiver is left marked software-present.
TEST_F(DeviceConfigurationTest, FirstReportWritesAFreshCookieAfterWhatTheDeviceHolds) {
    struct Case {
        const char* name;
        bool paired;
        std::uint16_t held;
        int draw;
        Events traffic;
        std::uint16_t written;
    };
    const Case cases[] = {
        {"no cookie", false, 0, 0x0100, {"GetCookie", "SetComplete(0101)"}, 0x0101},
        {"another writer's cookie",
         false,
         0x1234,
         0x1234,
         {"GetCookie", "SetComplete(0000)", "SetComplete(1235)"},
         0x1235},
        {"paired", true, 0, 0x0100, {"receiver set", "GetCookie", "SetComplete(0101)"}, 0x0101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build({.paired = c.paired, .cookie = c.held});
        ASSERT_TRUE(configureWithCookie(c.draw));
        EXPECT_EQ(cookieTraffic(), c.traffic);
        EXPECT_EQ(sim->cookie(), c.written);
        EXPECT_TRUE(device->configured());
        EXPECT_TRUE(feature(testsupport::RecordingFeature::kId)->configured());
        EXPECT_TRUE(eventually([&] { return config_changes->count == 1; }));
        EXPECT_EQ(receiver->softwarePresent(), c.paired);
    }
}

// forget with nullptr forgets everything. For a configured device this gives one config change and
// leaves it unconfigured. Forgetting only "cache" keeps the configuration and announces nothing. A
// device that was never configured announces nothing either way.
TEST_F(DeviceConfigurationTest, ForgettingEverythingAnnouncesAConfigChangeOnlyForAConfiguredDevice) {
    struct Case {
        const char* name;
        bool configure;
        const char* what;
        int changes;
    };
    const Case cases[] = {
        {"configured, everything", true, nullptr, 1},
        {"configured, the cache alone", true, "cache", 0},
        {"not configured, everything", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        int before = 0;
        if (c.configure) {
            ASSERT_TRUE(configureWithCookie());
            ASSERT_TRUE(eventually([&] { return config_changes->count == 1; }));
            before = 1;
        }
        EXPECT_TRUE(device->forget(c.what));
        EXPECT_EQ(config_changes->count, before + c.changes);
        EXPECT_EQ(device->configured(), c.configure && c.what != nullptr);
    }
}

// With the receiver gone, the report fails with DeviceRemoved before any cookie is read, and
// nothing is marked or announced.
TEST_F(DeviceConfigurationTest, GoneReceiverFailsTheReportBeforeAnyCookieIsRead) {
    build({.paired = true});
    auto wheel = feature(testsupport::RecordingFeature::kId);
    receiver.reset();
    EXPECT_FALSE(wheel->set_configured());
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_TRUE(cookieTraffic().empty());
    EXPECT_FALSE(device->configured());
    EXPECT_FALSE(wheel->configured());
    EXPECT_EQ(config_changes->count, 0);
}

// The rows fit one rule: a draw below the held cookie is written as it is, and a draw at or above
// it is written one higher. The held value is therefore skipped and 0 is never written. For
// example, with 5 held a draw of 4 gives 4 and a draw of 5 gives 6; with 0 held a draw of 1 gives
// 2.
TEST_F(DeviceConfigurationTest, NewCookieSkipsTheOtherWritersCookie) {
    struct Case {
        std::uint16_t held;
        int draw;
        std::uint16_t written;
    };
    const Case cases[] = {{5, 1, 1},
                          {5, 4, 4},
                          {5, 5, 6},
                          {5, 65534, 65535},
                          {0, 1, 2},
                          {0xFFFF, 1, 1},
                          {0xFFFF, 65534, 65534}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " " << c.draw);
        build({.cookie = c.held});
        ASSERT_TRUE(configureWithCookie(c.draw));
        EXPECT_EQ(sim->cookie(), c.written);
    }
}

// Only the first report reads and writes the cookie, yet every report is announced, which makes
// three changes. The first invalidation announces a fourth. The trace counts show that each
// feature is told once per report it made: twice for the one reported twice and once for kWheelId.
TEST_F(DeviceConfigurationTest, LaterReportsAreRecordedAndAnnouncedWithoutTraffic) {
    testsupport::DevioTraceCapture traces;
    build();
    auto wheel = feature(testsupport::RecordingFeature::kId);
    auto other = feature(kWheelId);
    ASSERT_TRUE(configureWithCookie(0x0100));
    EXPECT_TRUE(device->set_configured(wheel)); // the same feature again is recorded again
    EXPECT_TRUE(device->set_configured(other));
    EXPECT_EQ(cookieTraffic(), (Events{"GetCookie", "SetComplete(0101)"}));
    ASSERT_TRUE(eventually([&] { return config_changes->count == 3; }));

    device->invalidate_configuration();
    device->invalidate_configuration(); // nothing left to give up
    ASSERT_TRUE(eventually([&] { return config_changes->count == 4; }));
    // settle() lets any late announcement arrive, so the unchanged count shows that the second
    // invalidation announced nothing.
    settle();
    EXPECT_EQ(config_changes->count, 4);
    EXPECT_FALSE(device->configured());
    EXPECT_FALSE(wheel->configured());
    const std::string text = traces.text();
    const auto told = [&](const std::string& id) {
        const std::string line =
            "invalidate_configuration telling feature " + id + " about the lost configuration";
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(told("0x7e57"), 2u);
    EXPECT_EQ(told("0x2121"), 1u);
}

// None of these rows writes a cookie. After a shutdown, or with the cookie switched off, the
// report still returns true but the feature is not marked. Without a configuration feature it
// returns false with FeatureNotPresent. The shutdown that follows has nothing to clear.
TEST_F(DeviceConfigurationTest, ReportsThatWriteNoCookie) {
    struct Case {
        const char* name;
        bool reset_policy2;
        Build build;
        bool shut_down_first;
        bool result;
        ErrorCode error;
        bool marked;
    };
    const Case cases[] = {
        {"after shutdown", true, {}, true, true, ErrorCode::Success, false},
        {"the cookie switched off", false, {}, false, true, ErrorCode::Success, false},
        {"no configuration feature",
         true,
         {.config_change = false},
         false,
         false,
         ErrorCode::FeatureNotPresent,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager->config()->set(devio::ConfigItem::ResetPolicy2, c.reset_policy2);
        build(c.build);
        auto wheel = feature(testsupport::RecordingFeature::kId);
        if (c.shut_down_first) {
            ASSERT_TRUE(device->shutdown());
        }
        // The record is set to Success first, so the check below sees only what set_configured
        // leaves in it.
        devio::ErrorStatus(ErrorCode::Success).extract();
        EXPECT_EQ(wheel->set_configured(), c.result);
        EXPECT_EQ(devio::errcode, c.error);
        EXPECT_EQ(wheel->configured(), c.marked);
        EXPECT_FALSE(device->configured());
        EXPECT_TRUE(device->shutdown());
        settle();
        EXPECT_EQ(cookieTraffic(), Events{}) << "nothing to write, nothing to clear";
        EXPECT_EQ(config_changes->count, 0);
    }
}

// Shutdown writes cookie 0 even when something fails along the way. A paired device clears the
// receiver first. With the receiver gone, the device is still cleared and a second shutdown
// reports DeviceRemoved. When the clear goes unanswered, its timers expire at once and the
// shutdown still returns true.
TEST_F(DeviceConfigurationTest, ShutdownClearsTheCookieWhateverFailsOnTheWay) {
    struct Case {
        const char* name;
        bool paired;
        std::function<void()> before;
        Events traffic_after_configuring;
        ErrorCode second; // a second shutdown only asks the receiver again
    };
    // The unanswered row comes last: its waits end at once from then on.
    const Case cases[] = {
        {"paired", true, {}, {"receiver clear", "SetComplete(0000)"}, ErrorCode::Success},
        {"paired, the receiver gone",
         true,
         [this] { receiver.reset(); },
         {"SetComplete(0000)"},
         ErrorCode::DeviceRemoved},
        {"the clear goes unanswered",
         false,
         [this] {
             // Command and back-off waits now expire as soon as they start, so the unanswered
             // clear ends quickly instead of waiting out its retries.
             clock->expireAtOnce("command");
             clock->expireAtOnce("back-off");
             sim->injectFromNowOn(SimFault::silence(), sim->featureCall(kConfigChangeId, 1));
         },
         {"SetComplete(0000)"},
         ErrorCode::Success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build({.paired = c.paired});
        ASSERT_TRUE(configureWithCookie(0x0100));
        const std::size_t configuring = cookieTraffic().size();
        if (c.before) {
            c.before();
        }
        EXPECT_TRUE(device->shutdown());
        Events traffic = cookieTraffic();
        // The traffic sent while configuring is dropped, so only what the shutdown sent is
        // compared.
        traffic.erase(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(configuring));
        traffic.erase(std::unique(traffic.begin(), traffic.end()), traffic.end()); // retries of one write
        EXPECT_EQ(traffic, c.traffic_after_configuring);
        EXPECT_FALSE(device->configured());
        // Cleared once: a second shutdown has nothing to clear in the device.
        const std::size_t after_first = cookieTraffic().size();
        devio::get_and_catch(device->shutdown_async());
        EXPECT_EQ(devio::errcode, c.second);
        EXPECT_EQ(cookieTraffic().size(), after_first);
    }
}

// An error report on the cookie read fails the check with Hpp20NotAllowed and drops the
// configuration. The device is still marked dirty, so the shutdown writes cookie 0 anyway, while a
// second shutdown sends nothing.
TEST_F(DeviceConfigurationTest, ShutdownOfALostButDirtyDeviceStillClearsTheCookie) {
    testsupport::DevioTraceCapture traces;
    build();
    ASSERT_TRUE(configureWithCookie(0x0100));
    sim->injectNext(SimFault::errorReport(5), 1, getCookie());
    EXPECT_EQ(check(), ErrorCode::Hpp20NotAllowed);
    EXPECT_FALSE(device->configured());
    EXPECT_TRUE(device->shutdown());
    EXPECT_NE(traces.text().find("configured = 0, m_device_unowned_but_dirty = 1"), std::string::npos);
    EXPECT_EQ(cookieTraffic().back(), "SetComplete(0000)");
    EXPECT_EQ(sim->cookie(), 0);
    const std::size_t after_first = cookieTraffic().size();
    EXPECT_TRUE(device->shutdown()); // the flag went with the first
    EXPECT_EQ(cookieTraffic().size(), after_first);
}

// Each row is run up to three ways on a fresh device: the check asked for directly, a link down
// and up, and a wireless-status report that says configuration is needed. The row's fields give
// the expected outcome for each way. A null after_link_up skips the link-up run.
TEST_F(DeviceConfigurationTest, SettingsCheckOutcomesAndWhatTheConnectionHandlersMakeOfThem) {
    testsupport::DevioTraceCapture traces;
    const Events lost{"disconnect", "connect", "connect(settings=false)"};
    struct Case {
        const char* name;
        bool configure;
        std::function<void()> setup;
        ErrorCode outcome;
        const char* trace; // the row's own trace line
        bool configured_after;
        bool dirty_after;
        const char* after_link_up; // the settings event after a link-up; nullptr: not applicable
        bool lost_by_wireless;     // a wireless-status report gives the disconnect/connect triple
    };
    const Case cases[] = {
        {"retained",
         true,
         {},
         ErrorCode::Success,
         "settings were retained",
         true,
         false,
         "connect(settings=true)",
         false},
        {"never configured",
         false,
         {},
         ErrorCode::NotConfigured,
         "settings_retained: device not configured",
         false,
         false,
         "connect(settings=false)",
         true},
        {"another writer's cookie", true, [this] { sim->setCookie(0x4321); }, ErrorCode::CookieMismatch,
         "settings_retained: read cookie 4321", false, false, "connect(settings=false)", true},
        {"device reset", true, [this] { sim->setCookie(0); }, ErrorCode::CookieMismatch,
         "settings_retained: read cookie 0000", false, false, "connect(settings=false)", true},
        {"no usable configuration feature", true,
         [this] { cookies->config_change_lookup = ErrorCode::FeatureNotPresent; },
         ErrorCode::FeatureNotPresent, "no 0x0020 feature present", false, true, "connect(settings=false)",
         true},
        {"cookie unreadable", true, [this] { sim->injectNext(SimFault::errorReport(5), 1, getCookie()); },
         ErrorCode::Hpp20NotAllowed, "could not read cookie, err=49", false, true, "connect(settings=false)",
         true},
        // The link going down ends the quarantine, so only the wireless report meets it.
        {"quarantined", true, [this] { quarantine(); }, ErrorCode::NoResponse, "fw check failed, err=4",
         false, false, "connect(settings=true)", true},
        {"a request ended in a hard error since", true,
         [this] {
             sim->injectNext(SimFault::errorReport(5));
             ASSERT_EQ(outcome(sendOne(protocolRequest(0x02))), ErrorCode::Hpp20NotAllowed);
         },
         ErrorCode::CookieMismatch, "losing configuration because cookie did not match", false, false,
         "connect(settings=false)", true},
        {"an answer from the cache since", true,
         [this] {
             ASSERT_EQ(outcome(sendOne(protocolRequest(0x00), devio::Cached::Yes)), ErrorCode::Success);
             ASSERT_EQ(outcome(sendOne(protocolRequest(0x00), devio::Cached::Yes)), ErrorCode::Success);
         },
         ErrorCode::Success, "settings were retained", true, false, "connect(settings=true)", false},
        {"a quarantine that has ended", true,
         [this] {
             quarantine();
             // The quarantine's end is told as an event of its own, after the mark is cleared: it
             // must have come before the row counts the events that follow.
             const auto told = [&] {
                 const auto all = connects->events();
                 return std::count(all.begin(), all.end(), "unresponsive timeout");
             };
             const auto before = told();
             ASSERT_TRUE(clock->timer(devio::Device::kQuarantineTimer)->fire());
             ASSERT_TRUE(eventually([&] { return !device->quarantined() && told() > before; }));
         },
         ErrorCode::Success, "settings were retained", true, false, "connect(settings=true)", false},
        {"configuration feature lookup answered NotConnected", true,
         [this] { cookies->config_change_lookup = ErrorCode::NotConnected; }, ErrorCode::NotConnected,
         "settings_retained failing due to NotConnected", true, false, nullptr, false},
        {"fast disconnected", true, [this] { device->onFastDisconnect(); }, ErrorCode::NotConnected,
         "settings_retained failing due to NotConnected", true, false, nullptr, false},
    };
    for (const auto& c : cases) {
        // Every run builds a new device, so one run's outcome cannot leak into the next.
        const auto prepare = [&](const std::string& path) {
            build();
            EXPECT_TRUE(device->connected());
            if (c.configure) {
                ASSERT_TRUE(configureWithCookie());
            }
            if (c.setup) {
                c.setup();
            }
            mark(std::string(c.name) + " " + path);
        };
        // The Connect events since the row's setup, once `count` of them came and the check ended.
        const auto events_after = [&](std::size_t from, std::size_t count) {
            // Waits until `count` events after `from` have arrived, then settles so that any extra
            // event would show up too. std::min keeps the start inside the list.
            EXPECT_TRUE(connects->waitForCount(from + count));
            settle();
            const Events all = connects->events();
            return Events(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
        };
        {
            SCOPED_TRACE(std::string(c.name) + ", asked directly");
            prepare("direct");
            EXPECT_EQ(check(), c.outcome);
            EXPECT_EQ(device->configured(), c.configured_after);
            // The shutdown tells what the check left: a configuration, or one given up while the
            // device may still hold it.
            EXPECT_TRUE(device->shutdown());
            const std::string since = tracesSince(traces, std::string(c.name) + " direct");
            EXPECT_NE(since.find(c.trace), std::string::npos);
            // The shutdown traces the state it finds. Its "configured = " line appears only when
            // there was a configuration or a dirty mark to clear.
            EXPECT_EQ(since.find("m_device_unowned_but_dirty = 1") != std::string::npos, c.dirty_after);
            EXPECT_EQ(since.find("configured = ") != std::string::npos, c.configured_after || c.dirty_after);
        }
        if (c.after_link_up) {
            SCOPED_TRACE(std::string(c.name) + ", after a link-up");
            prepare("link-up");
            const std::size_t from = connects->events().size();
            // The disconnect event is awaited before the reconnect, so the events come in a fixed
            // order.
            sim->disconnect(true);
            ASSERT_TRUE(connects->waitForCount(from + 1));
            sim->reconnect();
            const Events expected{"disconnect", "connect", c.after_link_up};
            EXPECT_EQ(events_after(from, expected.size()), expected);
        }
        {
            SCOPED_TRACE(std::string(c.name) + ", on a wireless-status report");
            prepare("wireless");
            const std::size_t from = connects->events().size();
            const std::size_t cookie_reads = sim->requestCount(getCookie());
            wirelessStatus(true);
            if (c.outcome == ErrorCode::Success) { // a check that produces nothing ends with its cookie read
                EXPECT_TRUE(sim->waitForRequests(cookie_reads + 1, getCookie()));
                EXPECT_TRUE(sim->waitUntilIdle());
            }
            // For a row that loses nothing, waitForCount(from) is met at once, and the list of
            // events since `from` must stay empty.
            EXPECT_EQ(events_after(from, c.lost_by_wireless ? lost.size() : 0),
                      c.lost_by_wireless ? lost : Events{});
        }
    }
}

// A changed firmware version fails the check with FwVersionChanged before any cookie read is sent.
// A single "firmware changed" event is given to Connect subscribers.
TEST_F(DeviceConfigurationTest, SettingsCheckAfterAFirmwareChangeFailsBeforeAnyCookieIsRead) {
    build();
    testsupport::SimFirmware firmware;
    firmware.entities = {{0, "MPM", 0x1205, 0x0042, true}};
    sim->setFirmware(firmware);
    ASSERT_TRUE(configureWithCookie());
    firmware.entities[0].version = 0x1300;
    sim->setFirmware(firmware);
    const std::size_t cookie_reads = sim->requestCount(getCookie());
    EXPECT_EQ(check(), ErrorCode::FwVersionChanged);
    EXPECT_EQ(sim->requestCount(getCookie()), cookie_reads);
    EXPECT_FALSE(device->configured());
    EXPECT_TRUE(eventually([&] {
        const Events all = connects->events();
        return std::count(all.begin(), all.end(), "firmware changed") == 1;
    }));
}

// The cookie read is held while the configuration is invalidated. The cookie still matches when
// the answer comes, but the check reports NotConfigured and never traces "settings were retained".
TEST_F(DeviceConfigurationTest, CookieMatchedAfterTheConfigurationWasDroppedMeanwhileIsNotConfigured) {
    testsupport::DevioTraceCapture traces;
    build();
    ASSERT_TRUE(configureWithCookie());
    sim->injectNext(SimFault::hold(), 1, getCookie());
    mark("dropped");
    auto checked = device->settings_retained();
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
    device->invalidate_configuration();
    ASSERT_EQ(sim->releaseHeld(), 1u);
    devio::get_and_catch(std::move(checked));
    EXPECT_EQ(devio::errcode, ErrorCode::NotConfigured);
    const std::string since = tracesSince(traces, "dropped");
    EXPECT_NE(since.find("settings_retained: cookie matched"), std::string::npos);
    EXPECT_EQ(since.find("settings were retained"), std::string::npos);
}

// After a fast disconnect the check fails with NotConnected without sending a request. A link-up
// of a device already reported connected starts no check. The firmware check stays owed until the
// next request, which runs it.
TEST_F(DeviceConfigurationTest, FastDisconnectedCheckQueuesNothingAndLeavesTheFirmwareCheckOwed) {
    testsupport::DevioTraceCapture traces;
    build();
    ASSERT_TRUE(device->connected());
    ASSERT_TRUE(configureWithCookie());
    const std::size_t sent = sim->requests().size();
    device->onFastDisconnect();
    EXPECT_EQ(check(), ErrorCode::NotConnected);
    EXPECT_EQ(sim->requests().size(), sent);
    // A link-up of a device already reported connected starts no check of its own.
    onQueue([this] { device->onConnect(nullptr); });
    mark("next request");
    EXPECT_EQ(outcome(sendOne(protocolRequest(0x03), devio::Cached::Yes)), ErrorCode::Success);
    EXPECT_NE(tracesSince(traces, "next request").find("wt_do_fwcheck entry (needed a fwcheck)"),
              std::string::npos);
}

// A report with config_needed false sends no cookie read, so the count stays at the single read
// made while configuring. A second report while a check is held only traces that a check is
// already running, so the reads total two.
TEST_F(DeviceConfigurationTest, WirelessStatusWithoutANeedOrDuringACheckDoesNothing) {
    testsupport::DevioTraceCapture traces;
    build();
    ASSERT_TRUE(device->connected());
    ASSERT_TRUE(configureWithCookie());
    wirelessStatus(false);
    EXPECT_EQ(sim->requestCount(getCookie()), 1u);

    sim->injectNext(SimFault::hold(), 1, getCookie());
    wirelessStatus(true);
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
    mark("second report");
    wirelessStatus(true);
    EXPECT_NE(
        tracesSince(traces, "second report").find("exit, settings_retained detection already in progress"),
        std::string::npos);
    // The cookie is changed after the held answer was captured; the check therefore still finds a
    // match and the device stays configured.
    sim->setCookie(0x4321); // the held answer still carries the old cookie
    ASSERT_EQ(sim->releaseHeld(), 1u);
    EXPECT_TRUE(tracedSince(traces, "second report", "settings_retained: cookie matched"));
    settle();
    EXPECT_EQ(sim->requestCount(getCookie()), 2u);
    EXPECT_TRUE(connects->events().empty());
    EXPECT_TRUE(device->configured());
}

// With the cookie switched off, the report gives the disconnect, connect and settings-lost triple
// straight away and sends no cookie traffic.
TEST_F(DeviceConfigurationTest, WirelessStatusWithTheCookieSwitchedOffReportsTheSettingsLostAtOnce) {
    manager->config()->set(devio::ConfigItem::ResetPolicy2, false);
    build();
    ASSERT_TRUE(device->connected());
    wirelessStatus(true);
    EXPECT_EQ(connects->events(), (Events{"disconnect", "connect", "connect(settings=false)"}));
    EXPECT_TRUE(cookieTraffic().empty());
}

// confirm_configuration never starts a settings check on its own. On a device that was never
// started it does nothing, and on a device whose link is down only that earlier disconnect event
// stays.
TEST_F(DeviceConfigurationTest, ConfirmConfigurationActsOnlyOnAStartedLiveDevice) {
    testsupport::DevioTraceCapture traces;
    struct Case {
        const char* name;
        bool start;
        bool link_down;
        bool handled_as_link_up;
    };
    const Case cases[] = {{"not started", false, false, false},
                          {"link down", true, true, false},
                          {"reported connected", true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build({.watch_connection = c.start});
        if (c.start) {
            ASSERT_TRUE(device->connected());
        }
        if (c.link_down) {
            sim->disconnect(true);
            ASSERT_TRUE(connects->waitForCount(1));
        }
        mark(c.name);
        onQueue([this] { device->confirm_configuration(); });
        settle();
        const std::string since = tracesSince(traces, c.name);
        EXPECT_NE(since.find("...end"), std::string::npos);
        EXPECT_EQ(since.find("settings_retained will fwcheck"), std::string::npos);
        EXPECT_EQ(connects->events().size(), c.link_down ? 1u : 0u);
        // Already reported connected: the firmware and settings check is armed instead.
        EXPECT_EQ(clock->timer(devio::Device::kFwcheckTimer)->active(), c.handled_as_link_up);
    }
}

// A reset sends cookie 0 and resets the wheel only when the device still holds this device's
// cookie, or holds no other writer's cookie. It is skipped when the link is down or the device was
// never started. Without a configuration feature it does nothing and traces nothing. When input is
// diverted, later requests fail with NotConnected.
TEST_F(DeviceConfigurationTest, OutOfBoxResetOnlyOfADeviceThatHoldsOurCookie) {
    testsupport::DevioTraceCapture traces;
    struct Case {
        const char* name;
        Build build;
        bool configure;
        std::function<void()> setup;
        const char* done; // the trace that ends the reset; nullptr: it ends silently
        bool wheel_reset;
        bool cookie_cleared; // SetComplete(0000) sent by the reset
        bool configured_after;
        bool held_elsewhere; // later requests fail with NotConnected
    };
    const Case cases[] = {
        {"our cookie", {}, true, {}, "Deactivation complete", true, true, false, false},
        {"another writer's cookie",
         {},
         true,
         [this] { sim->setCookie(0x4321); },
         "skipping deactivation because cookie did not match",
         false,
         false,
         true,
         false},
        {"no wheel", {.wheel = false}, true, {}, "Deactivation complete", false, true, false, false},
        {"no configuration feature",
         {.config_change = false},
         false,
         {},
         nullptr,
         false,
         false,
         false,
         false},
        // Diverted input starts the reset by itself.
        {"input diverted", {}, true, [this] { divert(); }, "Deactivation complete", true, true, false, true},
        {"input diverted, the clear failing",
         {},
         true,
         [this] {
             sim->injectNext(SimFault::errorReport(5), 1, sim->featureCall(kConfigChangeId, 1));
             divert();
         },
         "Starting Universal Connect disconnect state",
         true,
         true,
         true,
         true},
        {"link down",
         {},
         true,
         [this] { sim->disconnect(true); },
         "skipped due to !m_hwdev->connected()",
         false,
         false,
         true,
         false},
        {"never configured", {}, false, {}, "Deactivation complete", true, true, false, false},
        {"not started",
         {.watch_connection = false},
         false,
         {},
         "skipped due to !m_hwdev->connected()",
         false,
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.build);
        if (c.build.watch_connection) {
            ASSERT_TRUE(device->connected());
        }
        if (c.configure) {
            ASSERT_TRUE(configureWithCookie());
        }
        const std::size_t before = cookieTraffic().size();
        const int changes = config_changes->count;
        // The flag is cleared before setup, so only a row whose setup diverts input skips the
        // direct reset_to_oob call.
        diverted = false;
        mark(c.name);
        if (c.setup) {
            c.setup();
        }
        if (!diverted) {
            onQueue([this] { device->reset_to_oob(); });
        }
        if (c.done) {
            EXPECT_TRUE(tracedSince(traces, c.name, c.done));
        }
        ASSERT_TRUE(sim->waitUntilIdle());
        settle();
        Events traffic = cookieTraffic();
        traffic.erase(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(std::count(traffic.begin(), traffic.end(), "SetComplete(0000)") > 0, c.cookie_cleared);
        EXPECT_EQ(wheelWasReset(), c.wheel_reset);
        EXPECT_EQ(device->configured(), c.configured_after);
        // A config change is announced exactly when a configured device ends the reset
        // unconfigured.
        EXPECT_EQ(config_changes->count - changes, c.configure && !c.configured_after ? 1 : 0);
        // Rows without a configuration feature, and the link-down row, skip the final request
        // check. The name is compared as std::string because it is a const char*.
        if (!c.build.config_change || c.name == std::string("link down")) {
            continue;
        }
        EXPECT_EQ(outcome(sendOne(protocolRequest(0x04))),
                  c.held_elsewhere ? ErrorCode::NotConnected : ErrorCode::Success);
    }
    // A non-zero cookie of another writer is remembered: the next cookie chosen is never it.
    build();
    ASSERT_TRUE(device->connected());
    ASSERT_TRUE(configureWithCookie());
    sim->setCookie(0x4321);
    mark("remembered");
    onQueue([this] { device->reset_to_oob(); });
    ASSERT_TRUE(tracedSince(traces, "remembered", "skipping deactivation"));
    settle();
    device->invalidate_configuration();
    sim->setCookie(0);
    ASSERT_TRUE(configureWithCookie(0x4321));
    // The draw 0x4321 equals the remembered cookie and is written one higher, even though the
    // device now holds 0.
    EXPECT_EQ(sim->cookie(), 0x4322);
}

// When the session goes inactive, the deactivation timer starts with 5000 ms, and when it fires a
// configured device is reset. Going active again stops the timer, so a later fire does nothing. A
// fire during an active session is skipped, and with the cookie switched off the deactivation
// exits.
TEST_F(DeviceConfigurationTest, InactiveSessionDeactivatesAConfiguredDeviceAfterFiveSeconds) {
    testsupport::DevioTraceCapture traces;
    struct Case {
        const char* name;
        bool reset_policy2;
        std::function<void(testsupport::FakeTimer&)> run; // from a configured device in an active session
        bool reset;
        const char* trace;
    };
    const Case cases[] = {
        {"inactive for 5000 ms", true,
         [this](testsupport::FakeTimer& timer) {
             manager->set_active_now(false);
             ASSERT_TRUE(eventually([&] { return timer.active(); }));
             EXPECT_EQ(timer.starts(), std::vector<int>{5000});
             ASSERT_TRUE(timer.fire());
         },
         true, "Deactivation complete"},
        {"active again before then", true,
         [this](testsupport::FakeTimer& timer) {
             manager->set_active_now(false);
             ASSERT_TRUE(eventually([&] { return timer.active(); }));
             manager->set_active_now(true);
             ASSERT_TRUE(eventually([&] { return !timer.active(); }));
             EXPECT_FALSE(timer.fire());
         },
         false, "Going active while device"},
        {"the timer in an active session", true, [](testsupport::FakeTimer& timer) { timer.fireWithId(0); },
         false, "skipped due to m_active"},
        {"the cookie switched off", false, [](testsupport::FakeTimer& timer) { timer.fireWithId(0); }, false,
         "Deactivation exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager->config()->set(devio::ConfigItem::ResetPolicy2, c.reset_policy2);
        manager->set_active_now(true);
        build();
        ASSERT_TRUE(device->connected());
        ASSERT_EQ(configureWithCookie(), true);
        // A report that reaches the device after its session went inactive tells it the device is
        // back, which starts the deactivation again: the case starts once the traffic is over.
        ASSERT_TRUE(sim->waitUntilIdle());
        settle();
        const std::size_t before = cookieTraffic().size();
        mark(c.name);
        // Each row drives the device's deactivation timer through its own steps.
        c.run(*clock->timer(devio::Device::kDeactivateTimer));
        EXPECT_TRUE(tracedSince(traces, c.name, c.trace));
        settle();
        const Events traffic = cookieTraffic();
        // Only cookie writes after `before`, the end of the configuring traffic, count toward the
        // reset.
        EXPECT_EQ(std::count(traffic.begin() + static_cast<std::ptrdiff_t>(before), traffic.end(),
                             "SetComplete(0000)") > 0,
                  c.reset);
        EXPECT_EQ(wheelWasReset(), c.reset);
        EXPECT_EQ(tracesSince(traces, c.name).find("Resetting device") != std::string::npos, c.reset);
    }
}

} // namespace device_configuration_test
} // namespace devicetest
