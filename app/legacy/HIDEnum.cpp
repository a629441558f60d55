/*
 * Runs each vendor HID device the manager reports through an arrival path, which reads its
 * properties and hands every top-level collection to ProcessHidDevice, and sends removals to
 * ProcessDeviceRemoval. Callbacks get a numeric context rather than the object pointer. A global
 * registry maps that context to the enumerator from Init until Stop, so callbacks that arrive
 * later do nothing. Removals are queued on the Init thread's run loop, and their devices are held
 * in m_removals so that Stop can drop them even if the loop never runs again.
 */
#include "app/legacy/HIDEnum.h"

#include <atomic>
#include <map>
#include <mutex>
#include <variant>

namespace legacy {

namespace hid_enum_detail {

constexpr int kPositionShift = 56;
// Collection identifiers keep the device reference's low 56 bits and put the usage pair's position
// in the top 8 bits; reference 0x7f8a12345670 at position 2 gives 0x02007f8a12345670.
constexpr std::uint64_t kReferenceBits = (std::uint64_t{1} << kPositionShift) - 1;

std::mutex g_registryLock;
std::map<std::uintptr_t, CHIDEnum*> g_registry; // guarded by g_registryLock
// Contexts start at 1 and only grow, so the unset m_context of 0 never names a registration and a
// used context is not handed out again.
std::atomic<std::uintptr_t> g_nextContext{1};

} // namespace hid_enum_detail

CHIDEnum::~CHIDEnum() {
    Stop();
}

int CHIDEnum::Init() {
    // A repeated Init first tears down the previous manager and registration.
    Stop();
    m_manager = m_layer.IOHIDManagerCreate(nullptr, devio::kIOHIDOptionsTypeNone);
    if (!m_manager) {
        return 0;
    }
    m_context = hid_enum_detail::g_nextContext++;
    {
        // The enumerator is registered before the callbacks are installed, so the first matching
        // callback already finds it.
        std::lock_guard lock(hid_enum_detail::g_registryLock);
        hid_enum_detail::g_registry[m_context] = this;
    }
    void* const context = reinterpret_cast<void*>(m_context);
    const devio::HidMatching matching{kVendorId, {}};
    m_layer.IOHIDManagerSetDeviceMatching(m_manager, &matching);
    m_layer.IOHIDManagerRegisterDeviceMatchingCallback(m_manager, MatchingCallback, context);
    m_layer.IOHIDManagerRegisterDeviceRemovalCallback(m_manager, RemovalCallback, context);
    const auto loop = m_layer.CFRunLoopGetCurrent();
    {
        // The loop is stored under m_loopLock before scheduling, because RemovalCallback queues a
        // removal only while a loop is stored.
        std::lock_guard lock(m_loopLock);
        m_loop = loop;
    }
    m_layer.IOHIDManagerScheduleWithRunLoop(m_manager, loop, devio::kCFRunLoopCommonModes);
    return 1;
}

// The removals still queued would find nothing to do once the context is gone: their devices are let
// go here, with the loop, which may live on (the main thread's until the exit) and never run again.
void CHIDEnum::Stop() {
    {
        std::lock_guard lock(hid_enum_detail::g_registryLock);
        // The enumerator is unregistered first, so callbacks that run from here on find no
        // enumerator.
        hid_enum_detail::g_registry.erase(m_context);
    }
    devio::CFRunLoopRef loop;
    std::deque<devio::IOHIDDeviceRef> removals;
    {
        std::lock_guard lock(m_loopLock);
        // Taking the loop and the queued devices under the lock means a racing RemovalCallback has
        // either finished queueing or sees no loop; the taken devices are released when removals
        // leaves scope.
        loop = std::move(m_loop);
        removals.swap(m_removals);
    }
    // Without a manager, as before Init or after an earlier Stop, nothing more is done.
    if (m_manager) {
        m_layer.IOHIDManagerUnscheduleFromRunLoop(m_manager, loop, devio::kCFRunLoopCommonModes);
        m_layer.IOHIDManagerRegisterDeviceMatchingCallback(m_manager, nullptr, nullptr);
        m_layer.IOHIDManagerRegisterDeviceRemovalCallback(m_manager, nullptr, nullptr);
        m_layer.IOHIDManagerClose(m_manager, devio::kIOHIDOptionsTypeNone);
        m_manager.reset();
    }
}

int CHIDEnum::EnumerateHIDDevices() {
    if (!m_manager) {
        return 0;
    }
    const auto set = m_layer.IOHIDManagerCopyDevices(m_manager);
    if (!set) {
        return 0;
    }
    // Values in the set that are not devices are skipped.
    for (const auto& value : set->values) {
        if (const auto device = std::dynamic_pointer_cast<devio::IOHIDDevice>(value)) {
            ProcessDeviceArrival(device);
        }
    }
    return 1;
}

long CHIDEnum::GetLongProperty(const devio::IOHIDDeviceRef& device, const char* key, long fallback) {
    const auto property = m_layer.IOHIDDeviceGetProperty(device, key);
    const long* number = std::get_if<long>(&property);
    // A property that is not a long gives fallback; a number is cut to 32 bits signed, so
    // 0x100000005 reads as 5.
    return number != nullptr ? static_cast<long>(static_cast<std::int32_t>(*number)) : fallback;
}

void CHIDEnum::ProcessDeviceArrival(const devio::IOHIDDeviceRef& device) {
    if (!device) {
        return;
    }
    HID_DeviceInfo info;
    // Missing properties read as 0, and the IDs are cut to 16 bits.
    info.vendorId = static_cast<std::uint16_t>(GetLongProperty(device, devio::kIOHIDVendorIDKey, 0));
    info.productId = static_cast<std::uint16_t>(GetLongProperty(device, devio::kIOHIDProductIDKey, 0));
    info.versionNumber = static_cast<std::uint16_t>(GetLongProperty(device, devio::kIOHIDVersionNumberKey, 0));
    HID_CollectionInfo collection;
    collection.maxInputReportSize = static_cast<std::uint32_t>(GetLongProperty(device, devio::kIOHIDMaxInputReportSizeKey, 0));
    collection.maxOutputReportSize =
        static_cast<std::uint32_t>(GetLongProperty(device, devio::kIOHIDMaxOutputReportSizeKey, 0));
    collection.maxFeatureReportSize =
        static_cast<std::uint32_t>(GetLongProperty(device, devio::kIOHIDMaxFeatureReportSizeKey, 0));
    const auto property = m_layer.IOHIDDeviceGetProperty(device, devio::kIOHIDDeviceUsagePairsKey);
    const auto* pairs = std::get_if<devio::HidUsagePairs>(&property);
    // A device without usage pairs reports no collection at all.
    if (pairs == nullptr || pairs->empty()) {
        return;
    }
    const std::uint64_t reference =
        reinterpret_cast<std::uintptr_t>(device.get()) & hid_enum_detail::kReferenceBits;
    std::uint64_t position = 0;
    // Each usage pair is one collection, numbered from 0 in the property's order; every call
    // reuses the same info and collection objects.
    for (const auto& pair : *pairs) {
        collection.usagePage = static_cast<std::uint32_t>(pair.page);
        if (pair.usage) {
            collection.usage = static_cast<std::uint32_t>(*pair.usage);
        }
        collection.collectionId = (position << hid_enum_detail::kPositionShift) | reference;
        ++position;
        ProcessHidDevice(device, &info, &collection);
    }
}

CHIDEnum* CHIDEnum::Registered(void* context) {
    std::lock_guard lock(hid_enum_detail::g_registryLock);
    const auto it = hid_enum_detail::g_registry.find(reinterpret_cast<std::uintptr_t>(context));
    return it == hid_enum_detail::g_registry.end() ? nullptr : it->second;
}

void CHIDEnum::MatchingCallback(void* context, devio::IOReturn, void*, devio::IOHIDDeviceRef device) {
    if (auto* self = Registered(context)) {
        self->ProcessDeviceArrival(device);
    }
}

// Never handled inside the callback: queued on the loop, the device kept by the enumerator until the
// block's turn comes.
void CHIDEnum::RemovalCallback(void* context, devio::IOReturn, void*, devio::IOHIDDeviceRef device) {
    auto* self = Registered(context);
    if (self == nullptr) {
        return;
    }
    // The push and the block post happen under one hold of the lock, so Stop cannot take the queue
    // between them.
    std::lock_guard lock(self->m_loopLock);
    if (!self->m_loop) {
        return;
    }
    self->m_removals.push_back(std::move(device));
    // The block captures only the context, so it holds neither the enumerator nor the device; it
    // takes the oldest queued device, which keeps removals in arrival order.
    self->m_loop->perform([context] {
        if (auto* owner = Registered(context)) {
            if (const auto removed = owner->TakeRemoval()) {
                owner->ProcessDeviceRemoval(removed);
            }
        }
    });
}

devio::IOHIDDeviceRef CHIDEnum::TakeRemoval() {
    std::lock_guard lock(m_loopLock);
    if (m_removals.empty()) {
        return nullptr;
    }
    auto device = std::move(m_removals.front());
    m_removals.pop_front();
    return device;
}

std::uint8_t CHPPEnum::GetReportId(const HID_CollectionInfo* collection) {
    // A null collection also yields 0xFF.
    if (collection == nullptr || collection->usagePage != kHidppUsagePage) {
        return 0xFF;
    }
    switch (collection->usage) {
    case 1:
        return 0x10;
    case 2:
    case 4:
        return 0x11;
    default:
        return 0xFF;
    }
}

} // namespace legacy
