/*
 * Drives a DFU transfer of an image, cut into fixed-size blocks, through the device feature. run
 * subscribes to status notifications on a single-thread job queue and sends DfuStart with block 0.
 * It then hands the device's first reply to handle on that queue, the same as later notifications.
 * handle sends the next block, marks the driver as waiting, or ends the transfer through finish,
 * which keeps only the first result. Meanwhile run blocks on m_changed until a result exists.
 * While the device asks it to wait, each wait is bounded on the device clock; otherwise the
 * overall steady-clock deadline applies.
 */
#include "support/DfuTransferDriver.h"

#include <algorithm>
#include <utility>

#include "devio/Source/DeviceClock.h"
#include "devio/Source/Features/FeatureWire.h"
#include "support/Eventually.h"

namespace testsupport {

namespace dfu_transfer_driver_detail {

constexpr std::uint8_t kContinue = 1;
constexpr std::uint8_t kWait = 3;
constexpr std::uint8_t kWaitLonger = 25;
constexpr std::uint8_t kComplete = 2;
constexpr std::uint8_t kCompleteOther = 5;
constexpr std::uint8_t kSoftDeviceComplete = 6;
constexpr std::size_t kStatusAt = 4;

} // namespace dfu_transfer_driver_detail

DfuTransferDriver::DfuTransferDriver(std::shared_ptr<devio::IFeature00d0DFU> dfu, std::vector<std::uint8_t> image,
                                     std::chrono::milliseconds wait_bound)
    : m_dfu(std::move(dfu)), m_image(std::move(image)), m_wait_bound(wait_bound),
      m_queue("dfu transfer driver", devio::job_queue_type::blocking, 1) {}

DfuTransferDriver::~DfuTransferDriver() {
    // Unsubscribing first means no new status reaches handle while the queue is stopping.
    m_dfu->manual_unsubscribe(this);
    m_queue.stop();
}

DfuTransferDriver::Result DfuTransferDriver::run(std::chrono::milliseconds overall_bound) {
    m_dfu->manual_subscribe(this, devio::safe_executor(m_queue.get_executor_impl()));
    devio::DfuStatus status{};
    std::vector<std::uint8_t> reply;
    if (!m_dfu->DfuStart(block(0), status, &reply)) {
        finish({Result::Kind::CommandFailed, 0, devio::errcode});
    } else {
        // The reply's first four bytes hold, in big-endian order, the number of the packet the
        // device reports on.
        const unsigned int packet = devio::wire::be32(reply, 0);
        const auto value = static_cast<std::uint8_t>(status);
        m_queue.run_job(devio::job([this, packet, value] { handle(packet, value); }, devio::job::invoker::create(),
                                   "DfuTransferDriver::start"));
    }

    const auto clock = devio::device_clock();
    const auto give_up = std::chrono::steady_clock::now() + overall_bound;
    std::unique_lock lock(m_mutex);
    // The loop ends only once a result is set, whether by handle, by finish or by a timeout set
    // here.
    while (!m_result) {
        if (m_waiting) {
            // While the device asks for a wait, the bound is m_wait_bound on the device clock,
            // which tests can expire at will. It is measured afresh for each wait rather than
            // against the overall deadline.
            const bool followed = clock->wait_until(lock, m_changed, clock->now() + m_wait_bound,
                                                    [this] { return m_result || !m_waiting; }, "dfu status wait");
            if (!followed) {
                m_result = Result{Result::Kind::TimedOut, 0, devio::ErrorCode::Success};
            }
        } else if (!m_changed.wait_until(lock, give_up, [this] { return m_result || m_waiting; })) {
            m_result = Result{Result::Kind::TimedOut, 0, devio::ErrorCode::Success};
        }
    }
    return *m_result;
}

std::size_t DfuTransferDriver::packetsSent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
}

bool DfuTransferDriver::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void DfuTransferDriver::onDfuStatus(unsigned int packet, std::vector<std::uint8_t> payload) {
    handle(packet, devio::wire::byte_at(payload, dfu_transfer_driver_detail::kStatusAt));
}

void DfuTransferDriver::handle(unsigned int packet, std::uint8_t status) {
    {
        std::lock_guard lock(m_mutex);
        // Once the transfer has ended, late statuses are ignored.
        if (m_result) {
            return;
        }
        // Any status other than a wait clears the waiting state. Statuses are acted on after the
        // lock is released, so device calls never hold m_mutex.
        m_waiting = false;
        if (status == dfu_transfer_driver_detail::kWait ||
            status == dfu_transfer_driver_detail::kWaitLonger) {
            m_waiting = true;
            m_changed.notify_all();
            return;
        }
    }
    switch (status) {
    case dfu_transfer_driver_detail::kContinue:
        sendPacketAfter(packet);
        return;
    case dfu_transfer_driver_detail::kComplete:
    case dfu_transfer_driver_detail::kCompleteOther:
    case dfu_transfer_driver_detail::kSoftDeviceComplete:
        // A completing status counts as Done only if the device then takes the restart command.
        if (!m_dfu->Restart(kRestartAll)) {
            finish({Result::Kind::CommandFailed, status, devio::errcode});
            return;
        }
        finish({Result::Kind::Done, status, devio::ErrorCode::Success});
        return;
    default:
        // Any other status ends the transfer and is kept in the result.
        finish({Result::Kind::DeviceStatus, status, devio::ErrorCode::Success});
        return;
    }
}

void DfuTransferDriver::sendPacketAfter(unsigned int packet) {
    // For example, with a 3-block image, packet 1 leads to block 2 being sent. Packet 2 gives a
    // next of 3, which ends the transfer.
    const std::size_t next = static_cast<std::size_t>(packet) + 1;
    if (next >= blocks()) {
        // The device asks for more than the image holds: that ends the transfer as its status would.
        finish(
            {Result::Kind::DeviceStatus, dfu_transfer_driver_detail::kContinue, devio::ErrorCode::Success});
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // The packet is counted before the send, so a failed send is counted too.
        ++m_sent;
    }
    if (!m_dfu->DFUSendPacket(packet, block(next))) {
        finish({Result::Kind::CommandFailed, 0, devio::errcode});
    }
}

void DfuTransferDriver::finish(Result result) {
    std::lock_guard lock(m_mutex);
    if (!m_result) {
        m_result = result;
    }
    // Waiters are woken even when an earlier result stands.
    m_changed.notify_all();
}

std::vector<std::uint8_t> DfuTransferDriver::block(std::size_t index) const {
    // Both ends are clamped to the image, so an index past the end yields an all-zero block. With
    // a block size of 4 and a 10-byte image, block 2 is bytes 8 and 9 followed by two zeros.
    const std::size_t from = std::min(index * kBlockSize, m_image.size());
    const std::size_t to = std::min(from + kBlockSize, m_image.size());
    std::vector<std::uint8_t> bytes(m_image.begin() + static_cast<long>(from), m_image.begin() + static_cast<long>(to));
    bytes.resize(kBlockSize, 0);
    return bytes;
}

std::size_t DfuTransferDriver::blocks() const {
    // This rounds up: 10 bytes in blocks of 4 make 3 blocks, and an empty image makes 0.
    return (m_image.size() + kBlockSize - 1) / kBlockSize;
}

// Expires one running wait on the fake clock for each request matching silent that the simulated
// device receives, until ended() holds. It returns false if neither happens within eventually's
// bound or if there was no running wait to expire.
bool expireEachWaitFor(FakeDeviceClock& clock, const SimulatedHidppDevice& sim, const SimFilter& silent,
                       const std::function<bool()>& ended) {
    std::size_t expired = 0;
    while (!ended()) {
        if (!eventually([&] { return ended() || sim.requestCount(silent) > expired; })) {
            return false;
        }
        // Counting requests rather than waits makes each silent request expire exactly one wait.
        if (sim.requestCount(silent) > expired) {
            ++expired;
            if (!clock.expireRunningWait()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace testsupport
