#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/SimulatedAudioChip.h"
#include "support/SimulatedBootloader.h"
#include "support/SimulatedCoreFeatures.h"
#include "support/SimulatedDfu.h"

namespace testsupport {

// One HID++ report as it goes over the wire: byte 0 report id, byte 1 device index, byte 2 feature
// index or sub-id, byte 3 function << 4 | software id (or register), then parameters.
using Report = std::vector<std::uint8_t>;

// What the device speaks above the link.
enum class SimPersonality {
    FeatureBased, // HID++ 2.0 or Verrin++, chosen by the feature protocol setting
    Hidpp10,      // registers only; every feature request gets the 0x8F invalid sub-id error
    AudioChip,    // FeatureBased, plus an audio chip behind 0xF0 feature reports sending 0x64 events
    Bootloader,   // a receiver's HID bootloader: 32-byte commands answered by its SimulatedBootloader;
                  // a commit, a finish or the leave command makes it leave (onLeave)
};

// How one written report fared. The hardware-device face turns these into the library's error codes.
enum class SimWriteResult {
    Written,
    SpuriousWriteError, // a soft failure the engine retries
    WriteError,         // a hard failure
    NotConnected,       // the link is down
    NotOpen,            // written without an open handle
    ThrowsStd,          // the transport throws a standard exception instead of reporting
    ThrowsForeign,      // the transport throws something that is no exception class
};

// Changes of the link, delivered from the read thread in order with the input reports.
enum class SimLinkEvent { FastDisconnect, Disconnected, Connected };

// The answer a test's function handler gives to one request.
struct SimReply {
    enum class Kind { Payload, Error, Silence };
    Kind kind = Kind::Payload;
    std::vector<std::uint8_t> payload; // the parameter bytes after the four header bytes
    std::uint8_t error_code = 0;

    static SimReply ok(std::vector<std::uint8_t> payload = {}) {
        return {Kind::Payload, std::move(payload), 0};
    }
    static SimReply fail(std::uint8_t code) { return {Kind::Error, {}, code}; }
    static SimReply silence() { return {Kind::Silence, {}, 0}; }
};

// The size of the device's very long (0x12) reports, both ways. Requests longer than a long report
// go out in one, padded with zeros; answers with more than 16 parameter bytes come back in one.
inline constexpr std::size_t kVeryLongReportSize = 64;

// The reports a simulator's latency setting held back: their delays as set (the device's own time),
// and how much later than that its read thread handed them on (the simulator's own lateness, which
// is no part of the device's time).
struct SimLatencyAccount {
    std::size_t delayed = 0;
    std::chrono::nanoseconds nominal{0};
    std::chrono::nanoseconds late{0};   // summed over the delayed reports
    std::chrono::nanoseconds latest{0}; // the latest one delivery was
};

// Called on the writer's thread with the whole request; no lock of the simulator is held.
using SimHandler = std::function<SimReply(const Report& request)>;

// Chooses the requests a fault applies to, or the requests to count. Runs under the simulator's
// lock, so it must not call back into the simulator.
using SimFilter = std::function<bool(const Report& request)>;

// Something that goes wrong with one request.
struct SimFault {
    enum class Kind {
        Silence,            // the request is taken and never answered
        Hold,               // the answer waits until the test releases it
        OtherSwid,          // the answer carries another software id
        ErrorReport,        // the answer is an error report with the given code
        Busy,               // the personality's busy error report
        Corrupt,            // the answer's bytes after the device index are garbage (0xEE)
        SpuriousWriteError, // the write fails softly
        WriteError,         // the write fails hard
        Disconnect,         // the request goes out, then the link drops (fast disconnect first)
        ThrowStd,           // the transport's write throws a standard exception
        ThrowForeign,       // the transport's write throws an int
        // The write fails softly, yet the device took the request: its answer waits until the
        // test releases it.
        SpuriousWriteErrorTaken,
    };
    Kind kind = Kind::Silence;
    std::uint8_t value = 0; // software id or error code

    static SimFault silence() { return {Kind::Silence}; }
    static SimFault hold() { return {Kind::Hold}; }
    static SimFault otherSwid(std::uint8_t swid) { return {Kind::OtherSwid, swid}; }
    static SimFault errorReport(std::uint8_t code) { return {Kind::ErrorReport, code}; }
    static SimFault busy() { return {Kind::Busy}; }
    static SimFault corrupt() { return {Kind::Corrupt}; }
    static SimFault spuriousWriteError() { return {Kind::SpuriousWriteError}; }
    static SimFault spuriousWriteErrorTaken() { return {Kind::SpuriousWriteErrorTaken}; }
    static SimFault writeError() { return {Kind::WriteError}; }
    static SimFault disconnect() { return {Kind::Disconnect}; }
    static SimFault throwStd() { return {Kind::ThrowStd}; }
    static SimFault throwForeign() { return {Kind::ThrowForeign}; }
};

// One firmware entity the device reports through feature 0x0003.
struct SimFirmwareEntity {
    std::uint8_t type = 0; // 0 main application, 1 bootloader
    std::string prefix = "MPM";
    std::uint16_t version = 0; // BCD as the device sends it
    std::uint16_t build = 0;
    bool active = false;
};

// What feature 0x0003 answers: the entities (function 1) and the identity of function 0.
struct SimFirmware {
    std::vector<SimFirmwareEntity> entities;
    std::uint32_t unit_id = 0;
    std::uint16_t transport = 0;
    std::uint16_t model_pids[3] = {0, 0, 0};
    std::uint8_t extended_model_id = 0;
    std::string serial; // function 2: twelve bytes, zero-filled
};

// The Verrin++ frame a device of that kind speaks on its wire, one packet per message: report id,
// prefix, optional length byte, control byte, body.
struct SimVerrinFrame {
    std::vector<std::uint8_t> prefix;
    bool with_length = false;
};

// What feature 0x1000 answers: the level status (function 0, and every announcement) and the
// capability (function 1).
struct SimBattery {
    std::uint8_t level = 100;
    std::uint8_t next_level = 50;
    std::uint8_t status = 0;
    std::uint8_t levels = 4;
    std::uint8_t flags = 0;
    std::uint16_t nominal_life = 300;
    std::uint8_t critical_level = 5;
};

struct SimConfig {
    SimPersonality personality = SimPersonality::FeatureBased;
    int feature_protocol = 2; // 2 HID++ 2.0, 3 Verrin++
    int bus_type = 0;         // 0 USB, 1 behind a receiver
    int bus_port = 0;
    std::uint8_t device_index = 0xFF; // requests to other indices go unanswered
    int pid = 0xC0DE;
    std::string path = "sim://hidpp/0";
    std::string name = "Simulated HID++ device";
    std::uint8_t protocol_number = 4; // Root function 1, reply byte 0
    std::uint8_t target_sw = 0;       // Root function 1, reply byte 1
    // A link that carries reports of any length exactly as written, like one a Verrin++ framing
    // drives, instead of fitting them into the HID report sizes.
    bool any_report_size = false;
    // Set: the hardware-device face unwraps written frames into HID++ requests and wraps answers.
    std::optional<SimVerrinFrame> verrin_frame;
    // The piece queries of a device whose platform reports each collection on its own; the defaults
    // make it one whole piece. An empty ancestor is the path.
    std::string common_ancestor;
    int this_piece = 2;
    int expected_piece_mask = 2;
    int piece_max_write_size = 20;
};

// A HID++ device in memory: it answers Root and FeatureSet from its feature table, the functions a
// test installs, and HID++ 1.0 registers; it can be made to fail in the ways real devices and links
// do. Answers reach the listener from the simulator's own read thread, like input reports from a
// real device. Everything is deterministic: a held answer waits for the test, never for a clock.
//
// The device answers only requests addressed to its device index and copies that index into its
// answers, so a simulated receiver can route requests to several of these by byte 1.
class SimulatedHidppDevice {
public:
    struct Listener {
        std::function<void(const Report&)> report;
        std::function<void(SimLinkEvent)> link;
    };

    struct Counts {
        std::size_t writes = 0; // every write attempt, failed ones included
        std::size_t opens = 0;  // a closed handle opened; the engine calls open() before every write
        std::size_t closes = 0; // close() calls
        std::size_t hardware_resets = 0;
        std::size_t verifications = 0; // verifyConnection calls
        std::size_t delivered = 0;     // reports handed to the listener
        std::size_t held = 0;          // answers waiting for releaseHeld
        std::size_t dropped = 0;       // reports lost because the link was down or the handle closed
        std::size_t restarts = 0;      // firmware restarts, into the bootloader or back
    };

    static constexpr std::chrono::milliseconds kWaitBound{10000};
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    explicit SimulatedHidppDevice(SimConfig config = {});
    ~SimulatedHidppDevice();
    SimulatedHidppDevice(const SimulatedHidppDevice&) = delete;
    SimulatedHidppDevice& operator=(const SimulatedHidppDevice&) = delete;

    void setListener(Listener listener);

    // Settings.
    SimConfig config() const;
    void setFeatureProtocol(int protocol);
    void setBusType(int bus_type);
    // What the link reports from now on, as if the device had been enumerated anew.
    void setIdentity(int pid, std::string path, int bus_port);

    // What the device knows. Root (0x0000) sits at index 0 and FeatureSet (0x0001) at index 1.
    std::uint8_t addFeature(std::uint16_t feature_id, std::uint8_t version = 0, std::uint8_t flags = 0);
    std::optional<std::uint8_t> featureIndex(std::uint16_t feature_id) const;
    // Built-in answers besides Root and FeatureSet, once the feature is added: 0x0020 reads and
    // writes a stored configuration cookie (functions 0 and 1), 0x2121 reads and writes a stored
    // wheel mode (functions 1 and 2). 0x1D4B has no functions; its notifications come by sendInput.
    std::uint16_t cookie() const;
    void setCookie(std::uint16_t cookie);
    std::vector<std::uint8_t> wheelMode() const;
    // 0x1000 answers from this battery once the feature is added; setting it announces the new level
    // status (event 0) when the feature is listed.
    void setBattery(SimBattery battery);
    // The answers of 0x0005, 0x0007, 0x0008, 0x0021 and 0x0009 once listed. A hub's accessories that
    // are on answer at their own device index, from the hub's feature table.
    SimulatedCoreFeatures& coreFeatures();
    // A handler replaces the built-in answer of that function, Root and FeatureSet included.
    void onFeature(std::uint16_t feature_id, std::uint8_t function, SimHandler handler);
    void onRegister(std::uint8_t sub_id, std::uint8_t reg, SimHandler handler);
    // Requests to another device index go to `route` (on the writer's thread, without the lock)
    // instead of going unanswered, as a receiver passes them to its paired devices. Faults and
    // handlers of this device do not apply to them.
    void routeOtherIndices(std::function<void(const Report&)> route);
    // Puts feature 0x0003 into the table at `feature_version` (the first call only) and answers it
    // from `firmware`. A later call swaps the firmware in place, as an update does.
    std::uint8_t setFirmware(SimFirmware firmware, std::uint8_t feature_version = 1);
    // What feature 0x0003 answers now: the running firmware's, updated versions included.
    SimFirmware firmware() const;
    void setShortRegister(std::uint8_t reg, std::vector<std::uint8_t> value);
    void setLongRegister(std::uint8_t reg, std::vector<std::uint8_t> value);

    // Faults. Counted faults come before standing ones; the oldest matching rule wins; one fault
    // per request. An empty filter matches every request.
    void injectNext(SimFault fault, std::size_t count = 1, SimFilter filter = {});
    void injectFromNowOn(SimFault fault, SimFilter filter = {});
    void clearFaults();
    // Hands held answers to the read thread, oldest first; returns how many were released.
    std::size_t releaseHeld(std::size_t count = kAll);

    // The link and the handle.
    bool connected() const;
    void disconnect(bool fast = true);
    // Unannounced, the link comes back without a Connected event, as when the platform missed it.
    void reconnect(bool announce = true);
    bool open();
    void close();
    bool isOpen() const;
    void setOpenFails(bool fails);
    // The next open() throws a standard exception, as a faulty transport might.
    void throwOnNextOpen();
    // Follows the link unless a test fixed the answer.
    bool verifyConnection();
    void setVerifyConnectionAnswer(std::optional<bool> answer);
    bool hardwareReset();
    void setHardwareResetResult(bool performed);

    // Bootloader personality: the bootloader that answers its commands (a direct-write one with the
    // catalogue's window unless set), shared with the test so that its flash outlives the device.
    void setBootloader(std::shared_ptr<SimulatedBootloader> bootloader);
    std::shared_ptr<SimulatedBootloader> bootloader() const;
    // Bootloader personality: called on the writer's thread, without the simulator's lock, once the
    // answer to a commit, a finish or the leave command is on its way. It must not write to the device.
    void onLeave(std::function<void()> leave);
    // Bootloader personality: called on the writer's thread, without the simulator's lock, when a
    // command goes unanswered for now (silent or late) and the bootloader stays: where a test lets the
    // writer's coming wait for the answer run out.
    void onUnanswered(std::function<void()> unanswered);
    // Bootloader personality: called on the writer's thread, without the simulator's lock, for a slow
    // command, with how long after the command its answer comes and what lets the answer go; the
    // answer is held until then (for ever without the hook): where a test has the writer's coming
    // wait for the answer see that time pass before the answer arrives.
    void onSlowAnswer(std::function<void(std::chrono::milliseconds, std::function<void()>)> slow);

    // The wire.
    SimWriteResult write(const Report& request);
    // A report the device sends by itself (notification, another program's traffic).
    void sendInput(Report report);
    // A request that went to another party on the same wire (the receiver's own registers): it
    // joins the wire-order log of requests() unanswered and uncounted.
    void noteRequest(Report request);

    // Observation. A written request (and its count in `writes`) shows once the device is done with
    // it: its answer queued or held, or none coming. Until then it only keeps its place in wire order.
    Counts counts() const;
    std::vector<Report> requests() const;
    std::size_t requestCount(const SimFilter& filter = {}) const;
    bool waitFor(const std::function<bool(const Counts&)>& condition,
                 std::chrono::milliseconds bound = kWaitBound) const;
    bool waitForRequests(std::size_t count, const SimFilter& filter = {},
                         std::chrono::milliseconds bound = kWaitBound) const;
    // Until every queued report and link event has been handed to the listener.
    bool waitUntilIdle(std::chrono::milliseconds bound = kWaitBound) const;

    // Filters for requests to one feature of the table (function -1: any function) or one register.
    SimFilter featureCall(std::uint16_t feature_id, int function = -1) const;
    static SimFilter registerAccess(std::uint8_t sub_id, std::uint8_t reg);

    // --- the audio chip (AudioChip personality) ---
    // Feature reports reach the chip; a device of another personality has no feature channel, so
    // its transfers fail.
    bool setFeatureReport(const Report& report);
    std::optional<Report> getFeatureReport();
    SimulatedAudioChip& audioChip() { return m_audioChip; }
    // The chip's link changes and it says so with a 0x64 event.
    void sendChipEvent(bool linked);

    // --- firmware update ---
    // Gives the device an update side: its application lists the DFU-control feature of
    // `settings.control_id` (none for 0), whose switch restarts the device into a bootloader listing
    // Root, FeatureSet, 0x0003 and 0x00D0 and showing the application's identity (product id, unit
    // id); the bootloader's restart after a soft-device image (header byte 0 is 5) brings the
    // bootloader back, after any other image the application with the updated version. A restart
    // drops the link and brings it back, as a device that leaves and returns does. Call once, after
    // the application's own features and firmware.
    void enableDfu(SimDfuSettings settings = {});
    void setDfuSettings(SimDfuSettings settings);
    // The answer to one data packet by its wire number, instead of the plain continue.
    void setDfuStep(std::uint32_t packet, SimDfuStep step);
    // Runs on the read thread after each restart's link events, without the simulator's lock:
    // where a test moves the device on its bus (a USB device leaves and arrives anew).
    void setRestartHook(std::function<void(bool into_bootloader)> hook);
    // Runs on the read thread, without the simulator's lock, once the device was pulled out (a
    // packet step SimDfuStep::unplugged, a bootloader command's fault Unplugged): where a test takes
    // its node off the bus.
    void setUnplugHook(std::function<void()> hook);
    // A switch that waits for the user's power cycle takes effect.
    void powerCycle();
    bool inBootloader() const;
    // Every image byte the bootloader took for its last image, kept over its restart.
    std::vector<std::uint8_t> dfuImage() const;
    // The last image written for the entity its header names (the soft device's and the main
    // application's are kept side by side).
    std::vector<std::uint8_t> dfuImage(std::uint8_t entity) const;
    // Each answer and notification reaches the listener `latency` after its cause, measured on the
    // steady clock; reports keep their order, and no answer waits for another one's time.
    void setLatency(std::chrono::microseconds latency);
    // What the latency has held back since the last call (or since the start); starts a new account.
    SimLatencyAccount takeLatencyAccount();

private:
    struct State;
    SimulatedAudioChip m_audioChip;
    static void readLoop(std::shared_ptr<State> state);
    static void deliverUntilStopped(std::shared_ptr<State> state);
    // Sends 0x00C3's time-out notification when a switch waiting for a power cycle outlives it.
    static void dfuTimeoutLoop(std::shared_ptr<State> state);
    // Shared with the read thread, so that the device may be destroyed from its own listener.
    std::shared_ptr<State> m_state;
    std::thread m_reader;
    std::thread m_dfuTimeout; // runs once the update side is enabled
};

} // namespace testsupport
