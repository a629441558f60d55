#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Features/Feature00d0DFU.h"
#include "devio/Source/JobQueue.h"
#include "support/FakeDeviceClock.h"
#include "support/SimulatedHidppDevice.h"

namespace testsupport {

// Sends one image through a device's DFU feature the way the update core's loop does: the start
// with the image's first 16 bytes, then, for each status, the packet it asks for, a bounded wait
// after a wait status, and the restart once the device says the image is complete.
//
// The status events run on the driver's own job queue, one at a time, and each packet is sent from
// there with the synchronous DFUSendPacket, as the update core sends from its event-loop thread.
class DfuTransferDriver : public devio::IIFeature00d0DFU::Report {
public:
    struct Result {
        enum class Kind {
            Done,          // the image is complete (`status` 2, 5 or 6) and the restart went out
            DeviceStatus,  // the device answered with `status`, which ends a transfer
            CommandFailed, // a command failed with `error`
            TimedOut,      // no status followed a wait status within the bound
        };
        Kind kind = Kind::Done;
        std::uint8_t status = 0;
        devio::ErrorCode error = devio::ErrorCode::Success;
    };

    static constexpr std::size_t kBlockSize = 16;
    static constexpr int kRestartAll = 255;

    // `wait_bound` is measured on the device clock, so that a test's fake clock decides it.
    DfuTransferDriver(std::shared_ptr<devio::IFeature00d0DFU> dfu, std::vector<std::uint8_t> image,
                      std::chrono::milliseconds wait_bound);
    ~DfuTransferDriver() override;
    DfuTransferDriver(const DfuTransferDriver&) = delete;
    DfuTransferDriver& operator=(const DfuTransferDriver&) = delete;

    // Runs the whole transfer on the calling thread's behalf; returns how it ended. Gives up as
    // TimedOut when nothing ends it within `overall_bound` of real time.
    Result run(std::chrono::milliseconds overall_bound = std::chrono::minutes(2));
    // The data packets sent, the start not counted.
    std::size_t packetsSent() const;
    // True while the driver waits after a wait status.
    bool waiting() const;

    void onDfuStatus(unsigned int packet, std::vector<std::uint8_t> payload) override;

private:
    void handle(unsigned int packet, std::uint8_t status);
    void sendPacketAfter(unsigned int packet);
    void finish(Result result);
    std::vector<std::uint8_t> block(std::size_t index) const;
    std::size_t blocks() const;

    const std::shared_ptr<devio::IFeature00d0DFU> m_dfu;
    const std::vector<std::uint8_t> m_image;
    const std::chrono::milliseconds m_wait_bound;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Result> m_result; // m_mutex
    bool m_waiting = false;         // m_mutex
    std::size_t m_sent = 0;         // m_mutex
    // Last, so that it stops, and with it every status job, before the members above go.
    devio::job_queue m_queue;
};

// Lets each wait for an answer to a silent request pass, and only those: every time `sim` has seen
// one more request that `silent` matches, the wait running then is expired once. The ping and the
// firmware check the engine makes between its attempts are answered, and a time-out of theirs would
// tell another story than the silence. Returns when `ended` holds; false if neither a new silent
// request nor the end came within the bound.
bool expireEachWaitFor(FakeDeviceClock& clock, const SimulatedHidppDevice& sim, const SimFilter& silent,
                       const std::function<bool()>& ended);

} // namespace testsupport
