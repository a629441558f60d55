/*
 * Simulates a HID++ device for tests, behind a mutex-guarded State that the device object, its
 * read thread and its DFU time-out thread share through a shared_ptr. write() logs each request,
 * applies any injected fault, then answers from a routed callback, the bootloader personality, a
 * test-installed handler or the built-in features and registers. The answer is either queued for
 * the read thread or held until released. The read thread delivers queued reports, link events and
 * hooks to the listener without the lock, honouring a configured latency. Test helpers wait on a
 * condition variable for counts, seen requests or an idle queue. With DFU enabled, restarts swap
 * between application and bootloader feature tables.
 */
#include "support/SimulatedHidppDevice.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <sys/prctl.h>

#include "devio/Source/DeviceClock.h"
#include "devio/Source/RunningThreads.h"

namespace testsupport {

namespace simulated_hidpp_device_detail {

// Report ids and sizes of short and long reports. The header is four bytes: report id, device
// index, feature index or sub-id, and the function byte, whose high nibble answer() takes as the
// function.
constexpr std::uint8_t kShortId = 0x10;
constexpr std::uint8_t kLongId = 0x11;
constexpr std::uint8_t kVeryLongId = 0x12;
constexpr std::size_t kShortSize = 7;
constexpr std::size_t kLongSize = 20;
constexpr std::size_t kHeaderSize = 4;
// Byte 2 of an error answer: the HID++ 1.0 error sub-id, or the feature-protocol error index.
constexpr std::uint8_t kHidpp10ErrorSubId = 0x8F;
constexpr std::uint8_t kFeatureErrorIndex = 0xFF;
// Written over every byte of an answer from byte 2 on by the Corrupt fault.
constexpr std::uint8_t kCorruptByte = 0xEE;

// HID++ 1.0 sub-ids that registerAccess serves; any other sub-id gets the unknown-target error.
constexpr std::uint8_t kSetShortRegister = 0x80;
constexpr std::uint8_t kGetShortRegister = 0x81;
constexpr std::uint8_t kSetLongRegister = 0x82;
constexpr std::uint8_t kGetLongRegister = 0x83;

// Feature ids with built-in behaviour in answer(); Root and FeatureSet always sit at indices 0 and
// 1 of a fresh table.
constexpr std::uint16_t kRootId = 0x0000;
constexpr std::uint16_t kFeatureSetId = 0x0001;
constexpr std::uint16_t kFirmwareInfoId = 0x0003;
constexpr std::uint16_t kConfigChangeId = 0x0020;
constexpr std::uint16_t kHiResWheelId = 0x2121;
constexpr std::size_t kWheelModeSize = 3;
constexpr std::uint16_t kBatteryLevelId = 0x1000;
// Length of the serial-number answer; a shorter serial is padded with zeros, a longer one cut.
constexpr std::size_t kSerialSize = 12;
// A protocol-3 GetFeatureId reply lists records from the asked index on: a count byte, then four
// bytes per record, within the 16 parameter bytes of a long report.
constexpr std::size_t kMaxRecordsPerReply = 3;

// The error codes the simulator answers with, per protocol.
struct ErrorTable {
    std::uint8_t unknown_target;   // feature index, or the sub-id of a HID++ 1.0 request
    std::uint8_t unknown_function; // function, or the register of a HID++ 1.0 request
    std::uint8_t out_of_range;
    std::uint8_t busy;
};
constexpr ErrorTable kHidpp10Errors{1 /*InvalidSubid*/, 2 /*InvalidAddress*/, 3 /*InvalidValue*/, 7 /*Busy*/};
constexpr ErrorTable kHidpp20Errors{6 /*InvalidFeatureIndex*/, 7 /*InvalidFunctionId*/, 3 /*OutOfRange*/,
                                    8 /*Busy*/};
constexpr ErrorTable kVerrinErrors{1 /*InvalidFeature*/, 2 /*InvalidFunctionId*/, 5 /*InvalidParam*/,
                                   9 /*Busy*/};

// One row of the feature table; its position in the vector is the feature index that requests
// carry in byte 2.
struct FeatureEntry {
    std::uint16_t id;
    std::uint8_t version;
    std::uint8_t flags;
};

// An injected fault with an optional filter; an empty filter matches every request.
struct Rule {
    SimFault fault;
    SimFilter filter;
    std::size_t remaining; // counted rules only
};

// Either a report to pass to the listener's report callback or, when is_report is false, a link
// event for its link callback.
struct Event {
    bool is_report;
    Report report;
    SimLinkEvent link;
};

using SteadyClock = std::chrono::steady_clock;

// The read thread's timer slack: its timed waits end within a nanosecond of their deadline.
constexpr unsigned long kTimerSlackNs = 1;
// Even so a sleeping thread wakes tens of microseconds late, more in a virtual machine: the read
// thread sleeps until this long before a delayed report is due and spends the rest awake. Longer
// covers rarer late wake-ups but keeps a core from the program under test for longer.
constexpr std::chrono::microseconds kSpunBeforeDue{120};

// An event on its way to the listener: not before `due`, which the latency setting puts after the
// moment of its cause.
struct Queued {
    Event event;
    SteadyClock::time_point caused;
    SteadyClock::time_point due;
    std::function<void()> hook; // set: runs in place of a delivery
};

// A request in wire order. It counts as seen once its answer is placed (queued or held) or it is
// known to get none, so that a test waiting for it finds the answer in place.
struct LoggedRequest {
    Report request;
    bool seen;
};

// Event number of the DFU-control time-out notification, and the firmware entity type that marks
// the bootloader.
constexpr std::uint8_t kDfuControlTimeoutEvent = 0;
constexpr std::uint8_t kBootloaderEntity = 1;

// Reads past the end as zero, so short requests decode as zero parameters rather than reading out
// of range.
std::uint8_t byteAt(const Report& report, std::size_t i) {
    return i < report.size() ? report[i] : 0;
}

} // namespace simulated_hidpp_device_detail

// Everything the simulator knows, shared by the device object, the read thread, the time-out
// thread and, through a weak_ptr, slow-answer callbacks; every field is read and written under
// mutex.
struct SimulatedHidppDevice::State {
    mutable std::mutex mutex;
    std::condition_variable queue_cv;           // wakes the read thread
    mutable std::condition_variable changed_cv; // wakes the waiting helpers

    // All below under mutex.
    SimConfig config;
    // The table starts with Root and FeatureSet at indices 0 and 1; addFeature, setFirmware and
    // enableDfu append after them.
    std::vector<simulated_hidpp_device_detail::FeatureEntry> features{
        {simulated_hidpp_device_detail::kRootId, 0, 0}, {simulated_hidpp_device_detail::kFeatureSetId, 0, 0}};
    // Handlers are held as shared_ptr to const so write() can copy one out, drop the lock and call
    // it while another thread replaces the map entry.
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::shared_ptr<const SimHandler>> feature_handlers;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::shared_ptr<const SimHandler>> register_handlers;
    // Register contents by register number, filled by set-register requests or by setShortRegister
    // and setLongRegister and read back by get requests.
    std::map<std::uint8_t, std::vector<std::uint8_t>> short_registers;
    std::map<std::uint8_t, std::vector<std::uint8_t>> long_registers;
    // Counted rules are used up by matching requests; standing rules stay until clearFaults.
    std::vector<simulated_hidpp_device_detail::Rule> counted_rules;
    std::vector<simulated_hidpp_device_detail::Rule> standing_rules;
    // Answers kept back by a Hold fault, a soft failure after taking the request, or a late
    // bootloader answer, until releaseHeld sends them on.
    std::deque<Report> held;
    std::deque<simulated_hidpp_device_detail::Queued> queue;
    // Starts as a Listener with no callbacks, so the read thread can always dereference it and
    // just checks each callback before calling.
    std::shared_ptr<const Listener> listener = std::make_shared<Listener>();
    std::function<void()> leave;
    std::function<void()> unanswered;
    std::function<void(std::chrono::milliseconds, std::function<void()>)> slow_answer;
    std::shared_ptr<SimulatedBootloader> bootloader; // Bootloader personality, made on first use
    std::shared_ptr<const std::function<void(const Report&)>> route;
    // True while the read thread runs a listener or hook with the lock released; waitUntilIdle
    // waits for it to fall along with the queue.
    bool delivering = false;
    bool stop = false;
    bool link_up = true;
    bool is_open = false;
    bool open_fails = false;
    bool open_throws = false;
    bool reset_result = false;
    // When empty, verifyConnection answers with whether the link is up.
    std::optional<bool> verify_answer;
    std::optional<SimFirmware> firmware;
    std::uint16_t cookie = 0;
    std::vector<std::uint8_t> wheel_mode =
        std::vector<std::uint8_t>(simulated_hidpp_device_detail::kWheelModeSize, 0);
    SimBattery battery;
    // Every written or noted request in order; seen tells whether its answer is already placed.
    std::vector<simulated_hidpp_device_detail::LoggedRequest> log;
    Counts counts;
    // The update side, once enabled: the firmware not running now keeps its table and entities.
    std::optional<SimulatedDfu> dfu;
    // Whether the bootloader table is live; restart swaps features with other_features and
    // firmware with other_firmware when it changes.
    bool in_bootloader = false;
    std::vector<simulated_hidpp_device_detail::FeatureEntry> other_features;
    std::optional<SimFirmware> other_firmware;
    // What the last DFU command asks of the device once its answer is on its way.
    std::optional<Report> dfu_notification;
    // Set by dfuCommand and consumed by applyDfuEffects after the answer is placed.
    SimulatedDfu::Restart dfu_restart = SimulatedDfu::Restart::None;
    bool dfu_arm_timeout = false;
    bool dfu_unplugged = false;
    // The time-out of a switch waiting for a power cycle, on the device clock.
    std::optional<devio::IDeviceClock::time_point> dfu_deadline;
    std::condition_variable dfu_cv; // wakes the time-out thread
    // Added to the due time of reports only; link events and hooks are due at once.
    std::chrono::microseconds latency{0};
    SimLatencyAccount latency_account;
    std::shared_ptr<const std::function<void(bool)>> restart_hook;
    std::shared_ptr<const std::function<void()>> unplug_hook;
    SimulatedCoreFeatures core;
    // Filled by coreFunction while an answer is built and emptied by write() after the answer, so
    // announcements follow it on the wire.
    std::vector<Report> follow_ups; // notifications that go out after the answer being written

    // A HID++ 1.0 personality uses its table whatever the feature protocol; otherwise protocol 3
    // selects the Verrin table and any other value the HID++ 2.0 table. For example,
    // feature_protocol 3 with a HID++ 1.0 personality still answers an unknown register with code
    // 2.
    const simulated_hidpp_device_detail::ErrorTable& errors() const {
        if (config.personality == SimPersonality::Hidpp10) {
            return simulated_hidpp_device_detail::kHidpp10Errors;
        }
        return config.feature_protocol == 3 ? simulated_hidpp_device_detail::kVerrinErrors
                                            : simulated_hidpp_device_detail::kHidpp20Errors;
    }

    void changed() { changed_cv.notify_all(); }

    // Under the mutex: hands the oldest held answers to the read thread.
    std::size_t releaseHeld(std::size_t count) {
        // Counts every answer taken from held, including any enqueueReport then drops because the
        // link is down or the device closed; those add to counts.dropped instead of being
        // delivered.
        std::size_t released = 0;
        while (released < count && !held.empty()) {
            Report report = std::move(held.front());
            held.pop_front();
            enqueueReport(std::move(report));
            ++released;
        }
        counts.held = held.size();
        changed();
        return released;
    }

    // An empty filter counts every seen request.
    std::size_t seenRequests(const SimFilter& filter) const {
        return static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [&](const simulated_hidpp_device_detail::LoggedRequest& logged) {
                return logged.seen && (!filter || filter(logged.request));
            }));
    }

    // The queue is strictly first in, first out: the read thread only looks at the front. A link
    // event pushed behind a delayed report therefore waits for that report even though its own due
    // time is now.
    void push(simulated_hidpp_device_detail::Event event) {
        const auto now = simulated_hidpp_device_detail::SteadyClock::now();
        const auto delay = event.is_report ? latency : std::chrono::microseconds(0);
        queue.push_back({std::move(event), now, now + delay, {}});
        queue_cv.notify_one();
    }

    // Queues a hook to run on the read thread in turn with reports; the Connected event in the
    // entry is a placeholder that is never delivered.
    void pushHook(std::function<void()> hook) {
        const auto now = simulated_hidpp_device_detail::SteadyClock::now();
        queue.push_back({{false, {}, SimLinkEvent::Connected}, now, now, std::move(hook)});
        queue_cv.notify_one();
    }

    void enqueueReport(Report report) {
        // A report made while the link is down or the device is closed is lost, as on real
        // hardware, and only counted.
        if (!link_up || !is_open) {
            ++counts.dropped;
            changed();
            return;
        }
        push({true, std::move(report), SimLinkEvent::Connected});
    }

    // A second drop while already down adds nothing. A fast drop queues FastDisconnect before
    // Disconnected, the order the listener sees.
    void dropLink(bool fast) {
        if (!link_up) {
            return;
        }
        link_up = false;
        if (fast) {
            push({false, {}, SimLinkEvent::FastDisconnect});
        }
        push({false, {}, SimLinkEvent::Disconnected});
    }

    // Counted rules take priority over standing ones, and within each list the earliest match
    // wins. A counted match spends one use and is erased at zero: injectNext(f, 2) alters the next
    // two matching requests and then no more.
    std::optional<SimFault> takeFault(const Report& request) {
        auto matches = [&](const simulated_hidpp_device_detail::Rule& rule) {
            return !rule.filter || rule.filter(request);
        };
        auto counted = std::find_if(counted_rules.begin(), counted_rules.end(), matches);
        if (counted != counted_rules.end()) {
            SimFault fault = counted->fault;
            if (--counted->remaining == 0) {
                counted_rules.erase(counted);
            }
            return fault;
        }
        auto standing = std::find_if(standing_rules.begin(), standing_rules.end(), matches);
        if (standing != standing_rules.end()) {
            return standing->fault;
        }
        return std::nullopt;
    }

    // Frames an answer to the request: the request's header with the given parameter bytes.
    Report frame(const Report& request, const std::vector<std::uint8_t>& payload) const {
        std::size_t size = simulated_hidpp_device_detail::kLongSize;
        std::uint8_t id = simulated_hidpp_device_detail::kLongId;
        if (config.personality == SimPersonality::Hidpp10 &&
            payload.size() <=
                simulated_hidpp_device_detail::kShortSize - simulated_hidpp_device_detail::kHeaderSize) {
            size = simulated_hidpp_device_detail::kShortSize;
            id = simulated_hidpp_device_detail::kShortId;
        } else if (payload.size() >
                   simulated_hidpp_device_detail::kLongSize - simulated_hidpp_device_detail::kHeaderSize) {
            // A very long report has its collection's size, whatever part of it the answer fills.
            size = std::max(kVeryLongReportSize, simulated_hidpp_device_detail::kHeaderSize + payload.size());
            id = simulated_hidpp_device_detail::kVeryLongId;
        }
        // The answer echoes the request's device index, feature index and function byte, so the
        // host can match it to its request and software id.
        Report answer(size, 0);
        answer[0] = id;
        answer[1] = simulated_hidpp_device_detail::byteAt(request, 1);
        answer[2] = simulated_hidpp_device_detail::byteAt(request, 2);
        answer[3] = simulated_hidpp_device_detail::byteAt(request, 3);
        std::copy(payload.begin(), payload.end(),
                  answer.begin() + simulated_hidpp_device_detail::kHeaderSize);
        return answer;
    }

    // Always short for HID++ 1.0 and long otherwise: id, device index, the error marker, then the
    // request's bytes 2 and 3 and the error code in byte 5.
    Report errorReport(const Report& request, std::uint8_t code) const {
        const bool hidpp10 = config.personality == SimPersonality::Hidpp10;
        Report answer(hidpp10 ? simulated_hidpp_device_detail::kShortSize
                              : simulated_hidpp_device_detail::kLongSize,
                      0);
        answer[0] =
            hidpp10 ? simulated_hidpp_device_detail::kShortId : simulated_hidpp_device_detail::kLongId;
        answer[1] = simulated_hidpp_device_detail::byteAt(request, 1);
        answer[2] = hidpp10 ? simulated_hidpp_device_detail::kHidpp10ErrorSubId
                            : simulated_hidpp_device_detail::kFeatureErrorIndex;
        answer[3] = simulated_hidpp_device_detail::byteAt(request, 2);
        answer[4] = simulated_hidpp_device_detail::byteAt(request, 3);
        answer[5] = code;
        return answer;
    }

    // A Silence reply yields no report; write() then places nothing and only applies DFU effects.
    std::optional<Report> fromReply(const Report& request, const SimReply& reply) const {
        switch (reply.kind) {
        case SimReply::Kind::Payload:
            return frame(request, reply.payload);
        case SimReply::Kind::Error:
            return errorReport(request, reply.error_code);
        case SimReply::Kind::Silence:
            break;
        }
        return std::nullopt;
    }

    // Four bytes per feature: id high byte, id low byte, flags, version, as the GetFeatureId
    // answers carry them.
    std::vector<std::uint8_t> featureRecord(std::size_t index) const {
        const simulated_hidpp_device_detail::FeatureEntry& entry = features[index];
        return {static_cast<std::uint8_t>(entry.id >> 8), static_cast<std::uint8_t>(entry.id & 0xFF),
                entry.flags, entry.version};
    }

    // getFeature reads a big-endian feature id from bytes 4 and 5; an absent id answers index 0,
    // the index of Root itself, with zero flags and version.
    SimReply rootFunction(const Report& request, std::uint8_t function) const {
        if (function == 0) { // getFeature
            const std::uint16_t id =
                static_cast<std::uint16_t>(simulated_hidpp_device_detail::byteAt(request, 4) << 8 |
                                           simulated_hidpp_device_detail::byteAt(request, 5));
            for (std::size_t i = 0; i < features.size(); ++i) {
                if (features[i].id == id) {
                    return SimReply::ok(
                        {static_cast<std::uint8_t>(i), features[i].flags, features[i].version});
                }
            }
            return SimReply::ok({0, 0, 0});
        }
        // The ping byte sits in byte 6, so a short request's third parameter comes back unchanged
        // in the answer.
        if (function == 1) { // getProtocolVersion, the ping: echoes the ping byte
            return SimReply::ok({config.protocol_number, config.target_sw,
                                 simulated_hidpp_device_detail::byteAt(request, 6)});
        }
        return SimReply::fail(errors().unknown_function);
    }

    // With only Root and FeatureSet the count is 1, or 2 under protocol 3. GetFeatureId under
    // protocol 3 with five features asked from index 1 gives min(3, 4) = 3 records: one count byte
    // plus 12 record bytes.
    SimReply featureSetFunction(const Report& request, std::uint8_t function) const {
        const bool verrin = config.feature_protocol == 3;
        if (function == 0) { // getCount: without Root, except that Verrin++ counts it
            const std::size_t count = features.size() - 1 + (verrin ? 1 : 0);
            return SimReply::ok({static_cast<std::uint8_t>(count)});
        }
        if (function == 1) { // getFeatureID
            const std::size_t index = simulated_hidpp_device_detail::byteAt(request, 4);
            if (index >= features.size()) {
                return SimReply::fail(errors().out_of_range);
            }
            if (!verrin) {
                return SimReply::ok(featureRecord(index));
            }
            const std::size_t n =
                std::min(simulated_hidpp_device_detail::kMaxRecordsPerReply, features.size() - index);
            std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(n)};
            for (std::size_t k = 0; k < n; ++k) {
                auto record = featureRecord(index + k);
                payload.insert(payload.end(), record.begin(), record.end());
            }
            return SimReply::ok(std::move(payload));
        }
        return SimReply::fail(errors().unknown_function);
    }

    // Only called when firmware is set, since answer() checks it first. Values are packed
    // big-endian; the unit id takes four bytes and each of the three model pids two.
    SimReply firmwareFunction(const Report& request, std::uint8_t function) const {
        const auto high = [](unsigned value) { return static_cast<std::uint8_t>(value >> 8); };
        const auto low = [](unsigned value) { return static_cast<std::uint8_t>(value & 0xFF); };
        if (function == 0) { // entity count and identity
            const std::uint32_t unit = firmware->unit_id;
            return SimReply::ok({static_cast<std::uint8_t>(firmware->entities.size()),
                                 static_cast<std::uint8_t>(unit >> 24), static_cast<std::uint8_t>(unit >> 16),
                                 high(unit & 0xFFFF), low(unit), high(firmware->transport),
                                 low(firmware->transport), high(firmware->model_pids[0]),
                                 low(firmware->model_pids[0]), high(firmware->model_pids[1]),
                                 low(firmware->model_pids[1]), high(firmware->model_pids[2]),
                                 low(firmware->model_pids[2]), firmware->extended_model_id});
        }
        if (function == 2) { // serial number
            std::vector<std::uint8_t> serial(firmware->serial.begin(), firmware->serial.end());
            serial.resize(simulated_hidpp_device_detail::kSerialSize, 0);
            return SimReply::ok(std::move(serial));
        }
        // An entity answer is type, a three-character prefix padded with zeros, version and build
        // as two bytes each, then 1 if active.
        if (function == 1) { // one entity
            const std::size_t entity = simulated_hidpp_device_detail::byteAt(request, 4);
            if (entity >= firmware->entities.size()) {
                return SimReply::fail(errors().out_of_range);
            }
            const SimFirmwareEntity& e = firmware->entities[entity];
            std::vector<std::uint8_t> payload{e.type};
            for (std::size_t i = 0; i < 3; ++i) {
                payload.push_back(i < e.prefix.size() ? static_cast<std::uint8_t>(e.prefix[i]) : 0);
            }
            payload.insert(payload.end(), {high(e.version), low(e.version), high(e.build), low(e.build),
                                           static_cast<std::uint8_t>(e.active ? 1 : 0)});
            return SimReply::ok(std::move(payload));
        }
        return SimReply::fail(errors().unknown_function);
    }

    // setComplete stores the big-endian cookie from bytes 4 and 5, which getCookie then returns
    // high byte first.
    SimReply configChangeFunction(const Report& request, std::uint8_t function) {
        if (function == 0) { // getCookie
            return SimReply::ok({static_cast<std::uint8_t>(cookie >> 8), static_cast<std::uint8_t>(cookie)});
        }
        if (function == 1) { // setComplete
            cookie = static_cast<std::uint16_t>(simulated_hidpp_device_detail::byteAt(request, 4) << 8 |
                                                simulated_hidpp_device_detail::byteAt(request, 5));
            return SimReply::ok();
        }
        return SimReply::fail(errors().unknown_function);
    }

    SimReply hiResWheelFunction(const Report& request, std::uint8_t function) {
        // Takes three bytes from byte 4 on; bytes past a short request's end read as zero and are
        // stored as such.
        if (function == 2) { // setWheelMode: stores the mode and answers with it
            for (std::size_t i = 0; i < simulated_hidpp_device_detail::kWheelModeSize; ++i) {
                wheel_mode[i] = simulated_hidpp_device_detail::byteAt(
                    request, simulated_hidpp_device_detail::kHeaderSize + i);
            }
            return SimReply::ok(wheel_mode);
        }
        if (function == 1) { // getWheelMode
            return SimReply::ok(wheel_mode);
        }
        return SimReply::fail(errors().unknown_function);
    }

    std::vector<std::uint8_t> batteryLevelStatus() const {
        return {battery.level, battery.next_level, battery.status};
    }

    // Answers from the battery set by setBattery; nominal_life goes out high byte first.
    SimReply batteryFunction(std::uint8_t function) {
        if (function == 0) { // GetBatteryLevelStatus
            return SimReply::ok(batteryLevelStatus());
        }
        if (function == 1) { // GetBatteryCapability
            return SimReply::ok({battery.levels, battery.flags, static_cast<std::uint8_t>(battery.nominal_life >> 8),
                                 static_cast<std::uint8_t>(battery.nominal_life), battery.critical_level});
        }
        return SimReply::fail(errors().unknown_function);
    }

    // Hands parameters from byte 4 on to the core features; answer() has already checked the
    // request holds a full header. Each announcement becomes a long-report notification at the
    // request's feature index, padded to 20 bytes, and waits in follow_ups until write() has
    // placed the answer.
    SimReply coreFunction(const Report& request, std::uint16_t id, std::uint8_t function) {
        const std::vector<std::uint8_t> params(request.begin() + simulated_hidpp_device_detail::kHeaderSize,
                                               request.end());
        std::vector<std::vector<std::uint8_t>> announcements;
        const auto payload = core.answer(id, function, params, announcements);
        for (const auto& announced : announcements) {
            Report notification{simulated_hidpp_device_detail::kLongId, config.device_index,
                                simulated_hidpp_device_detail::byteAt(request, 2), 0x00};
            notification.insert(notification.end(), announced.begin(), announced.end());
            notification.resize(std::max(notification.size(), simulated_hidpp_device_detail::kLongSize), 0);
            follow_ups.push_back(std::move(notification));
        }
        return payload ? SimReply::ok(*payload) : SimReply::fail(errors().unknown_function);
    }

    // A set stores every byte after the header, so a 7-byte request stores 3 bytes and a 20-byte
    // one 16. Getting a register never set answers the unknown-function code; any sub-id other
    // than the four register ones answers unknown-target.
    SimReply registerAccess(const Report& request) {
        const std::uint8_t sub_id = simulated_hidpp_device_detail::byteAt(request, 2);
        const std::uint8_t reg = simulated_hidpp_device_detail::byteAt(request, 3);
        const std::vector<std::uint8_t> params(
            request.begin() + std::min(request.size(), simulated_hidpp_device_detail::kHeaderSize),
            request.end());
        switch (sub_id) {
        case simulated_hidpp_device_detail::kSetShortRegister:
        case simulated_hidpp_device_detail::kSetLongRegister:
            (sub_id == simulated_hidpp_device_detail::kSetShortRegister ? short_registers
                                                                        : long_registers)[reg] = params;
            return SimReply::ok();
        case simulated_hidpp_device_detail::kGetShortRegister:
        case simulated_hidpp_device_detail::kGetLongRegister: {
            auto& store =
                sub_id == simulated_hidpp_device_detail::kGetShortRegister ? short_registers : long_registers;
            auto found = store.find(reg);
            if (found == store.end()) {
                return SimReply::fail(errors().unknown_function);
            }
            return SimReply::ok(found->second);
        }
        default:
            return SimReply::fail(errors().unknown_target);
        }
    }

    // Makes a bootloader on first use and keeps it, so later calls share its state.
    SimulatedBootloader& bootloaderOf() {
        if (!bootloader) {
            bootloader = std::make_shared<SimulatedBootloader>();
        }
        return *bootloader;
    }

    // A report the device sends by itself at the index of `feature_id`: event 0, software id 0.
    Report notification(std::uint16_t feature_id, std::uint8_t event, const std::vector<std::uint8_t>& payload) {
        std::uint8_t index = 0;
        for (std::size_t i = 0; i < features.size(); ++i) {
            if (features[i].id == feature_id) {
                index = static_cast<std::uint8_t>(i);
            }
        }
        Report report(simulated_hidpp_device_detail::kLongSize, 0);
        report[0] = simulated_hidpp_device_detail::kLongId;
        report[1] = config.device_index;
        report[2] = index;
        report[3] = static_cast<std::uint8_t>(event << 4);
        std::copy_n(payload.begin(),
                    std::min(payload.size(), simulated_hidpp_device_detail::kLongSize -
                                                 simulated_hidpp_device_detail::kHeaderSize),
                    report.begin() + simulated_hidpp_device_detail::kHeaderSize);
        return report;
    }

    // A command to the DFU-control feature or, in the bootloader, to 0x00D0; what it asks of the
    // device besides its answer waits in the dfu_ members for applyDfuEffects.
    SimReply dfuCommand(const Report& request, std::uint8_t function) {
        const std::vector<std::uint8_t> params(
            request.begin() + std::min(request.size(), simulated_hidpp_device_detail::kHeaderSize),
            request.end());
        const SimulatedDfu::Outcome outcome = in_bootloader ? dfu->dfu(function, params) : dfu->control(function, params);
        if (outcome.then) {
            dfu_notification = notification(SimulatedDfu::kDfuId, 0, *outcome.then);
        }
        dfu_restart = outcome.restart;
        dfu_arm_timeout = outcome.arm_timeout;
        dfu_unplugged = outcome.unplugged;
        switch (outcome.answer) {
        case SimulatedDfu::Outcome::Answer::Payload:
            return SimReply::ok(outcome.payload);
        case SimulatedDfu::Outcome::Answer::Error:
            return SimReply::fail(outcome.payload.at(0));
        case SimulatedDfu::Outcome::Answer::None:
            break;
        }
        return SimReply::silence();
    }

    // The notification is queued first, so it reaches the listener before the disconnect a restart
    // below brings. Arming sets the deadline from the device clock; a deadline already set is
    // cancelled once the DFU has no switch pending. Each change wakes the time-out thread.
    void applyDfuEffects() {
        if (dfu_notification) {
            enqueueReport(std::move(*dfu_notification));
            dfu_notification.reset();
        }
        if (dfu_arm_timeout) {
            dfu_arm_timeout = false;
            dfu_deadline = devio::device_clock()->now() + std::chrono::seconds(dfu->settings().timeout_seconds);
            dfu_cv.notify_all();
        } else if (dfu_deadline && !dfu->pendingSwitch()) {
            dfu_deadline.reset(); // cancelled
            dfu_cv.notify_all();
        }
        if (std::exchange(dfu_unplugged, false) && unplug_hook) {
            pushHook([hook = unplug_hook] { (*hook)(); });
        }
        if (dfu_restart != SimulatedDfu::Restart::None) {
            const bool again = dfu_restart == SimulatedDfu::Restart::Again;
            // Again restarts into the firmware now running; otherwise IntoBootloader decides which
            // side comes up.
            restart(again ? in_bootloader : dfu_restart == SimulatedDfu::Restart::IntoBootloader, again);
            dfu_restart = SimulatedDfu::Restart::None;
        }
    }

    // The device leaves and returns running the other firmware (or, `again`, the same one); the
    // application comes back with the updated version.
    void restart(bool into_bootloader, bool again = false) {
        if (into_bootloader == in_bootloader && !again) {
            return;
        }
        const bool was_up = link_up;
        dropLink(false);
        if (into_bootloader != in_bootloader) {
            std::swap(features, other_features);
            std::swap(firmware, other_firmware);
        }
        in_bootloader = into_bootloader;
        if (!in_bootloader && firmware) {
            for (auto& entity : firmware->entities) {
                if (entity.type == simulated_hidpp_device_detail::kBootloaderEntity) {
                    continue;
                }
                const auto written = dfu->headerVersion(entity.type);
                if (!dfu->settings().version_from_image) {
                    entity.version = dfu->settings().updated_version;
                } else if (written) {
                    entity.version = written->version;
                    entity.build = written->build;
                }
            }
        }
        ++counts.restarts;
        if (was_up) {
            link_up = true;
            push({false, {}, SimLinkEvent::Connected});
        }
        if (restart_hook) {
            pushHook([hook = restart_hook, into_bootloader] { (*hook)(into_bootloader); });
        }
        changed();
    }

    // The device's own answer, or the handler a test installed for that request (to be called
    // without the lock).
    std::pair<std::optional<SimReply>, std::shared_ptr<const SimHandler>> answer(const Report& request) {
        if (request.size() < simulated_hidpp_device_detail::kHeaderSize ||
            (request[1] != config.device_index && !core.hasAccessory(request[1]))) {
            return {SimReply::silence(), nullptr};
        }
        if (config.personality == SimPersonality::Hidpp10) {
            auto handler = register_handlers.find({request[2], request[3]});
            if (handler != register_handlers.end()) {
                return {std::nullopt, handler->second};
            }
            return {registerAccess(request), nullptr};
        }
        const std::uint8_t index = request[2];
        const std::uint8_t function = request[3] >> 4;
        if (index >= features.size()) {
            return {SimReply::fail(errors().unknown_target), nullptr};
        }
        const std::uint16_t id = features[index].id;
        auto handler = feature_handlers.find({id, function});
        if (handler != feature_handlers.end()) {
            return {std::nullopt, handler->second};
        }
        // The DFU feature is served only by its own id for the current side: kDfuId in the
        // bootloader, the configured control id in the application.
        if (dfu && (in_bootloader ? id == SimulatedDfu::kDfuId : id == dfu->settings().control_id)) {
            return {dfuCommand(request, function), nullptr};
        }
        if (id == simulated_hidpp_device_detail::kRootId) {
            return {rootFunction(request, function), nullptr};
        }
        if (id == simulated_hidpp_device_detail::kFeatureSetId) {
            return {featureSetFunction(request, function), nullptr};
        }
        if (id == simulated_hidpp_device_detail::kFirmwareInfoId && firmware) {
            return {firmwareFunction(request, function), nullptr};
        }
        if (id == simulated_hidpp_device_detail::kConfigChangeId) {
            return {configChangeFunction(request, function), nullptr};
        }
        if (id == simulated_hidpp_device_detail::kHiResWheelId) {
            return {hiResWheelFunction(request, function), nullptr};
        }
        if (id == simulated_hidpp_device_detail::kBatteryLevelId) {
            return {batteryFunction(function), nullptr};
        }
        if (SimulatedCoreFeatures::serves(id)) {
            return {coreFunction(request, id, function), nullptr};
        }
        return {SimReply::fail(errors().unknown_function), nullptr};
    }
};

namespace {

// Bound of the wait at the process's exit for read threads still busy (generous: a loaded machine).
constexpr std::chrono::seconds kReadersAtExitBound{30};

// The read threads of every simulated device while they deliver to a listener, and from their
// device's destruction to their last step. A listener may let go of the last hold on what it serves
// (a node, a receiver and its table rows), destroying its own device, whose read thread then ends
// detached: the exit waits for such threads before the statics those things use are destroyed. A
// device that lives on at the exit is waited for only while it delivers.
devio::RunningThreads& busyReaders() {
    // Built on first use and never destroyed, so the atexit wait can still use it after other
    // statics are gone. call_once registers the wait exactly once.
    static devio::UndestroyedRunningThreads held;
    static std::once_flag waited_at_exit;
    std::call_once(waited_at_exit,
                   [] { std::atexit([] { busyReaders().wait_until_none(kReadersAtExitBound); }); });
    return held.threads;
}

} // namespace

// The read thread gets its own shared_ptr to the state, which keeps the state alive however the
// device and thread end.
SimulatedHidppDevice::SimulatedHidppDevice(SimConfig config) : m_state(std::make_shared<State>()) {
    m_state->config = std::move(config);
    m_reader = std::thread(readLoop, m_state);
}

SimulatedHidppDevice::~SimulatedHidppDevice() {
    busyReaders().started(); // before the stop: the read thread's last step ends it
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    // Both threads wait on their own condition variable, so both are woken to see stop.
    m_state->queue_cv.notify_all();
    m_state->dfu_cv.notify_all();
    // The time-out thread exists only once enableDfu has started it.
    if (m_dfuTimeout.joinable()) {
        m_dfuTimeout.join();
    }
    // Destroyed from its own listener: the read thread keeps the state and ends after the listener.
    if (m_reader.get_id() == std::this_thread::get_id()) {
        m_reader.detach();
    } else {
        m_reader.join();
    }
}

// The Turn covers the thread's whole life, so the exit wait sees a read thread until it returns.
void SimulatedHidppDevice::readLoop(std::shared_ptr<State> state) {
    const devio::RunningThreads::Turn counted(busyReaders());
    // Linux lets a timed wait end up to the thread's timer slack (50 us by default) after its
    // deadline; a delayed answer would then come that much later than the latency asks.
    prctl(PR_SET_TIMERSLACK, simulated_hidpp_device_detail::kTimerSlackNs);
    // The state goes before the count ends: the listener it holds may hold more.
    deliverUntilStopped(std::move(state));
}

// Runs until stop, delivering queue entries in order. The lock is held only between deliveries:
// listeners and hooks run without it so they may call back into the device.
void SimulatedHidppDevice::deliverUntilStopped(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->queue_cv.wait(lock, [&] { return state->stop || !state->queue.empty(); });
        if (state->stop) {
            return;
        }
        const auto due = state->queue.front().due;
        const auto now = simulated_hidpp_device_detail::SteadyClock::now();
        // More than 120 microseconds early the thread sleeps until 120 microseconds before the due
        // time; nearer than that it spins. For a report due in 1 ms it sleeps about 880
        // microseconds and spins the rest. Either way the loop starts again to recheck stop and
        // the front entry.
        if (now < due) {
            if (due - now > simulated_hidpp_device_detail::kSpunBeforeDue) {
                state->queue_cv.wait_until(lock, due - simulated_hidpp_device_detail::kSpunBeforeDue,
                                           [&] { return state->stop; });
            } else {
                lock.unlock();
                while (simulated_hidpp_device_detail::SteadyClock::now() < due) {
                    // Awake: a yield would let another thread keep the core past the due time.
                }
                lock.lock();
            }
            continue;
        }
        simulated_hidpp_device_detail::Queued queued = std::move(state->queue.front());
        state->queue.pop_front();
        // Only delayed entries, those with a nonzero latency, enter the latency account: how late
        // each came past its due time and the largest such delay.
        if (queued.due != queued.caused) {
            auto& account = state->latency_account;
            const auto late = simulated_hidpp_device_detail::SteadyClock::now() - queued.due;
            ++account.delayed;
            account.nominal += queued.due - queued.caused;
            account.late += late;
            account.latest = std::max<std::chrono::nanoseconds>(account.latest, late);
        }
        // A hook runs instead of a delivery and is released while still counted busy, so anything
        // it holds goes before the exit wait ends.
        if (queued.hook) {
            state->delivering = true;
            lock.unlock();
            {
                const devio::RunningThreads::Turn busy(busyReaders(),
                                                       devio::RunningThreads::Counting::FromHere);
                queued.hook();
                queued.hook = nullptr;
            }
            lock.lock();
            state->delivering = false;
            state->changed();
            continue;
        }
        simulated_hidpp_device_detail::Event event = std::move(queued.event);
        state->delivering = true;
        // Copies the listener pointer under the lock, so a setListener during the delivery cannot
        // destroy the callbacks being run.
        std::shared_ptr<const Listener> listener = state->listener;
        lock.unlock();
        {
            const devio::RunningThreads::Turn busy(busyReaders(), devio::RunningThreads::Counting::FromHere);
            if (event.is_report && listener->report) {
                listener->report(event.report);
            } else if (!event.is_report && listener->link) {
                listener->link(event.link);
            }
            // Released while the busy Turn lasts, so anything destroyed with the listener is
            // counted as the thread being busy.
            listener.reset();
        }
        lock.lock();
        state->delivering = false;
        // Only reports count as delivered; link events only wake the waiters.
        if (event.is_report) {
            ++state->counts.delivered;
        }
        state->changed();
    }
}

void SimulatedHidppDevice::setListener(Listener listener) {
    std::lock_guard lock(m_state->mutex);
    m_state->listener = std::make_shared<const Listener>(std::move(listener));
}

SimConfig SimulatedHidppDevice::config() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->config;
}

void SimulatedHidppDevice::setFeatureProtocol(int protocol) {
    std::lock_guard lock(m_state->mutex);
    m_state->config.feature_protocol = protocol;
}

void SimulatedHidppDevice::setBusType(int bus_type) {
    std::lock_guard lock(m_state->mutex);
    m_state->config.bus_type = bus_type;
}

void SimulatedHidppDevice::setIdentity(int pid, std::string path, int bus_port) {
    std::lock_guard lock(m_state->mutex);
    m_state->config.pid = pid;
    m_state->config.path = std::move(path);
    m_state->config.bus_port = bus_port;
}

// Appends to the table; the returned index is the entry's position.
std::uint8_t SimulatedHidppDevice::addFeature(std::uint16_t feature_id, std::uint8_t version,
                                              std::uint8_t flags) {
    std::lock_guard lock(m_state->mutex);
    m_state->features.push_back({feature_id, version, flags});
    return static_cast<std::uint8_t>(m_state->features.size() - 1);
}

std::optional<std::uint8_t> SimulatedHidppDevice::featureIndex(std::uint16_t feature_id) const {
    std::lock_guard lock(m_state->mutex);
    const auto& features = m_state->features;
    auto found = std::find_if(
        features.begin(), features.end(),
        [&](const simulated_hidpp_device_detail::FeatureEntry& entry) { return entry.id == feature_id; });
    if (found == features.end()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(found - features.begin());
}

// Adds the FirmwareInfo feature only if it is not in the table yet, so repeated calls replace the
// firmware but keep one index.
std::uint8_t SimulatedHidppDevice::setFirmware(SimFirmware firmware, std::uint8_t feature_version) {
    std::lock_guard lock(m_state->mutex);
    auto& features = m_state->features;
    auto found = std::find_if(features.begin(), features.end(),
                              [](const simulated_hidpp_device_detail::FeatureEntry& entry) {
                                  return entry.id == simulated_hidpp_device_detail::kFirmwareInfoId;
                              });
    if (found == features.end()) {
        features.push_back({simulated_hidpp_device_detail::kFirmwareInfoId, feature_version, 0});
        found = features.end() - 1;
    }
    m_state->firmware = std::move(firmware);
    return static_cast<std::uint8_t>(found - features.begin());
}

SimFirmware SimulatedHidppDevice::firmware() const {
    std::lock_guard lock(m_state->mutex);
    // A device with no firmware set returns a default-constructed SimFirmware.
    return m_state->firmware.value_or(SimFirmware{});
}

std::uint16_t SimulatedHidppDevice::cookie() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->cookie;
}

void SimulatedHidppDevice::setCookie(std::uint16_t cookie) {
    std::lock_guard lock(m_state->mutex);
    m_state->cookie = cookie;
}

// featureIndex takes the mutex itself, so it runs before the lock here; std::mutex is not
// recursive. The new status is announced only if the battery feature is in the table, and only
// while the link is up and the device open.
void SimulatedHidppDevice::setBattery(SimBattery battery) {
    std::optional<std::uint8_t> index = featureIndex(simulated_hidpp_device_detail::kBatteryLevelId);
    std::lock_guard lock(m_state->mutex);
    m_state->battery = battery;
    if (index) {
        Report announcement{simulated_hidpp_device_detail::kLongId, m_state->config.device_index, *index,
                            0x00};
        const auto payload = m_state->batteryLevelStatus();
        announcement.insert(announcement.end(), payload.begin(), payload.end());
        m_state->enqueueReport(std::move(announcement));
    }
}

// Returns the core features without the lock; they are also used under it by coreFunction during
// write().
SimulatedCoreFeatures& SimulatedHidppDevice::coreFeatures() {
    return m_state->core;
}

std::vector<std::uint8_t> SimulatedHidppDevice::wheelMode() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->wheel_mode;
}

// A later handler for the same feature and function replaces the earlier one.
void SimulatedHidppDevice::onFeature(std::uint16_t feature_id, std::uint8_t function, SimHandler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->feature_handlers[{feature_id, function}] =
        std::make_shared<const SimHandler>(std::move(handler));
}

// Requests addressed to another device index go to this callback in write(), skipping faults and
// answers.
void SimulatedHidppDevice::routeOtherIndices(std::function<void(const Report&)> route) {
    std::lock_guard lock(m_state->mutex);
    m_state->route = std::make_shared<const std::function<void(const Report&)>>(std::move(route));
}

void SimulatedHidppDevice::onRegister(std::uint8_t sub_id, std::uint8_t reg, SimHandler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->register_handlers[{sub_id, reg}] = std::make_shared<const SimHandler>(std::move(handler));
}

void SimulatedHidppDevice::setShortRegister(std::uint8_t reg, std::vector<std::uint8_t> value) {
    std::lock_guard lock(m_state->mutex);
    m_state->short_registers[reg] = std::move(value);
}

void SimulatedHidppDevice::setLongRegister(std::uint8_t reg, std::vector<std::uint8_t> value) {
    std::lock_guard lock(m_state->mutex);
    m_state->long_registers[reg] = std::move(value);
}

// A count of zero adds no rule, since a counted rule is erased only when its count reaches zero
// after a use.
void SimulatedHidppDevice::injectNext(SimFault fault, std::size_t count, SimFilter filter) {
    if (count == 0) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->counted_rules.push_back({fault, std::move(filter), count});
}

void SimulatedHidppDevice::injectFromNowOn(SimFault fault, SimFilter filter) {
    std::lock_guard lock(m_state->mutex);
    m_state->standing_rules.push_back({fault, std::move(filter), 0});
}

void SimulatedHidppDevice::clearFaults() {
    std::lock_guard lock(m_state->mutex);
    m_state->counted_rules.clear();
    m_state->standing_rules.clear();
}

std::size_t SimulatedHidppDevice::releaseHeld(std::size_t count) {
    std::lock_guard lock(m_state->mutex);
    return m_state->releaseHeld(count);
}

bool SimulatedHidppDevice::connected() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->link_up;
}

void SimulatedHidppDevice::disconnect(bool fast) {
    std::lock_guard lock(m_state->mutex);
    m_state->dropLink(fast);
}

// Does nothing while the link is up. Without announce the link comes back silently, with no
// Connected event.
void SimulatedHidppDevice::reconnect(bool announce) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->link_up) {
        return;
    }
    m_state->link_up = true;
    if (announce) {
        m_state->push({false, {}, SimLinkEvent::Connected});
    }
}

// A pending throw fires once and wins over everything else. An open device stays open and answers
// true even when opens are set to fail, and only a real change adds to counts.opens.
bool SimulatedHidppDevice::open() {
    std::lock_guard lock(m_state->mutex);
    if (std::exchange(m_state->open_throws, false)) {
        throw std::runtime_error("simulated open failure");
    }
    if (m_state->is_open) {
        return true;
    }
    if (m_state->open_fails) {
        return false;
    }
    m_state->is_open = true;
    ++m_state->counts.opens;
    m_state->changed();
    return true;
}

// Counts every call, open or not.
void SimulatedHidppDevice::close() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->counts.closes;
    m_state->is_open = false;
    m_state->changed();
}

bool SimulatedHidppDevice::isOpen() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->is_open;
}

void SimulatedHidppDevice::setOpenFails(bool fails) {
    std::lock_guard lock(m_state->mutex);
    m_state->open_fails = fails;
}

void SimulatedHidppDevice::throwOnNextOpen() {
    std::lock_guard lock(m_state->mutex);
    m_state->open_throws = true;
}

// Each call is counted, and the answer set by setVerifyConnectionAnswer wins over the link state.
bool SimulatedHidppDevice::verifyConnection() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->counts.verifications;
    m_state->changed();
    return m_state->verify_answer.value_or(m_state->link_up);
}

void SimulatedHidppDevice::setVerifyConnectionAnswer(std::optional<bool> answer) {
    std::lock_guard lock(m_state->mutex);
    m_state->verify_answer = answer;
}

// Only counts the request and returns the configured result; the device state is unchanged.
bool SimulatedHidppDevice::hardwareReset() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->counts.hardware_resets;
    m_state->changed();
    return m_state->reset_result;
}

void SimulatedHidppDevice::setHardwareResetResult(bool performed) {
    std::lock_guard lock(m_state->mutex);
    m_state->reset_result = performed;
}

namespace simulated_hidpp_device_detail {

// Makes a written request seen when write() is done with it, on every way out: its answer is placed
// or held by then. Takes the lock back when write() gave it up on its way out.
class SeenOnReturn {
public:
    // Holds references to state fields and to write()'s own lock, so it must be destroyed before
    // them, which declaring it after the lock in write() ensures.
    SeenOnReturn(std::vector<LoggedRequest>& log, std::size_t entry, SimulatedHidppDevice::Counts& counts,
                 std::unique_lock<std::mutex>& lock, std::condition_variable& changed)
        : m_log(log), m_entry(entry), m_counts(counts), m_lock(lock), m_changed(changed) {}
    // Runs after the return value is made on every path, including early failure returns, so even
    // a write that failed is marked seen and counted.
    ~SeenOnReturn() {
        if (!m_lock.owns_lock()) {
            m_lock.lock();
        }
        m_log[m_entry].seen = true;
        ++m_counts.writes;
        m_changed.notify_all();
    }
    SeenOnReturn(const SeenOnReturn&) = delete;
    SeenOnReturn& operator=(const SeenOnReturn&) = delete;

private:
    std::vector<LoggedRequest>& m_log;
    std::size_t m_entry;
    SimulatedHidppDevice::Counts& m_counts;
    std::unique_lock<std::mutex>& m_lock;
    std::condition_variable& m_changed;
};

} // namespace simulated_hidpp_device_detail

// Logs the request at once, so its place in wire order is fixed before any lock is dropped. Link
// and open checks come first, then routing, then faults. Failure faults return without an answer;
// Disconnect drops the link fast and Silence sends nothing, both reporting Written. ErrorReport
// and Busy make an error answer; other fault kinds fall through to change or hold the normal
// answer below.
SimWriteResult SimulatedHidppDevice::write(const Report& request) {
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    // Its place in wire order is taken now; waiters see it once the answer is where it goes.
    s.log.push_back({request, false});
    const simulated_hidpp_device_detail::SeenOnReturn seen(s.log, s.log.size() - 1, s.counts, lock,
                                                           s.changed_cv);
    if (!s.link_up) {
        return SimWriteResult::NotConnected;
    }
    if (!s.is_open) {
        return SimWriteResult::NotOpen;
    }
    // Routing applies only to requests with a full header addressed to another device index; the
    // route runs without the lock and its result is always Written.
    if (s.route && request.size() >= simulated_hidpp_device_detail::kHeaderSize &&
        request[1] != s.config.device_index) {
        auto route = s.route;
        lock.unlock();
        (*route)(request);
        return SimWriteResult::Written;
    }

    const std::optional<SimFault> fault = s.takeFault(request);
    using Kind = SimFault::Kind;
    std::optional<Report> answer;
    if (fault) {
        switch (fault->kind) {
        case Kind::SpuriousWriteError:
            return SimWriteResult::SpuriousWriteError;
        case Kind::WriteError:
            return SimWriteResult::WriteError;
        case Kind::ThrowStd:
            return SimWriteResult::ThrowsStd;
        case Kind::ThrowForeign:
            return SimWriteResult::ThrowsForeign;
        case Kind::Disconnect:
            s.dropLink(true);
            return SimWriteResult::Written;
        case Kind::Silence:
            return SimWriteResult::Written;
        case Kind::ErrorReport:
            answer = s.errorReport(request, fault->value);
            break;
        case Kind::Busy:
            answer = s.errorReport(request, s.errors().busy);
            break;
        default:
            break;
        }
    }
    // A write that failed softly after the device took it: answered as any other, the answer held.
    const bool taken = fault && fault->kind == Kind::SpuriousWriteErrorTaken;
    const SimWriteResult written = taken ? SimWriteResult::SpuriousWriteError : SimWriteResult::Written;
    std::function<void()> leave;
    bool late = false;
    // The bootloader personality answers for itself unless a fault already made an answer. An
    // unplug ends the write with only the unplug hook queued. A command left unanswered or
    // answered late calls the unanswered hook without the lock, unless the device leaves.
    if (!answer && s.config.personality == SimPersonality::Bootloader) {
        auto outcome = s.bootloaderOf().command(request);
        if (outcome.unplugged) {
            if (s.unplug_hook) {
                s.pushHook([hook = s.unplug_hook] { (*hook)(); });
            }
            return SimWriteResult::Written;
        }
        if (outcome.leaves) {
            leave = s.leave;
        }
        if (!outcome.answer || outcome.late) {
            if (!outcome.leaves && s.unanswered) {
                auto unanswered = s.unanswered;
                lock.unlock();
                unanswered();
                lock.lock();
            }
        }
        if (!outcome.answer) {
            if (leave) {
                lock.unlock();
                leave();
            }
            return written;
        }
        // A slow answer is held until the hook lets it go.
        if (outcome.delay.count() > 0 && s.slow_answer) {
            auto slow = s.slow_answer;
            lock.unlock();
            slow(outcome.delay, [weak = std::weak_ptr<State>(m_state)] {
                if (const auto state = weak.lock()) {
                    std::lock_guard released(state->mutex);
                    state->releaseHeld(1);
                }
            });
            lock.lock();
        }
        answer = std::move(*outcome.answer);
        late = outcome.late || outcome.delay.count() > 0;
    }
    if (!answer) {
        // A handler runs without the lock so it may call back into the simulator; its reply
        // replaces the empty one answer() gave.
        auto [reply, handler] = s.answer(request);
        if (handler) {
            lock.unlock();
            reply = (*handler)(request);
            lock.lock();
        }
        answer = s.fromReply(request, *reply);
    }
    // Silence: nothing is placed, but DFU effects still apply, since a DFU command may act without
    // an answer.
    if (!answer) {
        s.applyDfuEffects();
        return written;
    }

    // Keeps the function in the high nibble and puts the fault's value in the low one. For
    // example, function byte 0x2A with value 5 becomes 0x25.
    if (fault && fault->kind == Kind::OtherSwid &&
        answer->size() >= simulated_hidpp_device_detail::kHeaderSize) {
        (*answer)[3] = static_cast<std::uint8_t>(((*answer)[3] & 0xF0) | (fault->value & 0x0F));
    }
    // Keeps the report id and device index, so the corrupt answer still reaches the listener as
    // this device's report.
    if (fault && fault->kind == Kind::Corrupt) {
        std::fill(answer->begin() + std::min<std::size_t>(answer->size(), 2), answer->end(),
                  simulated_hidpp_device_detail::kCorruptByte);
    }
    // A held answer waits for releaseHeld and is not counted dropped even while the link is down.
    if ((fault && fault->kind == Kind::Hold) || taken || late) {
        s.held.push_back(std::move(*answer));
        s.counts.held = s.held.size();
        s.changed();
    } else {
        s.enqueueReport(std::move(*answer));
    }
    // After the answer, in the order the core features announced them.
    for (auto& notification : std::exchange(s.follow_ups, {})) {
        s.enqueueReport(std::move(notification));
    }
    s.applyDfuEffects();
    // The leave hook comes last, without the lock, once the answer and all its effects are placed.
    if (leave) {
        lock.unlock();
        leave();
    }
    return written;
}

void SimulatedHidppDevice::setBootloader(std::shared_ptr<SimulatedBootloader> bootloader) {
    std::lock_guard lock(m_state->mutex);
    m_state->bootloader = std::move(bootloader);
}

std::shared_ptr<SimulatedBootloader> SimulatedHidppDevice::bootloader() const {
    std::lock_guard lock(m_state->mutex);
    // Creates the bootloader if none was set, so the caller always gets one that write() will use.
    m_state->bootloaderOf();
    return m_state->bootloader;
}

void SimulatedHidppDevice::onUnanswered(std::function<void()> unanswered) {
    std::lock_guard lock(m_state->mutex);
    m_state->unanswered = std::move(unanswered);
}

void SimulatedHidppDevice::onSlowAnswer(
    std::function<void(std::chrono::milliseconds, std::function<void()>)> slow) {
    std::lock_guard lock(m_state->mutex);
    m_state->slow_answer = std::move(slow);
}

void SimulatedHidppDevice::onLeave(std::function<void()> leave) {
    std::lock_guard lock(m_state->mutex);
    m_state->leave = std::move(leave);
}

void SimulatedHidppDevice::sendInput(Report report) {
    std::lock_guard lock(m_state->mutex);
    m_state->enqueueReport(std::move(report));
}

// Logs a request as already seen without answering it or counting a write, so request waits and
// filters see it.
void SimulatedHidppDevice::noteRequest(Report request) {
    std::lock_guard lock(m_state->mutex);
    m_state->log.push_back({std::move(request), true});
    m_state->changed();
}

SimulatedHidppDevice::Counts SimulatedHidppDevice::counts() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->counts;
}

std::vector<Report> SimulatedHidppDevice::requests() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<Report> seen;
    for (const auto& logged : m_state->log) {
        if (logged.seen) {
            seen.push_back(logged.request);
        }
    }
    return seen;
}

std::size_t SimulatedHidppDevice::requestCount(const SimFilter& filter) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->seenRequests(filter);
}

// Rechecks the condition each time changed() wakes the waiters; false means the bound passed
// first.
bool SimulatedHidppDevice::waitFor(const std::function<bool(const Counts&)>& condition,
                                   std::chrono::milliseconds bound) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed_cv.wait_for(lock, bound, [&] { return condition(m_state->counts); });
}

bool SimulatedHidppDevice::waitForRequests(std::size_t count, const SimFilter& filter,
                                           std::chrono::milliseconds bound) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed_cv.wait_for(lock, bound, [&] { return m_state->seenRequests(filter) >= count; });
}

// Idle means nothing queued and nothing being delivered; held answers and an armed DFU time-out do
// not count.
bool SimulatedHidppDevice::waitUntilIdle(std::chrono::milliseconds bound) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed_cv.wait_for(lock, bound,
                                        [&] { return m_state->queue.empty() && !m_state->delivering; });
}

// The index is looked up now and captured, so a later change to the table does not move the
// filter. A negative function matches any function of the feature.
SimFilter SimulatedHidppDevice::featureCall(std::uint16_t feature_id, int function) const {
    const auto index = featureIndex(feature_id);
    if (!index) {
        throw std::invalid_argument("the simulated device has no such feature");
    }
    return [index = *index, function](const Report& request) {
        return request.size() >= simulated_hidpp_device_detail::kHeaderSize && request[2] == index &&
               (function < 0 || request[3] >> 4 == function);
    };
}

// Matches HID++ 1.0 requests by sub-id and register byte only, whatever their device index.
SimFilter SimulatedHidppDevice::registerAccess(std::uint8_t sub_id, std::uint8_t reg) {
    return [sub_id, reg](const Report& request) {
        return request.size() >= simulated_hidpp_device_detail::kHeaderSize && request[2] == sub_id &&
               request[3] == reg;
    };
}

// --- the audio chip ---------------------------------------------------------------------------

bool SimulatedHidppDevice::setFeatureReport(const Report& report) {
    return config().personality == SimPersonality::AudioChip && m_audioChip.set(report);
}

std::optional<Report> SimulatedHidppDevice::getFeatureReport() {
    if (config().personality != SimPersonality::AudioChip) {
        return std::nullopt;
    }
    return m_audioChip.get();
}

// Records the link state in the chip, then sends a two-byte event report through the normal input
// path, which drops it while the link is down or the device closed.
void SimulatedHidppDevice::sendChipEvent(bool linked) {
    m_audioChip.setLinked(linked);
    sendInput({SimulatedAudioChip::kEventReportId, static_cast<std::uint8_t>(linked ? 1 : 0)});
}

} // namespace testsupport

namespace testsupport {

// --- firmware update -----------------------------------------------------------------------------

void SimulatedHidppDevice::enableDfu(SimDfuSettings settings) {
    {
        // Appends the control feature when its id is nonzero. A device without firmware gets a
        // one-entity application firmware and its FirmwareInfo feature. The bootloader side copies
        // that firmware, lists a bootloader entity if none exists and marks only that entity
        // active; its table holds Root, FeatureSet, FirmwareInfo and the DFU feature.
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        s.dfu.emplace(settings);
        if (settings.control_id != 0) {
            s.features.push_back({settings.control_id, 0, 0});
        }
        if (!s.firmware) {
            SimFirmware application;
            application.entities.push_back({0, "MPM", 0x0100, 0, true});
            s.firmware = std::move(application);
            s.features.push_back({simulated_hidpp_device_detail::kFirmwareInfoId, 1, 0});
        }
        // The bootloader reports the same entities with itself active.
        SimFirmware bootloader = *s.firmware;
        const bool listed = std::any_of(bootloader.entities.begin(), bootloader.entities.end(),
                                        [](const SimFirmwareEntity& e) {
                                            return e.type == simulated_hidpp_device_detail::kBootloaderEntity;
                                        });
        if (!listed) {
            bootloader.entities.push_back(
                {simulated_hidpp_device_detail::kBootloaderEntity, "BOT", 0x0100, 0, false});
        }
        for (auto& entity : bootloader.entities) {
            entity.active = entity.type == simulated_hidpp_device_detail::kBootloaderEntity;
        }
        s.other_firmware = std::move(bootloader);
        s.other_features = {{simulated_hidpp_device_detail::kRootId, 0, 0},
                            {simulated_hidpp_device_detail::kFeatureSetId, 0, 0},
                            {simulated_hidpp_device_detail::kFirmwareInfoId, 1, 0},
                            {SimulatedDfu::kDfuId, 0, 0}};
    }
    // The time-out thread starts once, outside the lock, and later enableDfu calls reuse it.
    if (!m_dfuTimeout.joinable()) {
        m_dfuTimeout = std::thread(dfuTimeoutLoop, m_state);
    }
}

// Sleeps until a deadline is armed, then waits on the device clock. A true result means stop or a
// changed or cleared deadline ended the wait early, so it starts over. When the deadline passes it
// is cleared, and if a switch is still pending the DFU is told and a time-out notification goes
// out at the control feature's index.
void SimulatedHidppDevice::dfuTimeoutLoop(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->dfu_cv.wait(lock, [&] { return state->stop || state->dfu_deadline.has_value(); });
        if (state->stop) {
            return;
        }
        const auto deadline = *state->dfu_deadline;
        const bool ended = devio::device_clock()->wait_until(
            lock, state->dfu_cv, deadline, [&] { return state->stop || state->dfu_deadline != deadline; },
            "dfu-control time-out");
        if (ended) {
            continue;
        }
        state->dfu_deadline.reset();
        if (!state->dfu->pendingSwitch()) {
            continue;
        }
        state->dfu->timeoutPassed();
        state->enqueueReport(state->notification(state->dfu->settings().control_id,
                                                 simulated_hidpp_device_detail::kDfuControlTimeoutEvent, {}));
    }
}

// Without enableDfu there is no DFU, and both setters do nothing.
void SimulatedHidppDevice::setDfuSettings(SimDfuSettings settings) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->dfu) {
        m_state->dfu->setSettings(settings);
    }
}

void SimulatedHidppDevice::setDfuStep(std::uint32_t packet, SimDfuStep step) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->dfu) {
        m_state->dfu->setStep(packet, step);
    }
}

void SimulatedHidppDevice::setRestartHook(std::function<void(bool into_bootloader)> hook) {
    std::lock_guard lock(m_state->mutex);
    m_state->restart_hook = std::make_shared<const std::function<void(bool)>>(std::move(hook));
}

void SimulatedHidppDevice::setUnplugHook(std::function<void()> hook) {
    std::lock_guard lock(m_state->mutex);
    m_state->unplug_hook = std::make_shared<const std::function<void()>>(std::move(hook));
}

// Clears any armed time-out and wakes its thread before the power cycle, so the old deadline
// cannot fire afterwards. Only a power cycle that leads into the bootloader restarts the device.
void SimulatedHidppDevice::powerCycle() {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->dfu) {
        return;
    }
    m_state->dfu_deadline.reset();
    m_state->dfu_cv.notify_all();
    if (m_state->dfu->powerCycle() == SimulatedDfu::Restart::IntoBootloader) {
        m_state->restart(true);
    }
}

bool SimulatedHidppDevice::inBootloader() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->in_bootloader;
}

// Empty when DFU was never enabled or when no image exists for the entity.
std::vector<std::uint8_t> SimulatedHidppDevice::dfuImage() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->dfu ? m_state->dfu->image() : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> SimulatedHidppDevice::dfuImage(std::uint8_t entity) const {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->dfu) {
        return {};
    }
    const auto& images = m_state->dfu->images();
    const auto found = images.find(entity);
    return found == images.end() ? std::vector<std::uint8_t>{} : found->second;
}

void SimulatedHidppDevice::setLatency(std::chrono::microseconds latency) {
    std::lock_guard lock(m_state->mutex);
    m_state->latency = latency;
}

// Returns the totals so far and starts a fresh account, so each call measures only the deliveries
// since the previous one.
SimLatencyAccount SimulatedHidppDevice::takeLatencyAccount() {
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->latency_account, {});
}

} // namespace testsupport
