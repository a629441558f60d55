/*
 * Sends HID++ commands to one device over its kept collections and matches the answers that are
 * read back. The reader delivers every input report to ProcessRead. A report that answers the
 * single pending command is copied into that command's buffer and wakes the waiting sender; other
 * reports with a low sub-id go to a ring, which the notification thread drains into
 * ProcessSpontaneous. Senders hold m_commandLock, so only one command is in flight at a time, and
 * they retry on timeouts and busy answers. HPPStart must run before any command; HPPStop wakes
 * every waiter and ends the threads.
 */
#include "app/legacy/HPPDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/legacy/ReportBytes.h"
#include "platform/clock/Clock.h"
#include "platform/utilkit/ThreadStart.h"

namespace legacy {

namespace hpp_device_detail {

using namespace std::chrono_literals;

constexpr unsigned kLongestWaitMs = 60000;
constexpr unsigned kWaitPastLongestMs = 3000;
constexpr unsigned kLockWaitGrowthMs = 2000;
constexpr unsigned kLockWaitCeilingMs = 10000;
constexpr auto kLockPoll = 5ms;
constexpr auto kBusyPause = 500ms;
constexpr int kWriteAttempts = 3;
constexpr int kRetries = 3;
constexpr std::uint8_t kBusyError = 7;
constexpr std::uint8_t kErrorSubId = 0x8F;
constexpr std::uint8_t kNotificationLimit = 0x80;
constexpr std::uint8_t kSoftwareId = 2;
constexpr std::size_t kParameterBytes = 3;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kShortFrame = 7;
constexpr std::size_t kSmallestResponse = 64;

// Each rule names the page and usage a collection must have, the slot it fills, its report length,
// and the sub-ids used to write and read registers through it.
struct CollectionRule {
    bool hidppPage;
    std::uint32_t usage;
    int slot;
    std::uint32_t fixedLength; // 0: the device's maximum report sizes
    std::uint8_t setSubId;
    std::uint8_t getSubId;
};

// Usage 3 of the HID++ page stays unkept: no report length is known for it.
constexpr CollectionRule kCollectionRules[] = {
    {true, 1, 0, 7, 0x80, 0x81},  {true, 2, 1, 20, 0x82, 0x83}, {false, 1, 0, 0, 0x80, 0x81},
    {false, 2, 1, 0, 0x82, 0x83}, {false, 3, 2, 0, 0x84, 0x85},
};

} // namespace hpp_device_detail

// The stop event is manual-reset so that one SetEvent reaches every waiter; the queue and response
// events are auto-reset.
CHPPDevice::CHPPDevice(devio::IOHIDDeviceRef device)
    : m_device(device),
      m_reader(std::move(device), [this](const std::uint8_t* report, std::size_t length) { ProcessRead(report, length); }),
      m_stopEvent(neosmart::CreateEvent(true, false)), m_queueEvent(neosmart::CreateEvent(false, false)),
      m_responseEvent(neosmart::CreateEvent(false, false)) {}

CHPPDevice::~CHPPDevice() {
    HPPStop();
}

bool CHPPDevice::InitCollection(const HID_CollectionInfo* collection, std::uint8_t reportId) {
    if (collection == nullptr) {
        return false;
    }
    // Off the HID++ page any page counts, so a bootloader's usages 1 to 3 fill slots 0 to 2 with
    // the device's own report sizes.
    const bool hidppPage = collection->usagePage == kHidppUsagePage;
    std::lock_guard lock(m_collectionsLock);
    for (const auto& rule : hpp_device_detail::kCollectionRules) {
        if (rule.hidppPage != hidppPage || rule.usage != collection->usage) {
            continue;
        }
        // The first collection for a slot wins; a later one matching the same rule is refused.
        if (m_collections[rule.slot]) {
            return false;
        }
        CHPPCol made;
        made.collectionId = collection->collectionId;
        made.reportId = reportId;
        made.outputLength = rule.fixedLength != 0 ? rule.fixedLength : collection->maxOutputReportSize;
        made.inputLength = rule.fixedLength != 0 ? rule.fixedLength : collection->maxInputReportSize;
        made.setSubId = rule.setSubId;
        made.getSubId = rule.getSubId;
        m_collections[rule.slot] = made;
        return true;
    }
    return false;
}

bool CHPPDevice::HasCollection(std::uint8_t reportId) const {
    std::lock_guard lock(m_collectionsLock);
    return std::any_of(m_collections.begin(), m_collections.end(),
                       [&](const auto& slot) { return slot && slot->reportId == reportId; });
}

bool CHPPDevice::HasAllCollections(unsigned mask) const {
    std::lock_guard lock(m_collectionsLock);
    for (int slot = 0; slot < kSlots; ++slot) {
        // Bit n of mask asks for slot n, so mask 0b101 needs slots 0 and 2, and mask 0 always
        // passes.
        if ((mask & (1u << slot)) != 0 && !m_collections[slot]) {
            return false;
        }
    }
    return true;
}

bool CHPPDevice::IsIOHIDCollection(std::uint64_t identifier) const {
    std::lock_guard lock(m_collectionsLock);
    return std::any_of(m_collections.begin(), m_collections.end(),
                       [&](const auto& slot) { return slot && slot->collectionId == identifier; });
}

bool CHPPDevice::IsIOHIDDevice(const devio::IOHIDDeviceRef& device) const {
    return device && device == m_device;
}

int CHPPDevice::HPPStart() {
    std::lock_guard lifecycle(m_lifecycle);
    // Starting twice is harmless; a restart after HPPStop resets the events and the ring indexes
    // that HPPStop leaves behind.
    if (m_running) {
        return 1;
    }
    neosmart::ResetEvent(m_stopEvent);
    neosmart::ResetEvent(m_queueEvent);
    neosmart::ResetEvent(m_responseEvent);
    {
        std::lock_guard lock(m_queueLock);
        m_ringWrite = 0;
        m_ringRead = 0;
    }
    const auto size = m_layer.IOHIDDeviceGetProperty(m_device, devio::kIOHIDMaxInputReportSizeKey);
    const long* inputSize = std::get_if<long>(&size);
    // The reader is given the device's maximum input report size, or 0 when that property is
    // missing or not positive.
    if (!m_reader.Start(inputSize != nullptr && *inputSize > 0 ? static_cast<std::size_t>(*inputSize) : 0)) {
        return 0;
    }
    m_notificationThread = std::thread([this] { NotificationThread(); });
    // This is set only once both the reader and the thread are up, so a failed start leaves
    // commands refused.
    m_running = true;
    return 1;
}

void CHPPDevice::HPPStop() {
    std::lock_guard lifecycle(m_lifecycle);
    {
        std::lock_guard lock(m_stopWaitLock);
        // The flag is cleared under m_stopWaitLock and then notified, so a TakeCommandLock poll
        // waiting on m_stopWait cannot miss it.
        m_running = false;
    }
    m_stopWait.notify_all();
    // This wakes the notification thread and any WaitForAnswer, which then reports Stopped.
    neosmart::SetEvent(m_stopEvent);
    // The reader is stopped before the join and the ring is cleared last; its indexes are reset by
    // the next HPPStart.
    m_reader.Stop();
    platform::join_in_destructor(m_notificationThread, "A receiver's notification thread");
    std::lock_guard lock(m_queueLock);
    for (auto& entry : m_ring) {
        entry.clear();
    }
}

void CHPPDevice::ProcessRead(const std::uint8_t* report, std::size_t length) {
    // A report claimed as the pending command's answer is not also treated as a notification.
    if (ProcessResponse(report, length)) {
        return;
    }
    // Only sub-ids below 0x80 are notifications; any other unmatched report is dropped.
    if (ReportBytes(report, length)[2] < hpp_device_detail::kNotificationLimit) {
        Enqueue(report, length);
    }
}

void CHPPDevice::Enqueue(const std::uint8_t* report, std::size_t length) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_queueLock);
        // When the ring is full the new report is dropped; between starts the indexes only grow
        // and are reduced modulo the ring size on access.
        if (m_ringWrite - m_ringRead >= kNotificationRing) {
            return;
        }
        wasEmpty = m_ringWrite == m_ringRead;
        m_ring[m_ringWrite % kNotificationRing].assign(report, report + length);
        ++m_ringWrite;
    }
    // The auto-reset event is set only on the step from empty to nonempty; the thread drains until
    // empty, so one signal covers every report queued before it looks.
    if (wasEmpty) {
        neosmart::SetEvent(m_queueEvent);
    }
}

void CHPPDevice::NotificationThread() {
    const neosmart::neosmart_event_t events[] = {m_stopEvent, m_queueEvent};
    while (true) {
        int index = 0;
        // The thread ends on a wait failure or on the stop event (index 0).
        if (neosmart::WaitForMultipleEvents(events, 2, false, neosmart::WAIT_INFINITE, index) != 0 || index == 0) {
            return;
        }
        while (true) {
            std::vector<std::uint8_t> entry;
            {
                std::lock_guard lock(m_queueLock);
                if (m_ringRead == m_ringWrite) {
                    break;
                }
                entry = std::move(m_ring[m_ringRead % kNotificationRing]);
                ++m_ringRead;
            }
            // Called outside m_queueLock, so ProcessSpontaneous can take its time while the reader
            // keeps queueing.
            ProcessSpontaneous(entry.data(), entry.size());
        }
    }
}

bool CHPPDevice::ProcessResponse(const std::uint8_t* report, std::size_t length) {
    const ReportBytes bytes(report, length);
    std::lock_guard lock(m_responseLock);
    // Byte 1, the device index, must match the pending request's first.
    if (!m_pending || bytes[1] != m_pending->frame[1]) {
        return false;
    }
    const auto& frame = m_pending->frame;
    bool matches = true;
    // Starting at byte 2, compareLength bytes must equal the request's; past the request's end a 0
    // is expected. A compareLength of 2 checks the sub-id and address.
    for (std::size_t i = 2; i < 2 + m_pending->compareLength; ++i) {
        if (bytes[i] != (i < frame.size() ? frame[i] : 0)) {
            matches = false;
            break;
        }
    }
    if (matches) {
        m_errorByte = 0;
        std::memcpy(m_pending->response, report, std::min(length, m_pending->responseSize));
    } else if (bytes[2] == hpp_device_detail::kErrorSubId && bytes[3] == frame[2] && bytes[4] == frame[3]) {
        m_errorByte = bytes[5];
    } else {
        return false;
    }
    // Either case wakes the sender, which then reads m_errorByte: 0 for a matching answer.
    neosmart::SetEvent(m_responseEvent);
    return true;
}

bool CHPPDevice::TakeCommandLock() {
    const auto clock = platform::clock();
    const auto started = clock->now();
    while (!m_commandLock.try_lock()) {
        if (!m_running) {
            return false;
        }
        // Each timeout raises the limit for later callers by 2000 ms while it is below 10000: 6000
        // becomes 8000, then 10000, and stays there.
        const unsigned limit = m_lockWaitLimitMs;
        if (clock->now() - started > std::chrono::milliseconds(limit)) {
            if (limit < hpp_device_detail::kLockWaitCeilingMs) {
                m_lockWaitLimitMs = limit + hpp_device_detail::kLockWaitGrowthMs;
            }
            return false;
        }
        // A stopping transport ends the poll at once: its stop waits for the callers to leave.
        std::unique_lock lock(m_stopWaitLock);
        if (clock->wait_until(
                lock, m_stopWait, clock->now() + hpp_device_detail::kLockPoll, [this] { return !m_running; },
                "command lock")) {
            return false;
        }
    }
    return true;
}

HPP_STATUS CHPPDevice::SendCommand(const CHPPCol* collection, std::uint8_t* request, std::uint8_t* response,
                                   std::size_t responseSize, unsigned timeoutMs, unsigned compareLength) {
    if (!m_running) {
        return HPP_ERR_DEVICE_STOPPING;
    }
    if (collection == nullptr || request == nullptr) {
        return HPP_ERR_COLLECTION;
    }
    // A timeout above 60000 ms waits only 3000 ms, while 60000 itself is kept; 0 means write
    // without waiting.
    const unsigned waitMs =
        timeoutMs > hpp_device_detail::kLongestWaitMs ? hpp_device_detail::kWaitPastLongestMs : timeoutMs;
    // Each pass takes the command lock afresh, and RunRound releases it, so another sender may get
    // in between retries.
    for (int retries = 0;; ++retries) {
        if (!TakeCommandLock()) {
            return m_running ? HPP_ERR_CONTENTION : HPP_ERR_DEVICE_STOPPING;
        }
        std::uint8_t errorByte = 0;
        const Round round = RunRound(collection, request, response, responseSize, waitMs, compareLength, errorByte);
        switch (round) {
        case Round::Written:
            return HPP_SUCCESS;
        case Round::WriteFailed:
            return HPP_ERR_IO_FAILED;
        case Round::Stopped:
            return HPP_ERR_DEVICE_REMOVAL;
        case Round::LinkLost:
            return HPP_ERR_LINK_LOSS;
        case Round::Failed:
            return HPP_ERR_UNKNOWN;
        case Round::TimedOut:
            // A timed-out round is retried up to 3 times, so a command gets at most four rounds.
            if (retries < hpp_device_detail::kRetries) {
                continue;
            }
            return HPP_ERR_NOT_RESPONDING;
        case Round::Answered:
            // Error 7 is retried after a 500 ms pause, using the same count of 3 retries as
            // timeouts.
            if (errorByte == hpp_device_detail::kBusyError && retries < hpp_device_detail::kRetries) {
                platform::sleep_for(hpp_device_detail::kBusyPause, "busy pause");
                continue;
            }
            // Any other error byte is returned as the status, and 0 for a matched answer.
            return errorByte;
        }
    }
}

CHPPDevice::Round CHPPDevice::RunRound(const CHPPCol* collection, std::uint8_t* request, std::uint8_t* response,
                                       std::size_t responseSize, unsigned waitMs, unsigned compareLength,
                                       std::uint8_t& errorByte) {
    // Adopts the lock that TakeCommandLock took, so it is released on every return from this
    // round.
    std::unique_lock command(m_commandLock, std::adopt_lock);
    // Byte 0 of every request becomes the collection's report ID, whatever the caller put there.
    request[0] = collection->reportId;
    {
        std::lock_guard lock(m_responseLock);
        Pending pending;
        // The saved copy spans at least 4 bytes, so ProcessResponse can read its sub-id and
        // address.
        pending.frame.assign(request, request + std::max<std::size_t>(collection->outputLength,
                                                                      hpp_device_detail::kHeaderBytes));
        pending.compareLength = compareLength;
        // With no caller buffer the answer lands in m_internalResponse, and only its status
        // reaches the caller.
        pending.response = response != nullptr ? response : m_internalResponse.data();
        pending.responseSize = response != nullptr ? responseSize : m_internalResponse.size();
        m_pending = std::move(pending);
        m_errorByte = 0;
    }
    const auto clearPending = [this] {
        std::lock_guard lock(m_responseLock);
        m_pending.reset();
    };
    bool written = false;
    for (int attempt = 0; attempt < hpp_device_detail::kWriteAttempts && !written; ++attempt) {
        // The event is reset before each write, so a signal left over from before cannot count as
        // this write's answer.
        neosmart::ResetEvent(m_responseEvent);
        written = m_layer.IOHIDDeviceSetReport(m_device, devio::kIOHIDReportTypeOutput, collection->reportId, request,
                                               collection->outputLength) == devio::kIOReturnSuccess;
    }
    if (!written) {
        clearPending();
        return Round::WriteFailed;
    }
    if (waitMs == 0) {
        clearPending();
        return Round::Written;
    }
    // request[1] is the device index; it picks that device's link-loss event.
    const Round round = WaitForAnswer(request[1], waitMs);
    {
        std::lock_guard lock(m_responseLock);
        errorByte = m_errorByte;
        // The pending record is cleared under m_responseLock, so an answer arriving after a
        // timeout is not copied into the caller's buffer.
        m_pending.reset();
    }
    return round;
}

CHPPDevice::Round CHPPDevice::WaitForAnswer(std::uint8_t deviceIndex, unsigned waitMs) {
    neosmart::neosmart_event_t events[] = {m_stopEvent, m_responseEvent, GetLinkLossEvent(deviceIndex)};
    // The link-loss event joins the wait only when one is registered for this device index.
    const int count = events[2] ? 3 : 2;
    int index = 0;
    const int result = neosmart::WaitForMultipleEvents(events, count, false, waitMs, index);
    if (result == neosmart::WAIT_TIMEOUT) {
        return Round::TimedOut;
    }
    if (result != 0) {
        return Round::Failed;
    }
    // Index 0 is the stop event, 1 the answer and 2 the link loss.
    switch (index) {
    case 0:
        return Round::Stopped;
    case 1:
        return Round::Answered;
    default:
        return Round::LinkLost;
    }
}

std::optional<CHPPCol> CHPPDevice::CollectionAt(int slot) const {
    std::lock_guard lock(m_collectionsLock);
    return m_collections[slot];
}

std::optional<CHPPCol> CHPPDevice::CollectionForOutput(unsigned length) const {
    std::lock_guard lock(m_collectionsLock);
    for (const auto& slot : m_collections) {
        // Slots are searched in order, so the lowest slot with that length wins.
        if (slot && slot->outputLength == length) {
            return slot;
        }
    }
    return std::nullopt;
}

std::optional<CHPPCol> CHPPDevice::CollectionForInput(unsigned length) const {
    std::lock_guard lock(m_collectionsLock);
    for (const auto& slot : m_collections) {
        if (slot && slot->inputLength == length) {
            return slot;
        }
    }
    return std::nullopt;
}

HPP_STATUS CHPPDevice::Exchange(const CHPPCol* collection, std::vector<std::uint8_t>& frame, unsigned compareLength,
                                unsigned responseLength, std::uint8_t* out, unsigned timeoutMs) {
    // The buffer is at least 64 bytes, or responseLength plus the 4 header bytes when that is
    // longer; responseLength 16 keeps 64.
    std::vector<std::uint8_t> response(
        std::max<std::size_t>(hpp_device_detail::kSmallestResponse,
                              responseLength + hpp_device_detail::kHeaderBytes),
        0);
    const HPP_STATUS status =
        SendCommand(collection, frame.data(), response.data(), response.size(), timeoutMs, compareLength);
    if (status == HPP_SUCCESS && out != nullptr && responseLength > 0) {
        // Only the data after the 4 header bytes goes out: responseLength 16 copies response bytes
        // 4 to 19.
        std::memcpy(out, response.data() + hpp_device_detail::kHeaderBytes, responseLength);
    }
    return status;
}

namespace hpp_device_detail {

std::vector<std::uint8_t> register_frame(const CHPPCol& collection, std::uint8_t deviceIndex, std::uint8_t subId,
                                         std::uint8_t address) {
    // The frame is at least 7 bytes and zero-filled; byte 0 is left for the report ID that
    // RunRound writes.
    std::vector<std::uint8_t> frame(std::max<std::size_t>(collection.outputLength, kShortFrame), 0);
    frame[1] = deviceIndex;
    frame[2] = subId;
    frame[3] = address;
    return frame;
}

} // namespace hpp_device_detail

HPP_STATUS CHPPDevice::SetRegister(std::uint8_t deviceIndex, std::uint8_t reg, unsigned parameterLength,
                                   const std::uint8_t* parameters, unsigned timeoutMs) {
    return SetRegisterAndWaitForResponse(deviceIndex, reg, parameterLength, parameters, 0, nullptr, timeoutMs);
}

HPP_STATUS CHPPDevice::SetRegisterAndWaitForResponse(std::uint8_t deviceIndex, std::uint8_t reg,
                                                     unsigned parameterLength, const std::uint8_t* parameters,
                                                     unsigned responseLength, std::uint8_t* response,
                                                     unsigned timeoutMs) {
    // The collection is chosen by output length: 3 parameter bytes need a 7-byte collection.
    const auto collection = CollectionForOutput(parameterLength + hpp_device_detail::kHeaderBytes);
    if (!collection || (parameterLength > 0 && parameters == nullptr)) {
        return HPP_ERR_COLLECTION;
    }
    auto frame = hpp_device_detail::register_frame(*collection, deviceIndex, collection->setSubId, reg);
    std::copy_n(parameters, parameterLength, frame.begin() + hpp_device_detail::kHeaderBytes);
    // A plain write matches its answer on sub-id and register, a write awaiting data on the sub-id.
    const unsigned compareLength = response == nullptr ? 2 : 1;
    return Exchange(&*collection, frame, compareLength, responseLength, response, timeoutMs);
}

HPP_STATUS CHPPDevice::GetRegister(std::uint8_t deviceIndex, std::uint8_t reg, unsigned responseLength,
                                   std::uint8_t* buffer, unsigned timeoutMs) {
    // The request always goes out on the short collection, but the sub-id comes from the
    // collection whose input length fits the answer; responseLength 16 needs a 20-byte input
    // collection.
    const auto shortCollection = CollectionAt(kShort);
    const auto answering = CollectionForInput(responseLength + hpp_device_detail::kHeaderBytes);
    if (!shortCollection || !answering || buffer == nullptr) {
        return HPP_ERR_COLLECTION;
    }
    auto frame = hpp_device_detail::register_frame(*shortCollection, deviceIndex, answering->getSubId, reg);
    unsigned compareLength = 2;
    // The first 3 bytes of buffer go out as parameters, so buffer must hold at least 3 bytes as
    // well as room for the answer.
    for (std::size_t i = 0; i < hpp_device_detail::kParameterBytes; ++i) {
        frame[hpp_device_detail::kHeaderBytes + i] = buffer[i];
    }
    // Each leading nonzero parameter byte must also be echoed: buffer {0x05, 0, ...} makes
    // compareLength 3.
    for (std::size_t i = 0; i < hpp_device_detail::kParameterBytes && buffer[i] != 0; ++i) {
        ++compareLength;
    }
    return Exchange(&*shortCollection, frame, compareLength, responseLength, buffer, timeoutMs);
}

HPP_STATUS CHPPDevice::Function(std::uint8_t deviceIndex, std::uint8_t featureIndex, std::uint8_t functionId,
                                unsigned responseLength, std::uint8_t* buffer, unsigned timeoutMs) {
    const auto shortCollection = CollectionAt(kShort);
    if (!shortCollection || buffer == nullptr) {
        return HPP_ERR_COLLECTION;
    }
    auto frame = hpp_device_detail::register_frame(
        *shortCollection, deviceIndex, featureIndex,
        static_cast<std::uint8_t>(functionId * 16 + hpp_device_detail::kSoftwareId));
    std::copy_n(buffer, hpp_device_detail::kParameterBytes, frame.begin() + hpp_device_detail::kHeaderBytes);
    // The answer must echo the feature index and that byte.
    return Exchange(&*shortCollection, frame, 2, responseLength, buffer, timeoutMs);
}

void CHPPDevice::SetLinkLossEvent(std::uint8_t deviceIndex, neosmart::neosmart_event_t event) {
    // Device indexes 1 to kLinkLossSlots map to slots 0 onward; any other index is ignored here
    // and reads back as no event.
    if (deviceIndex < 1 || deviceIndex > kLinkLossSlots) {
        return;
    }
    std::lock_guard lock(m_linkLossLock);
    m_linkLoss[deviceIndex - 1] = std::move(event);
}

neosmart::neosmart_event_t CHPPDevice::GetLinkLossEvent(std::uint8_t deviceIndex) const {
    if (deviceIndex < 1 || deviceIndex > kLinkLossSlots) {
        return nullptr;
    }
    std::lock_guard lock(m_linkLossLock);
    return m_linkLoss[deviceIndex - 1];
}

} // namespace legacy
