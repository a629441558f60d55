/*
 * Builds HID++ 1.0 register requests for a receiver, sends them through the receiver's device and
 * turns the replies into plain results. Synchronous commands return false, 0 or an empty vector on
 * a null device, failed send or short reply. Asynchronous commands chain a continuation onto the
 * send's future, so a send failure surfaces from the result future's get(). The helpers in
 * hpp10_command_detail are shared by the pairing-register writes and the paired-device name reads.
 * A BLE Pro name can span several pages: the first page's reply is read, then the remaining pages
 * are requested together.
 */
#include "devio/Source/HPP10Command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "devio/Source/DeviceRequest.h"
#include "devio/Source/HPP10Wire.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/SyncWait.h"

namespace devio {

using namespace hpp10;

namespace hpp10_command_detail {

// Register numbers, passed to short_request right after the request kind.
constexpr Byte kConnectionState = 0x02;
constexpr Byte kConfigPending = 0x03;
constexpr Byte kPairing = 0xB2;
constexpr Byte kActivity = 0xB3;
constexpr Byte kPairingPages = 0xB5;

// Parameter bytes: kStartEnumeration is written to the connection-state register, and the other
// four are actions written to the pairing register together with a slot.
constexpr Byte kStartEnumeration = 0x02;
constexpr Byte kOpenLock = 0x01;
constexpr Byte kCloseLock = 0x02;
constexpr Byte kUnpair = 0x03;
constexpr Byte kOpenLockTV2 = 0x07;

// get_activity needs at least kActivityMinimum reply bytes and returns kActivityCounters of them,
// starting at kParamStart.
constexpr std::size_t kActivityMinimum = 10;
constexpr std::size_t kActivityCounters = 6;
// set_config_pending accepts only bits 0 to 7, the bits of the flags byte at reply index 4.
constexpr unsigned kHighestConfigBit = 7;

// A name page number is its base plus the slot index; for example, index 2 on a BLE Pro receiver
// asks for page 0x63. A plain receiver puts the length byte at index 5, capped at kMaxNameBytes,
// and the name from index 6. A BLE Pro first part puts the total length at index 6 and the name
// from index 7.
constexpr Byte kNamePage = 0x40;
constexpr Byte kBleProNamePage = 0x61;
constexpr std::size_t kNameStart = 6;
constexpr std::size_t kMaxNameBytes = 14;
constexpr std::size_t kFirstPartNameStart = 7;

// Serial page n is kSerialPageBase + n, so n = 1 to 6 asks for pages 0x30 to 0x35. The value spans
// reply indexes 5 to 8, so at least 9 bytes are needed.
constexpr Byte kSerialPageBase = 0x2F;
constexpr unsigned kSerialPages = 6;
constexpr std::size_t kSerialStart = 5;
constexpr std::size_t kSerialMinimum = kSerialStart + 4;

// Register 0xB2: the lock writes trace a failure, an unpair does not.
bool pairing_write(const HPP10Command::Receiver& device, Byte action, Byte slot, bool traced,
                   const char* signature) {
    if (refuse_null(device, signature)) {
        return false;
    }
    // An empty reply means the send failed; the reply's content is never inspected, only its
    // length.
    const auto reply = send_and_wait(device, short_request(kSetShort, kPairing, action, slot));
    if (reply.empty()) {
        if (traced) {
            trace(signature, "OmbrixBus::HPP_DEVICE_CONNECTION_AND_DISCONNECTION exit (false, error)");
        }
        return false;
    }
    if (too_short(reply, kShortSize)) {
        if (traced) {
            trace(signature, "OmbrixBus::HPP_DEVICE_CONNECTION_AND_DISCONNECTION exit (false, "
                             "CommandResponseTooShort)");
        }
        return false;
    }
    return true;
}

HPP10Command::ReceiverPairedDeviceNameResponse decode_name_page(std::vector<Byte> reply, bool ble_pro, int part,
                                                                 const char* signature) {
    // The fixed offsets below rely on the reply being kLongSize bytes after exactly().
    reply = exactly(std::move(reply), kLongSize);
    HPP10Command::ReceiverPairedDeviceNameResponse page;
    if (ble_pro) {
        // BLE Pro parts take everything from their start index to the end of the page. A page can
        // therefore carry bytes past the name; assemble_name trims them with its final resize.
        const std::size_t start = part == 1 ? kFirstPartNameStart : kNameStart;
        if (part == 1) {
            page.device_name_length = reply[kNameStart];
        }
        page.name.assign(reply.begin() + static_cast<std::ptrdiff_t>(start), reply.end());
        trace(signature, "HPP10Command::read_receiver_paired_device_name got name=%s, part=%d", page.name.c_str(),
              part);
    } else {
        // The cap keeps a bad length byte from reading past the name field: a length byte of 20
        // yields only 14 bytes.
        const std::size_t length = std::min<std::size_t>(reply[kNameStart - 1], kMaxNameBytes);
        const auto first = reply.begin() + static_cast<std::ptrdiff_t>(kNameStart);
        page.name.assign(first, first + static_cast<std::ptrdiff_t>(length));
        trace(signature, "HPP10Command::read_receiver_paired_device_name got name=%s", page.name.c_str());
    }
    return page;
}

future<HPP10Command::ReceiverPairedDeviceNameResponse> read_name_page(const HPP10Command::Receiver& device,
                                                                      int index, int part, bool ble_pro,
                                                                      const char* signature) {
    // The part number is sent only to a BLE Pro receiver; a plain receiver always gets 0.
    const Byte page = static_cast<Byte>((ble_pro ? kBleProNamePage : kNamePage) + index);
    auto sent = send(device, short_request(kGetLong, kPairingPages, page, ble_pro ? static_cast<Byte>(part) : 0),
                     kEchoedSubAddress);
    // Decoding runs on the device's internal job queue.
    sent.on(device->internal_job_queue());
    return sent.then(
        [ble_pro, part, signature](future<std::vector<Byte>> reply) {
            return decode_name_page(reply.get(), ble_pro, part, signature);
        },
        "read_receiver_paired_device_name");
}

// Runs on a thread of the pool: part 1 gives the length, the further parts are all asked before
// any is awaited, so they go out back to back.
HPP10Command::ReceiverPairedDeviceNameResponse assemble_name(const HPP10Command::Receiver& device, int index,
                                                             HPP10Command::ReceiverPairedDeviceNameResponse first,
                                                             const char* signature) {
    const int length = first.device_name_length;
    // A zero total length gives an empty name with length 0, and no further pages are asked.
    if (length == 0) {
        if (GetLoggingEnabled()) {
            xTrace2a(kTag, 0, signature, "HPP10Command::read_receiver_paired_device_name got device_name_length=0");
        }
        return {};
    }
    std::string text = std::move(first.name);
    // Worked example: a total of 30 with 13 bytes from part 1 gives 17/14 = 1.21, rounded up to 2,
    // so parts 2 and 3 are asked. When part 1 already covers the length, the count is 0 and the
    // loop asks nothing.
    const double remaining = static_cast<double>(length - static_cast<int>(text.size())) / kMaxNameBytes;
    const int count = static_cast<int>(std::ceil(remaining));
    std::vector<future<HPP10Command::ReceiverPairedDeviceNameResponse>> parts;
    for (int part = 2; part <= count + 1; ++part) {
        parts.push_back(read_name_page(device, index, part, true, signature));
    }
    // Every part future is read even after a failure, so none is left unread. Only the first
    // failure is rethrown, and then only after all parts are read.
    std::exception_ptr failure;
    for (auto& part : parts) {
        try {
            text += part.get().name;
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Trims page padding past the total length. If the parts delivered fewer bytes, the name is
    // padded with zero bytes instead.
    text.resize(static_cast<std::size_t>(length));
    trace(signature, "HPP10Command::read_receiver_paired_device_name got name=%s", text.c_str());
    return {text, length};
}

} // namespace hpp10_command_detail

future<void> HPP10Command::set_receiver_connection_state(Receiver device, bool enumerate) {
    trace(__PRETTY_FUNCTION__, "HPP10Command::set_receiver_connection_state enter");
    if (auto refused = refuse_null_async<void>(device, __PRETTY_FUNCTION__)) {
        return std::move(*refused);
    }
    // With enumerate false the parameter is 0. The continuation only rethrows a send failure and
    // drops the reply bytes.
    auto sent = send(device, short_request(kSetShort, hpp10_command_detail::kConnectionState,
                                           enumerate ? hpp10_command_detail::kStartEnumeration : 0));
    sent.on(immediate());
    return sent.then([](future<std::vector<Byte>> reply) { reply.get(); }, "set_receiver_connection_state");
}

future<HPP10Command::ReceiverConnectionStateResponse> HPP10Command::read_receiver_connection_state(Receiver device) {
    trace(__PRETTY_FUNCTION__, "HPP10Command::read_receiver_connection_state enter");
    if (auto refused = refuse_null_async<ReceiverConnectionStateResponse>(device, __PRETTY_FUNCTION__)) {
        return std::move(*refused);
    }
    auto sent = send(device, short_request(kGetShort, hpp10_command_detail::kConnectionState));
    sent.on(immediate());
    return sent.then(
        [signature = __PRETTY_FUNCTION__](future<std::vector<Byte>> answer) {
            // Indexes 5 and 6 are read after padded() brings the reply to kShortSize, so a shorter
            // reply still yields values.
            const auto reply = padded(answer.get(), kShortSize);
            ReceiverConnectionStateResponse state{reply[5], reply[6]};
            trace(signature, "HPP10Command::read_receiver_connection_state got connectedDevices=%d remainingSlots=%d",
                  state.connectedDevices, state.remainingSlots);
            return state;
        },
        "read_receiver_connection_state");
}

future<void> HPP10Command::short_register_bit_operation_async(Receiver device, Byte reg, Byte set0, Byte set1,
                                                              Byte set2, Byte clear0, Byte clear1, Byte clear2) {
    trace(__PRETTY_FUNCTION__,
          "OmbrixBus::short_register_bit_operation_async(%02x: set %02x %02x %02x clear %02x %02x %02x ) enter", reg,
          set0, set1, set2, clear0, clear1, clear2);
    if (auto refused = refuse_null_async<void>(device, __PRETTY_FUNCTION__)) {
        return std::move(*refused);
    }
    // Read-modify-write of the three parameter bytes. Each new byte is (old & ~clear) | set, so
    // set wins over clear on a shared bit: old 0x0F, clear 0x03, set 0x10 gives 0x1C.
    const std::vector<Byte> read = short_request(kGetShort, reg);
    auto sent = send(device, read);
    sent.on(device->internal_job_queue());
    const std::array<Byte, 3> set{set0, set1, set2};
    const std::array<Byte, 3> clear{clear0, clear1, clear2};
    return sent.then(
        [device, read, set, clear, signature = __PRETTY_FUNCTION__](future<std::vector<Byte>> answer) -> future<void> {
            const auto reply = padded(answer.get(), kShortSize);
            // The write reuses the read request and changes only index 2, to kSetShort, before the
            // new parameters go in.
            std::vector<Byte> write = read;
            write[2] = kSetShort;
            for (std::size_t i = 0; i < 3; ++i) {
                write[kParamStart + i] = static_cast<Byte>((reply[kParamStart + i] & ~clear[i]) | set[i]);
            }
            // When the register already holds the wanted bytes, no write is sent and a ready
            // future is returned.
            if (std::equal(write.begin() + kParamStart, write.end(), reply.begin() + kParamStart)) {
                trace(signature, "OmbrixBus::short_register_bit_operation_async exit (true, no change)");
                return make_ready_future();
            }
            auto written = send(device, write);
            written.on(immediate());
            // Returning the write's continuation makes the outer future complete only once the
            // write is answered.
            return written.then(
                [signature](future<std::vector<Byte>> done) {
                    done.get();
                    trace(signature, "OmbrixBus::short_register_bit_operation_async exit (true, success)");
                },
                "short_register_bit_operation_async 2");
        },
        "short_register_bit_operation_async 1");
}

bool HPP10Command::short_register_bit_operation(Receiver device, Byte reg, Byte set0, Byte set1, Byte set2,
                                                Byte clear0, Byte clear1, Byte clear2) {
    trace(__PRETTY_FUNCTION__,
          "OmbrixBus::short_register_bit_operation(%02x: set %02x %02x %02x clear %02x %02x %02x ) enter", reg, set0,
          set1, set2, clear0, clear1, clear2);
    if (refuse_null(device, __PRETTY_FUNCTION__)) {
        return false;
    }
    // The first continuation runs on the internal job queue, and that queue is also passed to the
    // wait.
    return wait_synchronously(
        short_register_bit_operation_async(device, reg, set0, set1, set2, clear0, clear1, clear2),
        device->internal_job_queue());
}

bool HPP10Command::set_config_pending(Receiver device, unsigned bit) {
    if (refuse_null(device, __PRETTY_FUNCTION__)) {
        return false;
    }
    // An out-of-range bit sets Hpp10InvalidParamValue and sends nothing.
    if (bit > hpp10_command_detail::kHighestConfigBit) {
        ErrorStatus(ErrorCode::Hpp10InvalidParamValue).extract();
        return false;
    }
    std::vector<Byte> reply;
    if (!answered(device, short_request(kGetShort, hpp10_command_detail::kConfigPending), reply)) {
        return false;
    }
    // Sets one bit in the flags at index 4 and writes indexes 5 and 6 back unchanged: bit 3 on
    // flags 0x01 gives 0x09. The second reply overwrites reply.
    const auto flags = static_cast<Byte>(reply[4] | (1u << bit));
    return answered(device,
                    short_request(kSetShort, hpp10_command_detail::kConfigPending, flags, reply[5], reply[6]),
                    reply);
}

bool HPP10Command::open_lock(Receiver device) {
    return hpp10_command_detail::pairing_write(device, hpp10_command_detail::kOpenLock, 0, true,
                                               __PRETTY_FUNCTION__);
}

bool HPP10Command::open_lock_TV2(Receiver device) {
    return hpp10_command_detail::pairing_write(device, hpp10_command_detail::kOpenLockTV2, 0, true,
                                               __PRETTY_FUNCTION__);
}

bool HPP10Command::close_lock(Receiver device) {
    return hpp10_command_detail::pairing_write(device, hpp10_command_detail::kCloseLock, 0, true,
                                               __PRETTY_FUNCTION__);
}

bool HPP10Command::unpair(Receiver device, unsigned slot) {
    // Unlike the lock writes, unpair passes the slot truncated to a byte, and it traces nothing on
    // failure.
    return hpp10_command_detail::pairing_write(device, hpp10_command_detail::kUnpair, static_cast<Byte>(slot),
                                               false, __PRETTY_FUNCTION__);
}

std::vector<Byte> HPP10Command::get_activity(Receiver device) {
    if (refuse_null(device, __PRETTY_FUNCTION__)) {
        return {};
    }
    // Returns an empty vector on a null device, a failed send or a reply shorter than
    // kActivityMinimum.
    const auto reply = send_and_wait(device, short_request(kGetLong, hpp10_command_detail::kActivity));
    if (reply.empty() || too_short(reply, hpp10_command_detail::kActivityMinimum)) {
        return {};
    }
    const auto first = reply.begin() + kParamStart;
    return {first, first + hpp10_command_detail::kActivityCounters};
}

future<HPP10Command::ReceiverPairedDeviceNameResponse>
HPP10Command::read_receiver_paired_device_name(Receiver device, int index, int part) {
    trace(__PRETTY_FUNCTION__, "HPP10Command::read_receiver_paired_device_name enter");
    if (auto refused = refuse_null_async<ReceiverPairedDeviceNameResponse>(device, __PRETTY_FUNCTION__)) {
        return std::move(*refused);
    }
    const bool ble_pro = device->is_ble_pro_receiver();
    // A nonzero part, or any part on a plain receiver, reads exactly one page; a plain receiver's
    // part 0 asks page-only.
    if (part != 0 || !ble_pro) {
        return hpp10_command_detail::read_name_page(device, index, part, ble_pro, __PRETTY_FUNCTION__);
    }
    // No executor: the assembly blocks a thread of the pool, never the queue that decodes the parts.
    return hpp10_command_detail::read_name_page(device, index, 1, true, __PRETTY_FUNCTION__)
        .then(
            [device, index, signature = __PRETTY_FUNCTION__](future<ReceiverPairedDeviceNameResponse> first) {
                // get() rethrows a failure of the first part, so no further pages are asked.
                return hpp10_command_detail::assemble_name(device, index, first.get(), signature);
            },
            "read_receiver_paired_device_name");
}

std::uint32_t HPP10Command::get_serial_number(Receiver device, unsigned n) {
    if (refuse_null(device, __PRETTY_FUNCTION__)) {
        return 0;
    }
    // n outside 1 to 6 sets Hpp10InvalidParamValue and returns 0 without a request.
    if (n < 1 || n > hpp10_command_detail::kSerialPages) {
        ErrorStatus(ErrorCode::Hpp10InvalidParamValue).extract();
        return 0;
    }
    std::vector<Byte> reply;
    if (!device->sendSynchronousCommand(
            short_request(kGetLong, hpp10_command_detail::kPairingPages,
                          static_cast<Byte>(hpp10_command_detail::kSerialPageBase + n)),
            reply, Cached::No, {})) {
        return 0;
    }
    if (too_short(reply, hpp10_command_detail::kSerialMinimum)) {
        return 0;
    }
    // Big-endian: reply bytes 12 34 56 78 at indexes 5 to 8 give 0x12345678.
    return static_cast<std::uint32_t>(reply[hpp10_command_detail::kSerialStart]) << 24 |
           static_cast<std::uint32_t>(reply[6]) << 16 | static_cast<std::uint32_t>(reply[7]) << 8 | reply[8];
}

} // namespace devio
