// The input path of devio::Device: classification of input reports, responses to the pending
// request, other programs' traffic and software-id clashes, and the traffic monitor.

#include <algorithm>
#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/Feature.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

using namespace device_internal;

namespace device_input_path_detail {

// The sub-ids that mark a HID++ 1.0 notification. onReadHandler tests them first, so such a report
// never reaches the pending-command match.
constexpr Byte kHidpp10Notifications[] = {0x40, 0x41, 0x49, 0x4B};
constexpr Byte kDeviceIndexDirect = 0x00;
// Offset in a padded report: a function-1 report on index 0 with a zero here is another program's
// protocol check answer.
constexpr std::size_t kProtocolCheckPingByte = 6;

// Walks the table linearly; any sub-id not in it returns false.
bool is_hidpp10_notification(Byte sub_id) {
    for (const Byte notification : kHidpp10Notifications) {
        if (notification == sub_id) {
            return true;
        }
    }
    return false;
}

// Callers pass reports already padded to kPaddedReportSize, so the header offset is read from a
// full-size buffer.
std::vector<Byte> payload_of(const std::vector<Byte>& report) {
    return {report.begin() + static_cast<std::ptrdiff_t>(hidpp::kHeaderSize), report.end()};
}

} // namespace device_input_path_detail

// Classification runs before the m_active check, so the receive time, the silent flag and the
// pending command's response are handled even while inactive; only forwarding to Report
// subscribers is gated.
void Device::onRead(std::vector<Byte> report, unsigned int a, unsigned int b) {
    const ReportType type = onReadHandler(report, 0);
    DEVIO_TRACE(kTag, kInfo, "onRead, bus=%d, known=%d, tracking=%d", static_cast<int>(m_bus_type),
                m_connection_known.load() ? 1 : 0, m_tracked_connected.load() ? 1 : 0);
    // On USB, a report that arrives while the tracked state says disconnected means that state may
    // be stale. The check is posted to the executor rather than done inline, and an executor_error
    // from posting is swallowed so the read still completes.
    if (m_bus_type == BusType::Usb && m_connection_known && !m_tracked_connected) {
        DEVIO_TRACE(kTag, kInfo, "report from disconnected device");
        try {
            m_executor.run_impl([this] { check_report_from_disconnected_device(); }, "").ignore();
        } catch (const executor_error&) {
        }
    }
    if (!m_active) {
        return;
    }
    // The report is moved into the callback, so it must not be read after this call.
    Producer<IIDevice::Report>::produce(
        [report = std::move(report), a, b, type](IIDevice::Report* target) {
            target->onReport(report, a, b, type);
        },
        "Device::Report::onReport");
}

// Both flags are read again here, on the executor, because they may have changed since onRead
// posted the job; only a live device that is tracked as disconnected gets the injected onConnect.
void Device::check_report_from_disconnected_device() {
    const bool tracked = m_tracked_connected;
    const bool live = m_hwdev->connected();
    DEVIO_TRACE(kTag, kInfo, "report from disconnected device, confirming on job queue, tracked=%d live=%d",
                tracked ? 1 : 0, live ? 1 : 0);
    if (!tracked && live) {
        DEVIO_TRACE(kTag, kInfo, "injecting onConnect due to incorrect connect state");
        onConnect(nullptr);
    }
}

// Checks run in this order: 1.0 notification by sub-id, 2.0 notification, response to the pending
// command, other device index, unexpected 1.0 response, and finally other programs' traffic. For
// example, a direct report with swid 0 whose index names no feature falls through to the command
// match.
IIDevice::ReportType Device::onReadHandler(std::vector<Byte> report, unsigned int /*value*/) {
    {
        std::lock_guard lock(m_last_report_mutex);
        // Every input report, notifications included, stamps the receive time, because the stamp
        // comes before any classification.
        m_last_report_time = m_clock->now();
    }
    m_silent = false;
    // Padding lets the fixed offsets below be read on short reports; bytes past the real end read
    // as zero.
    report = padded_report(std::move(report));
    const Byte index = report[hidpp::kSubIdByte];
    const Byte function_byte = report[hidpp::kFunctionByte];
    if (device_input_path_detail::is_hidpp10_notification(index)) {
        DEVIO_TRACE(kTag, kVerbose, "Report is a Hid++ 1.0 notification");
        return ReportType::Notification;
    }
    const Byte device_index = report[hidpp::kDeviceIndexByte];
    const bool direct = device_index == hidpp::kDeviceIndexSelf ||
                        device_index == device_input_path_detail::kDeviceIndexDirect;
    const bool feature_based = is_feature_based(m_feature_protocol);
    // A zero software id in the low nibble marks an unsolicited report. It only counts as a 2.0
    // notification when its index names a known feature.
    if (direct && feature_based && (function_byte & hidpp::kSwidMask) == 0) {
        if (auto feature = feature_at_index(index)) {
            DEVIO_TRACE(kTag, kVerbose, "Report is a HID++ 2.0 notification");
            if (m_active) {
                // The function number is the high nibble; e.g. a function byte of 0x35 gives
                // function 3, with swid 5 in the low nibble.
                feature->processFeatureReport(function_byte >> 4,
                                              device_input_path_detail::payload_of(report));
            }
            return ReportType::Notification;
        }
    }
    {
        std::unique_lock lock(m_command_mutex);
        if (m_command_in_progress && m_command_in_progress->matches_response(report)) {
            DEVIO_TRACE(kTag, kVerbose, "Report is a Hid++ command response");
            m_hwdev->setActualResponseTimeMs(m_hwdev->lastResponseTimeMs());
            m_command_in_progress->set_response(report);
            // Once the pending command is cleared under the lock, a second copy of the same
            // response can no longer match it and falls through to the later checks.
            m_command_in_progress.reset();
            // Woken once the lock is let go: woken under it, the write thread would only sleep again
            // on the lock, and be woken a second time when it is let go.
            lock.unlock();
            m_command_cv.notify_all();
            return ReportType::Response;
        }
        if (m_command_in_progress) {
            DEVIO_TRACE(kTag, kVerbose,
                        "Response does not match our pending command. Continuing decoding...");
            // This only records that the previous command's answer came late, and only with
            // OmbrixBrb set and the workaround not yet active; nothing here acts on the flag.
            if (m_bus_type == BusType::Ombrix && m_config && m_config->get(ConfigItem::OmbrixBrb) &&
                !m_brb_active && m_last_command && m_last_command->matches_response(report)) {
                m_late_response_seen = true;
                DEVIO_TRACE(
                    kTag, kVerbose,
                    "Response matches previous command, if pending command times out then brb workaround "
                    "will be activated");
            }
        } else {
            DEVIO_TRACE(kTag, kVerbose, "No command in progress");
        }
    }
    // Reports for another device index are returned only after the command check, so such a report
    // can still complete the pending command.
    if (!direct) {
        return ReportType::OtherIndex;
    }
    if (!feature_based) {
        DEVIO_TRACE(kTag, kVerbose, "Report is an unexpected HID++ 1.0 command response, ignoring");
        return ReportType::Unexpected;
    }
    // Reaching here means the report is direct, feature-based and not an answer to the pending
    // command: a notification from an unknown feature, or another software id's response.
    classify_other_program_traffic(report);
    return ReportType::Unexpected;
}

// Another program talks to the same device: note when it used which software id, and change ours
// when it answers with it.
void Device::classify_other_program_traffic(const std::vector<Byte>& report) {
    const Byte index = report[hidpp::kSubIdByte];
    const unsigned int function = report[hidpp::kFunctionByte] >> 4;
    const unsigned int other_swid = report[hidpp::kFunctionByte] & hidpp::kSwidMask;
    // Skipping here also leaves the protocol check's swid unstamped.
    if (index == 0 && function == 1 && report[device_input_path_detail::kProtocolCheckPingByte] == 0) {
        DEVIO_TRACE(kTag, kVerbose,
                    "Report is a protocol check response from other SW using swid 0x%x, ignoring",
                    other_swid);
        return;
    }
    DEVIO_TRACE(kTag, kVerbose, "Report is a feature response from other SW using swid 0x%x", other_swid);
    // A response with our swid that is not a late answer to our last command means another program
    // uses our swid. So a conflict and a ping are flagged rather than acted on here.
    if (other_swid == swid()) {
        bool late_answer = false;
        {
            std::lock_guard lock(m_command_mutex);
            late_answer = m_last_command && m_last_command->matches_response(report);
        }
        if (late_answer) {
            DEVIO_TRACE(
                kTag, kVerbose,
                "Report is an unexpected command response with our swid 0x%x, but it matches our last failed "
                "command so ignoring it",
                other_swid);
        } else {
            DEVIO_TRACE(
                kTag, kVerbose,
                "Report is an unexpected command response with our swid 0x%x, so we will switch our swid, "
                "will ping",
                other_swid);
            m_swid_conflict = true;
            m_need_ping = true;
        }
    }
    {
        std::lock_guard lock(m_swid_mutex);
        // The counter grows with each sighting, so a larger stamp is a more recent use of that
        // swid. The index is masked to a nibble, which stays within the kSwidCount slots.
        m_swid_stamps[other_swid] = ++m_swid_stamp_counter;
    }
    // With a known feature this returns early whether or not the Device is active; only delivery
    // to the feature is gated.
    if (auto feature = feature_at_index(index)) {
        if (m_active) {
            feature->processUnexpectedResponse(function, other_swid,
                                               device_input_path_detail::payload_of(report));
        }
        return;
    }
    // A zero swid means no program asked for this report, so it is traced as a notification.
    if (other_swid != 0) {
        DEVIO_TRACE(
            kTag, kVerbose,
            "Report is a response to an unknown feature index %02x from other SW using swid 0x%x, ignoring",
            index, other_swid);
    } else {
        DEVIO_TRACE(kTag, kVerbose, "Report is a notif from an unknown feature at index %02x, ignoring",
                    index);
    }
}

void Device::onWrite(std::vector<Byte> report, ErrorCode code, unsigned int value) {
    // sensitive_write_in_progress is thread-local, so this gives the right answer only on the
    // thread that made the write, where transports raise onWrite.
    auto shown = shown_bytes(report, sensitive_write_in_progress());
    Producer<IIDevice::WriteReport>::produce(
        [shown = std::move(shown), code, value](IIDevice::WriteReport* target) {
            target->onWriteReport(shown, code, value);
        },
        "Device::Report::onWriteReport");
}

// A report that answers a sensitive request may carry the secret back: only its header is shown.
std::vector<Byte> Device::monitor_copy_of_read(const std::vector<Byte>& report) {
    // The padded copy is used only for matching; the shown bytes come from the unpadded report, so
    // padding never reaches the monitor.
    const auto padded = padded_report(report);
    bool sensitive = false;
    {
        std::lock_guard lock(m_command_mutex);
        // Both the pending and the last command are checked, so a late answer to a sensitive
        // request that already gave up is still cut to its header.
        for (const auto* request : {&m_command_in_progress, &m_last_command}) {
            if (*request && (*request)->sensitive() && (*request)->matches_response(padded)) {
                sensitive = true;
            }
        }
        const auto& passed = m_passed_sensitive_header;
        // The stored header is compared with the report from its second byte on. A match consumes
        // it, so only the first matching report is cut this way.
        if (passed && report.size() >= hidpp::kHeaderSize &&
            std::equal(passed->begin(), passed->end(), report.begin() + 1)) {
            m_passed_sensitive_header.reset();
            sensitive = true;
        }
    }
    return shown_bytes(report, sensitive);
}

void Device::onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int value) {
    // While inactive, monitor copies are dropped before any masking work is done.
    if (!m_active) {
        return;
    }
    Producer<IIDevice::WriteReport>::produce(
        [shown = monitor_copy_of_read(report), code, value](IIDevice::WriteReport* target) {
            target->onReadReport(shown, code, value);
        },
        "Device::WriteReport::onReadReport");
}

void Device::on_subscribe(IIDevice::WriteReport* target) {
    DEVIO_TRACE(kTag, kInfo, "-api- %p pid=0x%x WriteReport, target=%p", static_cast<void*>(this), m_pid,
                static_cast<void*>(target));
    // A WriteReport subscriber makes this Device subscribe to its hardware device's Write events
    // on the immediate executor.
    Subscriber<IIHardwareDevice::Write>::subscribe(m_hwdev, m_immediate_executor);
}

void Device::on_subscribe(IIDevice::CommandMonitor* target) {
    DEVIO_TRACE(kTag, kInfo, "-api- %p pid=0x%x CommandMonitor, target=%p", static_cast<void*>(this), m_pid,
                static_cast<void*>(target));
    // CommandMonitor subscription only sets the flag; no hardware subscription is made.
    m_command_monitoring = true;
}

} // namespace devio
