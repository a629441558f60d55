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
namespace {

using devio::ErrorCode;
using devio::IIDevice;
using testsupport::SimFault;
using testsupport::SimulatedReceiver;
using Events = std::vector<std::string>;

constexpr std::uint16_t kConfigChangeId = 0x0020;
constexpr std::uint16_t kWheelId = 0x2121;
constexpr int kCookieLow = 1;
constexpr int kCookieHigh = 0xFFFE;

devio::safe_executor inlineExecutor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

// A Device whose cookie draws the test chooses, and which can be made to find no usable
// configuration feature any more.
class CookieDevice : public devio::Device {
public:
    using Device::Device;

    void drawNext(int value) {
        std::lock_guard lock(m_mutex);
        m_draws.push_back(value);
    }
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
    devio::future<std::shared_ptr<devio::IFeature>> feature_by_type_async(std::type_index type) override {
        if (hide_config_change && type == std::type_index(typeid(devio::IFeature0020ConfigChange))) {
            return devio::make_exceptional_future<std::shared_ptr<devio::IFeature>>(
                devio::DevioExceptionFeatureNotPresent(nullptr, 0));
        }
        return Device::feature_by_type_async(type);
    }

    std::atomic<bool> hide_config_change{false};

private:
    std::mutex m_mutex;
    std::deque<int> m_draws; // m_mutex
};

class ConfigChangeCounter : public devio::Subscriber<IIDevice::ConfigChange> {
public:
    void onConfigChange() override { ++count; }
    std::atomic<int> count{0};
};

struct Build {
    bool paired = false;
    bool config_change = true;
    bool wheel = true;
    std::uint16_t cookie = 0;
};

class DeviceConfigurationTest : public DeviceFixture {
protected:
    void SetUp() override { manager->config()->set(devio::ConfigItem::ResetPolicy2, true); }
    void TearDown() override {
        cookies.reset();
        DeviceFixture::TearDown();
    }

    // A new device each time, with recorders of its own; rows of a table each build one.
    void build(Build options = {}) {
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
        sim->addFeature(testsupport::RecordingFeature::kId);
        sim->setCookie(options.cookie);
        receiver = std::make_shared<SimulatedReceiver>();
        hardware = options.paired
                       ? receiver->pair(sim, manager->internal_job_queue())
                       : testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
        cookies = std::make_shared<CookieDevice>(manager, hardware, manager->config());
        device = cookies;
        device->initDevice(manager);
        config_changes->subscribe(device, inlineExecutor());
        connects->subscribe(device, inlineExecutor());
    }

    std::shared_ptr<devio::Feature> feature(unsigned int id) {
        return std::dynamic_pointer_cast<devio::Feature>(device->feature_by_id(id));
    }
    // Configured by the wheel feature, as a setter would: true when the cookie was written.
    bool configureWithCookie(int draw) {
        cookies->drawNext(draw);
        auto wheel = feature(kWheelId);
        return wheel && wheel->set_configured();
    }

    // The receiver's register writes and the 0x0020 requests, in wire order.
    Events cookieTraffic() const {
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

    ErrorCode check() {
        devio::get_and_catch(device->settings_retained());
        return devio::errcode;
    }
    // Lets every job already posted, and the jobs those post in turn, run: for outcomes that
    // produce nothing.
    void settle() {
        for (int round = 0; round < 8; ++round) {
            device->paths_async().get();
        }
    }
    // A request that goes unanswered once quarantines the device; the check's own traffic is not
    // touched.
    void quarantine() {
        device->set_retries(9, 0, 3600);
        sim->injectNext(SimFault::silence());
        auto silent = sendOne(protocolRequest(0x01));
        ASSERT_TRUE(clock->expireRunningWait());
        ASSERT_EQ(outcome(std::move(silent)), ErrorCode::NoResponse);
        ASSERT_TRUE(device->quarantined());
    }

    std::shared_ptr<SimulatedReceiver> receiver;
    std::shared_ptr<CookieDevice> cookies;
    std::unique_ptr<ConfigChangeCounter> config_changes;
    std::unique_ptr<ConnectRecorder> connects;
};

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
        build({c.paired, true, true, c.held});
        ASSERT_TRUE(configureWithCookie(c.draw));
        EXPECT_EQ(cookieTraffic(), c.traffic);
        EXPECT_EQ(sim->cookie(), c.written);
        EXPECT_TRUE(device->configured());
        EXPECT_TRUE(feature(kWheelId)->configured());
        EXPECT_TRUE(eventually([&] { return config_changes->count == 1; }));
        EXPECT_EQ(receiver->softwarePresent(), c.paired);
    }
}

TEST_F(DeviceConfigurationTest, GoneReceiverFailsTheReportBeforeAnyCookieIsRead) {
    build({.paired = true});
    auto wheel = feature(kWheelId);
    receiver.reset();
    EXPECT_FALSE(wheel->set_configured());
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_TRUE(cookieTraffic().empty());
    EXPECT_FALSE(device->configured());
    EXPECT_FALSE(wheel->configured());
    EXPECT_EQ(config_changes->count, 0);
}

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

TEST_F(DeviceConfigurationTest, LaterReportsAreRecordedAndAnnouncedWithoutTraffic) {
    testsupport::DevioTraceCapture traces;
    build();
    auto wheel = feature(kWheelId);
    auto other = feature(testsupport::RecordingFeature::kId);
    ASSERT_TRUE(configureWithCookie(0x0100));
    EXPECT_TRUE(device->set_configured(wheel)); // the same feature again is recorded again
    EXPECT_TRUE(device->set_configured(other));
    EXPECT_EQ(cookieTraffic(), (Events{"GetCookie", "SetComplete(0101)"}));
    ASSERT_TRUE(eventually([&] { return config_changes->count == 3; }));

    device->invalidate_configuration();
    device->invalidate_configuration(); // nothing left to give up
    ASSERT_TRUE(eventually([&] { return config_changes->count == 4; }));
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
    EXPECT_EQ(told("0x2121"), 2u);
    EXPECT_EQ(told("0x7e57"), 1u);
}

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
        auto wheel = feature(kWheelId);
        if (c.shut_down_first) {
            ASSERT_TRUE(device->shutdown());
        }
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

} // namespace
} // namespace devicetest
