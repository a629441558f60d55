// The end-to-end rows: the whole program on the simulated devices, one row per process (see
// tests/support/EndToEndMain.cpp).

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/legacy/IntelHex.h"
#include "app/update/EmbeddedFirmwareLayout.h"
#include "app/update/FirmwareCatalogue.h"
#include "app/update/MLEngine.h"
#include "support/EmbeddedCatalogue.h"
#include "support/EndToEndRow.h"

namespace {

using namespace testsupport;
using Bytes = std::vector<std::uint8_t>;

constexpr int kUpdatedPid = 0xFF60;  // a mouse's row without a soft device
constexpr int kUpToDatePid = 0xFF61; // the mouse row at 1.5.0
constexpr std::uint32_t kUnitId = 0x5EED0E2E;
// The packet the failing bootloader refuses, and the one on which the device is pulled out.
constexpr std::uint32_t kFailingPacket = 3;
constexpr std::uint32_t kUnpluggedPacket = 5;
// The receiver's bootloader never answers this write of the image.
constexpr std::size_t kUnansweredWrite = 3;
// The connection-failure page of a mouse on USB.
const QString kConnectionFailureHeader = QStringLiteral("Unable to communicate");
const QString kWakeUpTheMouse = QStringLiteral("Wake it up by moving the mouse");

ReceiverInfo receiverRow(int pid, unsigned bootloaderMinor) {
    for (const auto& row : completed_receiver_rows(g_productionReceivers)) {
        if (row.pid == static_cast<std::uint32_t>(pid) && row.bootloaderFw.minor == bootloaderMinor) {
            return row;
        }
    }
    return {};
}

std::uint16_t version(const FWInfo& fw) {
    return static_cast<std::uint16_t>(fw.major << 8 | fw.minor);
}

// The USB device one minor version behind its row.
EndToEndDevice olderDevice() {
    const DeviceInfo row = catalogueDeviceRow(kUpdatedPid);
    return {kUpdatedPid, static_cast<std::uint16_t>(version(row.mainFw) - 1), 0x0001, kUnitId,
            embeddedFirmware(row.mainFwPath).size(), std::nullopt, std::nullopt};
}

// The older receiver's row for the bootloader its simulator reports.
ReceiverInfo olderReceiverRow() {
    return receiverRow(EndToEndWorld::kOlderReceiverPid, LegacyReceiverAnswers{}.bootloader_major);
}

void plugOlderReceiver(EndToEndWorld& world) {
    const ReceiverInfo row = olderReceiverRow();
    LegacyReceiverAnswers departing;
    departing.paired = EndToEndWorld::kPairedDevices;
    departing.major = static_cast<std::uint8_t>(row.fw.major);
    departing.minor = static_cast<std::uint8_t>(row.fw.minor - 1);
    LegacyReceiverAnswers returning = departing;
    returning.minor = static_cast<std::uint8_t>(row.fw.minor);
    returning.build = static_cast<std::uint16_t>(row.fw.build);
    world.plugOlderReceiver(departing, returning);
}

// The user starts the device's update, skips the device on its failure page, and declines it when
// the pass over skipped devices offers it again, in its bootloader as it was last seen.
std::vector<WizardStep> deviceSkippedAfterItsFailure() {
    return {{{AppStateWelcome}, "CONTINUE"},
            {{AppStateKeyboardUpdateReady}, "UPDATE"},
            // The device leaving for its bootloader passes by this page too.
            {{AppStateDeviceConnectionFailure}, "SKIP THIS DEVICE", false, AppStateUpdatingKeyboard},
            {{AppStateKeyboardUpdateReady, AppStateSkipDeviceUpdateConfirmation}, "DO NOT UPDATE", true},
            {{AppStateNoOtherDevicesToUpdate}, "CLOSE"}};
}

bool logged(const EndToEndRun& run, AppState state) {
    return std::find(run.states.begin(), run.states.end(), state) != run.states.end();
}

std::vector<AppState> pagesActedOn(const EndToEndRun& run) {
    std::vector<AppState> pages;
    for (const SeenPage& page : run.seen) {
        pages.push_back(page.state);
    }
    return pages;
}

// The device took the whole image of its row and came back running it.
void expectUpdatedDevice(const EndToEndRun& run, RowChecks& checks) {
    const DeviceInfo row = catalogueDeviceRow(kUpdatedPid);
    const auto sim = run.world.usbDevice();
    checks.expect(sim->dfuImage(firmware_image::kEntityMain) == embeddedFirmware(row.mainFwPath),
                  "the device holds exactly its row's image");
    const SimFirmware firmware = sim->firmware();
    checks.expect(!sim->inBootloader() && !firmware.entities.empty() &&
                      firmware.entities.front().version == version(row.mainFw) &&
                      firmware.entities.front().build == row.mainFw.build,
                  "the device runs its application at the row's version");
}

// The bootloader's flash holds each data record of the row's HEX image at its address.
void expectFlashedReceiver(const EndToEndRun& run, RowChecks& checks) {
    const Bytes hex = embeddedFirmware(olderReceiverRow().fwPath);
    std::vector<legacy::HexRecord> records;
    checks.expect(legacy::ParseIntelHex(hex.data(), hex.size(), records) && !records.empty(),
                  "the receiver's HEX image reads");
    bool whole = true;
    for (const auto& record : records) {
        whole = whole && run.world.receiverBootloader()->flash(static_cast<std::uint16_t>(record.address),
                                                               record.data.size()) == record.data;
    }
    checks.expect(whole, "the bootloader's flash holds exactly the HEX data");
    checks.expect(run.world.receiverReturned(), "the receiver came back from its bootloader");
}

void checkBothUpdated(const EndToEndRun& run, RowChecks& checks) {
    expectUpdatedDevice(run, checks);
    expectFlashedReceiver(run, checks);
    checks.expect(logged(run, AppStateUpdatingKeyboard) && logged(run, AppStateUpdatingReceiver),
                  "the log names the device's and the receiver's update pages");
    checks.expect(pagesActedOn(run) == std::vector<AppState>{AppStateWelcome, AppStateKeyboardUpdateReady,
                                                             AppStateCurrentDeviceUpdateSuccess,
                                                             AppStateReceiverUpdateReady,
                                                             AppStateDeviceUpdateSucceeded},
                  "the pages acted on");
    checks.expect(!run.power.names().empty(), "the system was kept awake during the updates");
}

void checkFailedDeviceSkipped(const EndToEndRun& run, RowChecks& checks) {
    const auto updating = std::find(run.states.begin(), run.states.end(), AppStateUpdatingKeyboard);
    checks.expect(updating != run.states.end() &&
                      std::find(updating, run.states.end(), AppStateDeviceConnectionFailure) != run.states.end(),
                  "the connection-failure page follows the update page");
    const auto failure = std::find_if(run.seen.begin(), run.seen.end(), [](const SeenPage& page) {
        return page.state == AppStateDeviceConnectionFailure;
    });
    checks.expect(failure != run.seen.end() && failure->header == kConnectionFailureHeader &&
                      failure->body.contains(kWakeUpTheMouse),
                  "the connection-failure page tells a mouse's texts");
    checks.expect(!run.seen.empty() && run.seen.back().state == AppStateNoOtherDevicesToUpdate,
                  "the run ends on the no-other-devices page");
    const auto sim = run.world.usbDevice();
    checks.expect(sim->dfuImage(firmware_image::kEntityMain) !=
                      embeddedFirmware(catalogueDeviceRow(kUpdatedPid).mainFwPath),
                  "the device's image stayed incomplete");
}

// The failure page follows the first update page of `updating`.
bool failedAfter(const EndToEndRun& run, AppState updating, AppState failure) {
    const auto started = std::find(run.states.begin(), run.states.end(), updating);
    return started != run.states.end() && std::find(started, run.states.end(), failure) != run.states.end();
}

void checkUnpluggedDeviceFailed(const EndToEndRun& run, RowChecks& checks) {
    checks.expect(failedAfter(run, AppStateUpdatingKeyboard, AppStateDeviceConnectionFailure),
                  "the connection-failure page follows the update page");
    checks.expect(!logged(run, AppStateCurrentDeviceUpdateSuccess) && !logged(run, AppStateDeviceUpdateSucceeded),
                  "no success is told");
    checks.expect(!run.seen.empty() && run.seen.back().state == AppStateNoOtherDevicesToUpdate,
                  "the run ends on the no-other-devices page");
    const auto sim = run.world.usbDevice();
    checks.expect(sim->inBootloader() && sim->dfuImage(firmware_image::kEntityMain).size() ==
                                             (kUnpluggedPacket + 1) * firmware_image::kHeaderSize,
                  "the device was left in its bootloader holding the image up to the packet it left on");
}

// The first update fails and leaves the receiver in its bootloader; the second writes it whole.
void checkReceiverUpdatedOnTheRetry(const EndToEndRun& run, RowChecks& checks) {
    checks.expect(failedAfter(run, AppStateUpdatingReceiver, AppStateReceiverConnectionFailure),
                  "the receiver's failure page follows its update page");
    const auto failure = std::find(run.states.begin(), run.states.end(), AppStateReceiverConnectionFailure);
    checks.expect(std::find(failure, run.states.end(), AppStateUpdatingReceiver) != run.states.end(),
                  "the receiver is updated again after its failure");
    expectFlashedReceiver(run, checks);
}

void checkUpToDateLeftAlone(const EndToEndRun& run, RowChecks& checks) {
    const auto sim = run.world.usbDevice();
    checks.expect(sim->requestCount(sim->featureCall(0x00C1)) == 0 && sim->counts().restarts == 0,
                  "no update command reached the device");
    checks.expect(run.power.names().empty(), "nothing kept the system awake");
    checks.expect(!logged(run, AppStateKeyboardUpdateReady), "no update was offered");
}

// A run given up before any update: nothing reached the device, nothing kept the system awake.
void checkNothingUpdated(const EndToEndRun& run, RowChecks& checks) {
    const auto sim = run.world.usbDevice();
    checks.expect(sim->requestCount(sim->featureCall(0x00C1)) == 0 && sim->counts().restarts == 0,
                  "no update command reached the device");
    checks.expect(run.power.names().empty(), "nothing kept the system awake");
    checks.expect(!logged(run, AppStateUpdatingKeyboard) && !logged(run, AppStateUpdatingReceiver),
                  "no update began");
}

// The process's older engine, held once its start has returned until the update core asks it to
// abort its first enumeration, which the update core does only once its shutdown has begun. The
// start runs on the update core's loop thread before that loop runs: what the engine queued on the
// loop as it started is still queued when the shutdown stops it.
class OlderEngineHeldAfterItsStart final : public IMLEngine {
public:
    // A whole program under the sanitizers on a busy machine takes seconds from a click to its close.
    static constexpr std::chrono::seconds kCloseBound{60};

    // In place of the process's engine until the world ends; tells the world's moment once held.
    static void install(EndToEndWorld& world) {
        IMLEngine::replace(std::make_shared<OlderEngineHeldAfterItsStart>(IMLEngine::current(), world.moment()));
        world.onEnd([] { IMLEngine::replace(nullptr); });
    }

    OlderEngineHeldAfterItsStart(std::shared_ptr<IMLEngine> engine, ToldOnce& held)
        : m_engine(std::move(engine)), m_held(held) {}

    ML_STATUS Initialize(ML_EVENTCALLBACK callback, void* context) override {
        const ML_STATUS status = m_engine->Initialize(callback, context);
        m_held.tell();
        m_aborted.wait(kCloseBound);
        return status;
    }
    void Deinitialize() override { m_engine->Deinitialize(); }
    ML_STATUS AbortEnumeration(int abort) override {
        if (abort != 0) {
            m_aborted.tell();
        }
        return m_engine->AbortEnumeration(abort);
    }
    ML_STATUS GetDeviceInfo(ML_HANDLE handle, ML_DEVICEINFO* info) override {
        return m_engine->GetDeviceInfo(handle, info);
    }
    ML_STATUS ForceDFU(ML_HANDLE handle, int silent, int forceOldest, const char* firmwarePath, int forceCrash,
                       const char* signaturePath) override {
        return m_engine->ForceDFU(handle, silent, forceOldest, firmwarePath, forceCrash, signaturePath);
    }
    ML_STATUS GetNativeHandle(ML_HANDLE handle, platform::iokit::IOHIDDeviceRef* device) override {
        return m_engine->GetNativeHandle(handle, device);
    }
    ML_STATUS GetNumPairedDevices(ML_HANDLE handle, std::uint16_t* count) override {
        return m_engine->GetNumPairedDevices(handle, count);
    }

private:
    const std::shared_ptr<IMLEngine> m_engine;
    ToldOnce& m_held;
    ToldOnce m_aborted;
};

} // namespace

namespace testsupport {

const std::vector<EndToEndRow>& endToEndRows() {
    static const std::vector<EndToEndRow> rows = {
        {"device_and_receiver_updated",
         [](EndToEndWorld& world) {
             world.plugUsbDevice(olderDevice());
             plugOlderReceiver(world);
         },
         {{{AppStateWelcome}, "CONTINUE"},
          {{AppStateKeyboardUpdateReady}, "UPDATE"},
          {{AppStateCurrentDeviceUpdateSuccess}, "NEXT"},
          {{AppStateReceiverUpdateReady}, "UPDATE"},
          {{AppStateDeviceUpdateSucceeded}, "CLOSE"}},
         checkBothUpdated},
        {"failing_device_skipped",
         [](EndToEndWorld& world) {
             EndToEndDevice device = olderDevice();
             device.failingPacket = kFailingPacket;
             world.plugUsbDevice(device);
         },
         deviceSkippedAfterItsFailure(),
         checkFailedDeviceSkipped},
        {"device_unplugged_mid_update",
         [](EndToEndWorld& world) {
             EndToEndDevice device = olderDevice();
             device.unpluggedAtPacket = kUnpluggedPacket;
             world.plugUsbDevice(device);
         },
         deviceSkippedAfterItsFailure(),
         checkUnpluggedDeviceFailed},
        {"receiver_update_failed_then_retried",
         [](EndToEndWorld& world) {
             plugOlderReceiver(world);
             // A write of the image goes unanswered, and so does the command to leave: the receiver's
             // bootloader stays for the next update.
             using Kind = SimBootloaderFault::Kind;
             world.receiverBootloader()->addFault(SimBootloaderFault::on(Kind::Silent, legacy::kBootloaderWrite,
                                                                         kUnansweredWrite));
             world.receiverBootloader()->addFault(SimBootloaderFault::on(Kind::Silent, legacy::kBootloaderLeave));
         },
         {{{AppStateWelcome}, "CONTINUE"},
          {{AppStateReceiverUpdateReady}, "UPDATE"},
          {{AppStateReceiverConnectionFailure}, "SKIP THIS DEVICE"},
          // The receiver waits in its bootloader and is offered again; the second update goes through.
          {{AppStateReceiverUpdateReady}, "UPDATE", false, AppStateReceiverConnectionFailure},
          // A run in which the user skipped an update ends on this page.
          {{AppStateNoOtherDevicesToUpdate}, "CLOSE"}},
         checkReceiverUpdatedOnTheRetry},
        {"newer_device_left_alone",
         [](EndToEndWorld& world) {
             world.plugUsbDevice({kUpToDatePid, 0x0200, 0x0000, kUnitId,
                                  embeddedFirmware(catalogueDeviceRow(kUpToDatePid).mainFwPath).size(), std::nullopt,
                                  std::nullopt});
         },
         {{{AppStateWelcome}, "CONTINUE"}, {{AppStateDevicesUpToDate}, "CLOSE"}},
         checkUpToDateLeftAlone},
        // The window closed by its frame's close button on the first page, while the device library
        // it started there still brings its buses up and lists the devices.
        {"closed_on_welcome", [](EndToEndWorld& world) { world.plugUsbDevice(olderDevice()); },
         {{{AppStateWelcome}, kCloseTheWindow}},
         checkNothingUpdated},
        // The device-settings application's first page offers EXIT.
        {"exit_on_welcome", [](EndToEndWorld& world) { world.plugUsbDevice(olderDevice()); },
         {{{AppStateWelcome}, "EXIT"}},
         checkNothingUpdated,
         {"--host", "panora"}},
        // Closed while the devices are being detected: the update core's loop starts, the older engine
        // enumerates the receiver, and the device is being described.
        {"closed_while_detecting",
         [](EndToEndWorld& world) {
             world.plugUsbDevice(olderDevice());
             plugOlderReceiver(world);
         },
         {{{AppStateWelcome}, "CONTINUE"},
          {{AppStateDetectingDevices, AppStateKeyboardUpdateReady}, kCloseTheWindow}},
         checkNothingUpdated},
        // The same close, at the moment the update core's loop has not yet taken what the older engine
        // queued there as it started (its HID manager's matching callbacks, each holding its device).
        {"closed_with_the_older_engines_matches_queued",
         [](EndToEndWorld& world) {
             world.plugUsbDevice(olderDevice());
             plugOlderReceiver(world);
             OlderEngineHeldAfterItsStart::install(world);
         },
         {{{AppStateWelcome}, "CONTINUE"},
          {{AppStateDetectingDevices},
           kCloseTheWindow,
           false,
           std::nullopt,
           [](const EndToEndWorld& world) { world.moment().wait(OlderEngineHeldAfterItsStart::kCloseBound); }}},
         [](const EndToEndRun& run, RowChecks& checks) {
             checks.expect(run.world.moment().wait(std::chrono::milliseconds(0)),
                           "the close came while the older engine was held after its start");
             checkNothingUpdated(run, checks);
         }},
    };
    return rows;
}

} // namespace testsupport
