#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/legacy/HIDTypes.h"
#include "app/legacy/HPPStatus.h"
#include "app/legacy/HidDeviceReader.h"
#include "platform/iokit/MacOSAbstractionLayer.h"
#include "platform/pevents/pevents.h"

namespace legacy {

// One HID++ collection of a device, with the report lengths and register sub-ids it is used with.
struct CHPPCol {
    std::uint64_t collectionId = 0;
    std::uint8_t reportId = 0;
    std::uint32_t outputLength = 0;
    std::uint32_t inputLength = 0;
    std::uint8_t setSubId = 0;
    std::uint8_t getSubId = 0;
};

// The engine's own HID++ transport over one HID device: up to three collections (short, long, very
// long), a read thread that tells responses from notifications, a notification thread, and
// synchronous requests with retries, time-outs and response matching. Every wait runs on the
// process's clock.
class CHPPDevice {
public:
    static constexpr unsigned kNotificationRing = 100;
    static constexpr std::size_t kInternalResponseSize = 1024;
    static constexpr int kLinkLossSlots = 6;

    explicit CHPPDevice(devio::IOHIDDeviceRef device);
    virtual ~CHPPDevice();
    CHPPDevice(const CHPPDevice&) = delete;
    CHPPDevice& operator=(const CHPPDevice&) = delete;

    bool InitCollection(const HID_CollectionInfo* collection, std::uint8_t reportId);
    bool HasCollection(std::uint8_t reportId) const;
    // Bit 0 short, bit 1 long, bit 2 very long; mask 0 always holds.
    bool HasAllCollections(unsigned mask) const;
    bool IsIOHIDCollection(std::uint64_t identifier) const;
    bool IsIOHIDDevice(const devio::IOHIDDeviceRef& device) const;

    // Starts the read and notification threads; 1 once the device is open and read, else 0.
    int HPPStart();
    // Ends both threads; the read thread closes the device before this returns. Idempotent.
    void HPPStop();

    HPP_STATUS SendCommand(const CHPPCol* collection, std::uint8_t* request, std::uint8_t* response,
                           std::size_t responseSize, unsigned timeoutMs, unsigned compareLength);
    HPP_STATUS SetRegister(std::uint8_t deviceIndex, std::uint8_t reg, unsigned parameterLength,
                           const std::uint8_t* parameters, unsigned timeoutMs);
    HPP_STATUS SetRegisterAndWaitForResponse(std::uint8_t deviceIndex, std::uint8_t reg, unsigned parameterLength,
                                             const std::uint8_t* parameters, unsigned responseLength,
                                             std::uint8_t* response, unsigned timeoutMs);
    // The buffer gives the three request parameters and receives responseLength bytes.
    HPP_STATUS GetRegister(std::uint8_t deviceIndex, std::uint8_t reg, unsigned responseLength, std::uint8_t* buffer,
                           unsigned timeoutMs);
    HPP_STATUS Function(std::uint8_t deviceIndex, std::uint8_t featureIndex, std::uint8_t functionId,
                        unsigned responseLength, std::uint8_t* buffer, unsigned timeoutMs);

    void SetLinkLossEvent(std::uint8_t deviceIndex, neosmart::neosmart_event_t event);
    neosmart::neosmart_event_t GetLinkLossEvent(std::uint8_t deviceIndex) const;

    const devio::IOHIDDeviceRef& Device() const { return m_device; }

protected:
    // On the read thread.
    virtual void ProcessRead(const std::uint8_t* report, std::size_t length);
    // On the notification thread, with no lock held.
    virtual void ProcessSpontaneous(const std::uint8_t* /*report*/, std::size_t /*length*/) {}
    // On the read thread: true when the report answered the pending request.
    virtual bool ProcessResponse(const std::uint8_t* report, std::size_t length);

private:
    enum Slot { kShort = 0, kLong = 1, kVeryLong = 2, kSlots = 3 };
    struct Pending {
        std::vector<std::uint8_t> frame;
        unsigned compareLength = 0;
        std::uint8_t* response = nullptr;
        std::size_t responseSize = 0;
    };
    enum class Round { Answered, TimedOut, Stopped, LinkLost, Failed, WriteFailed, Written };

    void NotificationThread();
    void Enqueue(const std::uint8_t* report, std::size_t length);
    bool TakeCommandLock();
    // Under the command lock, which it releases.
    Round RunRound(const CHPPCol* collection, std::uint8_t* request, std::uint8_t* response,
                   std::size_t responseSize, unsigned waitMs, unsigned compareLength, std::uint8_t& errorByte);
    Round WaitForAnswer(std::uint8_t deviceIndex, unsigned waitMs);
    std::optional<CHPPCol> CollectionAt(int slot) const;
    std::optional<CHPPCol> CollectionForOutput(unsigned length) const;
    std::optional<CHPPCol> CollectionForInput(unsigned length) const;
    HPP_STATUS Exchange(const CHPPCol* collection, std::vector<std::uint8_t>& frame, unsigned compareLength,
                        unsigned responseLength, std::uint8_t* out, unsigned timeoutMs);

    const devio::IOHIDDeviceRef m_device;
    devio::MacOSAbstractionLayer m_layer;
    // A receiver may store a collection while its transport already runs.
    mutable std::mutex m_collectionsLock;
    std::array<std::optional<CHPPCol>, kSlots> m_collections; // guarded by m_collectionsLock

    std::mutex m_lifecycle; // serialises HPPStart and HPPStop
    std::atomic<bool> m_running{false};
    HidDeviceReader m_reader;
    std::thread m_notificationThread;

    // Events live as long as the object: a caller may still be waiting on them while it stops.
    const neosmart::neosmart_event_t m_stopEvent;
    const neosmart::neosmart_event_t m_queueEvent;
    const neosmart::neosmart_event_t m_responseEvent;

    std::mutex m_queueLock; // guards the ring and its counters
    std::array<std::vector<std::uint8_t>, kNotificationRing> m_ring;
    unsigned m_ringWrite = 0;
    unsigned m_ringRead = 0;

    std::mutex m_commandLock; // held for a whole request round
    std::atomic<unsigned> m_lockWaitLimitMs{4000};
    // Wakes a caller polling for the command lock when the transport stops.
    std::mutex m_stopWaitLock;
    std::condition_variable m_stopWait;

    std::mutex m_responseLock; // guards m_pending, m_errorByte, m_lastResponse
    std::optional<Pending> m_pending;
    std::uint8_t m_errorByte = 0;
    std::array<std::uint8_t, kInternalResponseSize> m_internalResponse{};

    mutable std::mutex m_linkLossLock;
    std::array<neosmart::neosmart_event_t, kLinkLossSlots> m_linkLoss;
};

} // namespace legacy
