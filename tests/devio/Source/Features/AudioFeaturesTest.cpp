// The headset audio features together: each found by its interface on a simulated device, and one
// table of their notifications, through the device or handed over directly when short.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioFeatureRows.h"
#include "devio/Source/Features/Feature8300Sidetone.h"
#include "devio/Source/Features/Feature8305BassTone.h"
#include "devio/Source/Features/Feature8310Equalizer.h"
#include "devio/Source/Features/Feature8320JackDetection.h"
#include "devio/Source/Features/Feature8330MicrophonePolarPattern.h"
#include "devio/Source/Features/Feature8350MicrophoneBlendAdjust.h"
#include "devio/Source/Features/Feature8360MicrophoneHeadphoneAdjust.h"
#include "devio/Source/Features/Feature8370MicrophoneGainAdjust.h"

namespace audio_features_test {

using namespace audiotest;
using namespace devio;

// A subscriber of every audio event, each written down as "method arguments".
class AudioLog : public IIFeature8300Sidetone::Report,
                 public IIFeature8305BassTone::Report,
                 public IIFeature8320JackDetection::Report,
                 public IIFeature8330MicrophonePolarPattern::Report,
                 public IIFeature8350MicrophoneBlendAdjust::Report,
                 public IIFeature8360MicrophoneHeadphoneAdjust::Report,
                 public IIFeature8370MicrophoneGainAdjust::Report {
public:
    // Each handler appends its method name and arguments to log, so a row compares calls as
    // strings such as "onSidetoneChangeEvent 5 1 0".
    void onSidetoneChangeEvent(unsigned int a, unsigned int b, unsigned int c) override {
        log.add("onSidetoneChangeEvent", a, b, c);
    }
    void onBassToneChangeEvent(unsigned int level) override { log.add("onBassToneChangeEvent", level); }
    void onJackChange(short statuses, short available) override {
        log.add("onJackChange", statuses, available);
    }
    // The pattern is logged as its enum's number; the rows expect a device byte of 9 to arrive as
    // 0 and a direct byte of 2 to arrive as 2.
    void onMicPolarPatternChanged(IIFeature8330MicrophonePolarPattern::PolarPattern pattern) override {
        log.add("onMicPolarPatternChanged", pattern);
    }
    void onMicBlendLevelChanged(int a, int b, int c) override { log.add("onMicBlendLevelChanged", a, b, c); }
    void onMicModeChanged(int button, IIFeature8350MicrophoneBlendAdjust::Mode mode) override {
        log.add("onMicModeChanged", button, mode);
    }
    // The rows show that every payload byte after the first two lands in levels. A notification
    // padded to 16 bytes therefore gives 14 levels, while a direct two-byte payload gives none.
    void onJackLevelChanged(int jack, bool flag, std::vector<int> levels) override {
        log.add("onJackLevelChanged", jack, flag, levels);
    }
    void onMicLevelChanged(int mic, bool flag, std::vector<int> levels) override {
        log.add("onMicLevelChanged", mic, flag, levels);
    }

    // Holds the calls in arrival order; each row makes fresh logs, so a row sees only its own
    // events.
    EventLog log;
};

// How a feature of one id is found on the device and subscribed to.
struct Kind {
    // Looks the feature up by its interface and returns null when the object found is not of the
    // expected concrete class.
    std::function<std::shared_ptr<Feature>(testsupport::FeatureFixture&)> find;
    // Subscribe and unsubscribe go through the feature's Producer for the interface's Report, so
    // AudioLog receives only that interface's events.
    std::function<void(Feature&, AudioLog&, safe_executor)> subscribe;
    std::function<void(Feature&, AudioLog&)> unsubscribe;
};

class AudioFeaturesTest : public AudioFeatureTest {
protected:
    template <typename I, typename C>
    static Kind kind() {
        return {[](testsupport::FeatureFixture& fixture) -> std::shared_ptr<Feature> {
                    // Every caller passes the fixture itself, so the cast back to
                    // AudioFeaturesTest holds and gives access to feature<I>().
                    return std::dynamic_pointer_cast<C>(
                        static_cast<AudioFeaturesTest&>(fixture).feature<I>());
                },
                [](Feature& feature, AudioLog& log, safe_executor executor) {
                    using Event = typename I::Report;
                    // A reference dynamic_cast throws std::bad_cast when the feature does not
                    // produce this Report, which fails the row instead of silently subscribing
                    // nothing.
                    dynamic_cast<Producer<Event>&>(feature).manual_subscribe(&log, std::move(executor));
                },
                [](Feature& feature, AudioLog& log) {
                    using Event = typename I::Report;
                    // Takes the same log pointer that manual_subscribe was given.
                    dynamic_cast<Producer<Event>&>(feature).manual_unsubscribe(&log);
                }};
    }

    // Keyed by feature id. 0x8310 has no entry because AudioLog derives from no 8310 report, so
    // that feature is only looked up, in EachIdGivesItsClass.
    const std::map<std::uint16_t, Kind> kinds{
        {0x8300, kind<IFeature8300Sidetone, Feature8300Sidetone>()},
        {0x8305, kind<IFeature8305BassTone, Feature8305BassTone>()},
        {0x8320, kind<IFeature8320JackDetection, Feature8320JackDetection>()},
        {0x8330, kind<IFeature8330MicrophonePolarPattern, Feature8330MicrophonePolarPattern>()},
        {0x8350, kind<IFeature8350MicrophoneBlendAdjust, Feature8350MicrophoneBlendAdjust>()},
        {0x8360, kind<IFeature8360MicrophoneHeadphoneAdjust, Feature8360MicrophoneHeadphoneAdjust>()},
        {0x8370, kind<IFeature8370MicrophoneGainAdjust, Feature8370MicrophoneGainAdjust>()},
    };
};

// Each id is listed on the simulated device before its lookup, so a null result means the lookup
// or the cast to the class failed.
TEST_F(AudioFeaturesTest, EachIdGivesItsClass) {
    for (const auto& [id, kind] : kinds) {
        SCOPED_TRACE(id);
        listFeature(id);
        // errstring() shows the recorded error when the lookup gives null.
        EXPECT_NE(kind.find(*this), nullptr) << errstring();
    }
    listFeature(0x8310);
    EXPECT_NE(std::dynamic_pointer_cast<Feature8310Equalizer>(feature<IFeature8310Equalizer>()), nullptr);
}

// A notification: through the simulated device (padded to 16 bytes) or, when short, handed to the
// feature directly; the event both subscribers receive (none when empty), and the delivering
// thread's record after a direct call.
struct NotificationRow {
    const char* what;
    std::uint16_t id;
    // The notification's function number; the rows show that only some numbers produce events,
    // e.g. for 0x8350, 0 gives the blend level, 1 the mode and 3 nothing.
    int function;
    Bytes payload;
    // When true, the payload goes straight to onFeatureReport at its own length, unpadded, which
    // is how payloads shorter than the device would send are tried.
    bool direct;
    // The executor job each delivery is expected to run under; empty skips the job count.
    std::string job;
    std::string event;
    // kUnchanged expects onFeatureReport to leave the record alone; kTooShort rows expect it to
    // record the too-short error.
    Record record = kUnchanged;
};

TEST_F(AudioFeaturesTest, NotificationsBecomeEventsUnderTheirJobNames) {
    // Twelve zero levels and the closing brace. With the two leading levels they make 14, the 16
    // padded bytes less the id and flag bytes: {0x01, 0x01, 0x05, 0x06} gives 1 true
    // {5,6,0,...,0}.
    const std::string fourteen = ",0,0,0,0,0,0,0,0,0,0,0,0}";
    // Sidetone, bass and jack rows drop short direct payloads without touching the record, while
    // the microphone features record kTooShort. The empty rows expect kTooShort even under a
    // function number that otherwise gives no event, and "jack levels: flag 2" shows that a flag
    // byte of 2 reads as false.
    const NotificationRow rows[] = {
        {"sidetone",
         0x8300,
         0,
         {0x05, 0x01, 0x00},
         false,
         "Feature8300Sidetone::Report::onSidetoneChangeEvent",
         "onSidetoneChangeEvent 5 1 0"},
        {"sidetone: two bytes", 0x8300, 0, {0x05, 0x01}, true, "", ""},
        {"bass",
         0x8305,
         0,
         {0x07, 0x00, 0x00},
         false,
         "Feature8305BassTone::Report::onBassToneChangeEvent",
         "onBassToneChangeEvent 7"},
        {"bass: two bytes", 0x8305, 0, {0x07, 0x00}, true, "", ""},
        {"bass: function 1", 0x8305, 1, {0x07}, false, "", ""},
        {"jack",
         0x8320,
         0,
         {0x03, 0x01},
         false,
         "Feature8320JackDetection::Report::onJackChange",
         "onJackChange 3 1"},
        {"jack: one byte", 0x8320, 0, {0x03}, true, "", ""},
        {"jack: function 1", 0x8320, 1, {0x03, 0x01}, false, "", ""},
        {"pattern 9",
         0x8330,
         0,
         {0x09},
         false,
         "Feature8330MicrophonePolarPattern::Report::onMicPolarPatternChanged",
         "onMicPolarPatternChanged 0"},
        {"pattern 2",
         0x8330,
         0,
         {0x02},
         true,
         "Feature8330MicrophonePolarPattern::Report::onMicPolarPatternChanged",
         "onMicPolarPatternChanged 2"},
        {"pattern: function 2", 0x8330, 2, {0x02}, false, "", ""},
        {"pattern: empty", 0x8330, 2, {}, true, "", "", kTooShort},
        {"blend level",
         0x8350,
         0,
         {0x02, 0x05, 0x10},
         false,
         "Feature8350MicrophoneBlendAdjust::Report::onMicBlendLevelChanged",
         "onMicBlendLevelChanged 2 5 16"},
        {"mode",
         0x8350,
         1,
         {0x00, 0x01},
         false,
         "Feature8350MicrophoneBlendAdjust::Report::onMicModeChanged",
         "onMicModeChanged 0 1"},
        {"mode of two bytes",
         0x8350,
         1,
         {0x01, 0x07},
         true,
         "Feature8350MicrophoneBlendAdjust::Report::onMicModeChanged",
         "onMicModeChanged 1 7"},
        {"mode: one byte", 0x8350, 1, {0x01}, true, "", "", kTooShort},
        {"blend level: two bytes", 0x8350, 0, {0x02, 0x05}, true, "", "", kTooShort},
        {"blend: function 3", 0x8350, 3, {0x01}, true, "", ""},
        {"blend: empty", 0x8350, 3, {}, true, "", "", kTooShort},
        {"jack levels",
         0x8360,
         0,
         {0x01, 0x01, 0x05, 0x06},
         false,
         "Feature8360MicrophoneHeadphoneAdjust::Report::onJackLevelChanged",
         "onJackLevelChanged 1 true {5,6" + fourteen},
        {"jack levels: flag 2",
         0x8360,
         0,
         {0x01, 0x02, 0x05, 0x06},
         false,
         "Feature8360MicrophoneHeadphoneAdjust::Report::onJackLevelChanged",
         "onJackLevelChanged 1 false {5,6" + fourteen},
        {"jack levels: two bytes, no levels",
         0x8360,
         0,
         {0x01, 0x01},
         true,
         "Feature8360MicrophoneHeadphoneAdjust::Report::onJackLevelChanged",
         "onJackLevelChanged 1 true {}"},
        {"jack levels: one byte", 0x8360, 0, {0x01}, true, "", "", kTooShort},
        {"jack levels: function 1", 0x8360, 1, {0x01, 0x01}, false, "", ""},
        {"jack levels: empty", 0x8360, 1, {}, true, "", "", kTooShort},
        {"mic levels",
         0x8370,
         0,
         {0x02, 0x00, 0x07},
         false,
         "Feature8370MicrophoneGainAdjust::Report::onMicLevelChanged",
         "onMicLevelChanged 2 false {7,0" + fourteen},
        {"mic levels: one byte", 0x8370, 0, {0x02}, true, "", "", kTooShort},
        {"mic levels: empty", 0x8370, 0, {}, true, "", "", kTooShort},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Kind& kind = kinds.at(row.id);
        std::shared_ptr<Feature> feature;
        if (row.direct) {
            // Drops any scripted device kept from an earlier row before scripted() makes this
            // row's feature.
            scriptedDevice.reset();
            feature = scripted<Feature>(row.id);
        } else {
            // Lists the id only when it is not yet on the simulated device, so rows sharing an id
            // reuse one listing.
            if (!sim || !sim->featureIndex(row.id)) {
                listFeature(row.id);
            }
            feature = kind.find(*this);
        }
        ASSERT_NE(feature, nullptr);
        AudioLog first;
        AudioLog second;
        // Two subscribers show that one notification reaches each of them, as two jobs under the
        // row's job name.
        kind.subscribe(*feature, first, executor());
        kind.subscribe(*feature, second, executor());
        // Counted before delivery so that jobs from earlier rows are subtracted out.
        const auto before = jobsNamed(row.job);
        if (row.direct) {
            // Sets the record to a known value so recordUnchanged() can tell whether
            // onFeatureReport wrote to it.
            sentinel();
            feature->onFeatureReport(row.function, row.payload);
            if (row.record) {
                EXPECT_EQ(errcode, *row.record);
            } else {
                EXPECT_TRUE(recordUnchanged());
            }
        } else {
            notify(row.id, row.function, row.payload);
            // Waits for the executor to run the delivery jobs; without it, the logs could be read
            // before the events arrive.
            ASSERT_TRUE(delivered());
        }
        // An empty event string means neither subscriber may be called.
        const std::vector<std::string> events =
            row.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.event};
        EXPECT_EQ(first.log.calls, events);
        EXPECT_EQ(second.log.calls, events);
        if (!row.job.empty()) {
            // One job per subscriber, hence two.
            EXPECT_EQ(jobsNamed(row.job) - before, 2u);
        }
        // The logs are locals destroyed at the end of each iteration, so their pointers are
        // removed from the feature before that.
        kind.unsubscribe(*feature, first);
        kind.unsubscribe(*feature, second);
    }
}

} // namespace audio_features_test
