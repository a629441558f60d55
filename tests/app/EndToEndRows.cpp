// The end-to-end rows: the whole program on the simulated devices, one row per process (see
// tests/support/EndToEndMain.cpp).

#include <algorithm>
#include <string>
#include <vector>

#include "app/legacy/IntelHex.h"
#include "app/update/EmbeddedFirmwareLayout.h"
#include "app/update/FirmwareCatalogue.h"
#include "support/EmbeddedCatalogue.h"
#include "support/EndToEndRow.h"

namespace {

using namespace testsupport;
using Bytes = std::vector<std::uint8_t>;

constexpr int kUpdatedPid = 0xFF60;  // a mouse's row without a soft device
constexpr int kUpToDatePid = 0xFF61; // the mouse row at 1.5.0
constexpr std::uint32_t kUnitId = 0x5EED0E2E;
// The packet the failing bootloader refuses.
constexpr std::uint32_t kFailingPacket = 3;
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
            embeddedFirmware(row.mainFwPath).size(), std::nullopt};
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

void checkUpToDateLeftAlone(const EndToEndRun& run, RowChecks& checks) {
    const auto sim = run.world.usbDevice();
    checks.expect(sim->requestCount(sim->featureCall(0x00C1)) == 0 && sim->counts().restarts == 0,
                  "no update command reached the device");
    checks.expect(run.power.names().empty(), "nothing kept the system awake");
    checks.expect(!logged(run, AppStateKeyboardUpdateReady), "no update was offered");
}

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
         {{{AppStateWelcome}, "CONTINUE"},
          {{AppStateKeyboardUpdateReady}, "UPDATE"},
          // The device leaving for its bootloader passes by this page too.
          {{AppStateDeviceConnectionFailure}, "SKIP THIS DEVICE", false, AppStateUpdatingKeyboard},
          {{AppStateKeyboardUpdateReady, AppStateSkipDeviceUpdateConfirmation}, "DO NOT UPDATE", true},
          {{AppStateNoOtherDevicesToUpdate}, "CLOSE"}},
         checkFailedDeviceSkipped},
        {"newer_device_left_alone",
         [](EndToEndWorld& world) {
             world.plugUsbDevice({kUpToDatePid, 0x0200, 0x0000, kUnitId,
                                  embeddedFirmware(catalogueDeviceRow(kUpToDatePid).mainFwPath).size(), std::nullopt});
         },
         {{{AppStateWelcome}, "CONTINUE"}, {{AppStateDevicesUpToDate}, "CLOSE"}},
         checkUpToDateLeftAlone},
    };
    return rows;
}

} // namespace testsupport
