/*
 * CEnumerator lists the supported products from the receiver tables, turns HID collections
 * reported to it into receiver or bootloader devices, and keeps them in a map keyed by handle
 * under the recursive m_mapLock. Device lifetime rests on each device's usage count: GetDevice or
 * DeviceHold takes a hold, ReleaseDevice drops it, and EndDevice drops the map's own hold and
 * waits for the rest before destroying. Removal empties a map entry first and ends the device
 * outside the lock; CleanUpDeviceMap later erases the empty entries. Start runs the first
 * enumeration and waits on the pending-arrival count, and Signal holds back the removal of the
 * handle under update.
 */
#include "app/legacy/Enumerator.h"

#include <utility>

#include "app/legacy/Client.h"
#include "app/legacy/DFU.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/HidDevice.h"
#include "app/legacy/Receiver.h"
#include "devio/Source/ReceiverTable.h"

namespace legacy {

namespace enumerator_detail {

constexpr unsigned kShortestScanPeriodMs = 100;
constexpr std::uint32_t kHandleCountBits = 0xFFFFFF;
constexpr int kTagShift = 24;

std::atomic<std::uint32_t> g_handleCounter{1};

// The 64-bit sign extension of (tag << 24) | count: handles of tag 255 read as -16777215, -16777214...
ML_HANDLE make_handle(unsigned char tag) {
    // The count keeps 24 bits and wraps to 0 after 0xFFFFFF. Worked example: tag 255 with count 1
    // gives 0xFF000001, which as int32 is -16777215.
    const std::uint32_t count = g_handleCounter++ & kHandleCountBits;
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(tag) << kTagShift | count);
    return static_cast<ML_HANDLE>(static_cast<std::int64_t>(value));
}

// Maps a listed receiver kind to its class. Any other kind, including kBootloaderKind and
// kUnlisted, gives nullptr, which ProcessHPPDevice treats as failure.
std::unique_ptr<CReceiver> make_receiver(const devio::IOHIDDeviceRef& device, std::uint32_t kind) {
    switch (kind) {
    case 0:
        return std::make_unique<CCindralReceiver>(device);
    case 2:
    case 3:
    case 10:
        return std::make_unique<CVelqaReceiver>(device, kind);
    case 4:
        return std::make_unique<CMLReceiver>(device, kind);
    case 9:
        return std::make_unique<CMLGamingReceiver>(device);
    default:
        return nullptr;
    }
}

} // namespace enumerator_detail

CEnumerator::CEnumerator()
    : m_arrivalsDone(neosmart::CreateEvent(true, false)), m_abort(neosmart::CreateEvent(true, false)) {
    // Only rows with a legacy kind are listed.
    for (const auto& row : devio::ReceiverTable::rows()) {
        if (row.legacy_kind != devio::ReceiverTable::kNoLegacyKind) {
            m_receivers.push_back({static_cast<std::uint16_t>(row.pid), row.legacy_kind, row.legacy_collections});
        }
    }
    for (const auto& row : devio::ReceiverTable::dfu_rows()) {
        // Bootloader rows take their product id from the key's low 16 bits (key 0x12345678 gives
        // 0x5678), with kBootloaderKind and no collection mask.
        if (row.kind == 3) {
            m_receivers.push_back({static_cast<std::uint16_t>(row.key & 0xFFFF), kBootloaderKind, 0});
        }
    }
}

CEnumerator::~CEnumerator() {
    // The client is stopped before the devices are ended.
    Singleton<CClient>::Instance().Stop();
    Stop();
}

int CEnumerator::Start() {
    // AddPendingDevices resets m_arrivalsDone only when the count leaves 0, so the count must
    // start at 0 here.
    m_pendingArrivals = 0;
    if (Init() == 0) {
        return 0;
    }
    // Set before enumerating, so the wait below returns at once when no arrival was added.
    neosmart::SetEvent(m_arrivalsDone);
    EnumerateHIDDevices();
    const neosmart::neosmart_event_t ends[] = {m_arrivalsDone, m_abort};
    int index = 0;
    // Ends on all arrivals done, an abort or 30 s. The outcome is not checked, so
    // enumeration-complete is signalled in every case.
    neosmart::WaitForMultipleEvents(ends, 2, false, kFirstEnumerationWaitMs, index);
    Singleton<CClient>::Instance().Signal(ML_EVENT_ENUMERATION_COMPLETE, 0, 0);
    m_enumerated = true;
    Singleton<CDFU>::Instance().DoRepositoryRefresh();
    m_started = true;
    return 1;
}

void CEnumerator::Stop() {
    if (!m_started) {
        return;
    }
    CHIDEnum::Stop();
    // Devices are moved out under the lock but ended without it, for the reason given in
    // RemoveDevice. This leaves empty entries for CleanUpDeviceMap.
    std::vector<std::unique_ptr<CDevice>> devices;
    {
        std::lock_guard lock(m_mapLock);
        for (auto& [handle, device] : m_devices) {
            if (device) {
                devices.push_back(std::move(device));
            }
        }
    }
    for (auto& device : devices) {
        EndDevice(std::move(device));
    }
    CleanUpDeviceMap();
    m_started = false;
}

void CEnumerator::AbortEnumeration(bool abort) {
    if (abort) {
        neosmart::SetEvent(m_abort);
    } else {
        neosmart::ResetEvent(m_abort);
    }
}

CDevice* CEnumerator::GetDevice(ML_HANDLE handle) {
    std::lock_guard lock(m_mapLock);
    const auto it = m_devices.find(handle);
    // The hold is taken under the map lock. Either it lands before a removal empties the entry,
    // and that removal's WaitForLock then waits for it, or the entry is already empty and nothing
    // is returned.
    if (it == m_devices.end() || !it->second || !it->second->Lock()) {
        return nullptr;
    }
    return it->second.get();
}

void CEnumerator::ReleaseDevice(CDevice* device) {
    if (device != nullptr) {
        device->Unlock();
    }
}

bool CEnumerator::GetDeviceInfo(ML_HANDLE handle, ML_DEVICEINFO* info) {
    std::lock_guard lock(m_mapLock);
    const auto it = m_devices.find(handle);
    if (it == m_devices.end() || !it->second) {
        return false;
    }
    // A null info turns the call into a bare existence check.
    if (info != nullptr) {
        *info = it->second->Info();
    }
    return true;
}

void CEnumerator::GetAllDeviceHandles(std::vector<unsigned long>& handles) {
    handles.clear();
    std::lock_guard lock(m_mapLock);
    for (const auto& [handle, device] : m_devices) {
        // Empty entries left by a removal are skipped.
        if (device) {
            handles.push_back(handle);
        }
    }
}

ML_HANDLE CEnumerator::FindTagged(long kind, std::uint64_t value) {
    // The caller must hold m_mapLock. The first match in ascending handle order wins, and devices
    // whose handle is 0 are never matched.
    for (const auto& [handle, device] : m_devices) {
        if (device && device->Handle() != 0 && device->IsTag(kind, value)) {
            return handle;
        }
    }
    return 0;
}

ML_HANDLE CEnumerator::FindDevice(unsigned long kind, unsigned long value) {
    std::lock_guard lock(m_mapLock);
    // The cast undoes the unsigned wrap: kTagHidDevice (-2), passed as an unsigned long, comes
    // back as -2.
    return FindTagged(static_cast<long>(kind), value);
}

ML_HANDLE CEnumerator::AddDevice(std::unique_ptr<CDevice> device, unsigned char tag) {
    const ML_HANDLE handle = enumerator_detail::make_handle(tag);
    // The handle is set before the entry is made, so FindTagged never sees this device with handle
    // 0. An entry under the same handle would be replaced.
    device->SetHandle(handle);
    std::lock_guard lock(m_mapLock);
    m_devices[handle] = std::move(device);
    return handle;
}

void CEnumerator::EndDevice(std::unique_ptr<CDevice> device) {
    // The map's own hold (the count starts at 1) must be dropped first, or WaitForLock would wait
    // on it forever. Stop then signals removal, and destruction comes only after the last user has
    // let go.
    device->Unlock();
    device->Stop();
    device->WaitForLock();
    device.reset();
}

int CEnumerator::RemoveDevice(ML_HANDLE handle) {
    {
        std::lock_guard lock(m_mapLock);
        const auto it = m_devices.find(handle);
        if (it == m_devices.end() || !it->second) {
            m_devices[handle]; // an empty entry, erased by the next clean-up
            return 0;
        }
    }
    // Children are removed before their parent, and each child's own children before it.
    RemoveChildren(handle);
    std::unique_ptr<CDevice> device;
    {
        std::lock_guard lock(m_mapLock);
        auto& entry = m_devices[handle];
        device = std::move(entry);
    }
    // Another removal may have emptied the entry between the two locked scopes; then only one of
    // them ends the device.
    if (!device) {
        return 0;
    }
    // The map's lock is not held here: the device's own threads take it while they end.
    EndDevice(std::move(device));
    return 1;
}

void CEnumerator::RemoveChildren(ML_HANDLE handle) {
    std::vector<ML_HANDLE> children;
    {
        std::lock_guard lock(m_mapLock);
        for (const auto& [child, device] : m_devices) {
            // Skipping the device itself keeps a device that names itself as parent from recursing
            // forever.
            if (device && child != handle && device->Info().Parent == handle) {
                children.push_back(child);
            }
        }
    }
    for (const ML_HANDLE child : children) {
        RemoveDevice(child);
    }
}

void CEnumerator::CleanUpDeviceMap() {
    std::lock_guard lock(m_mapLock);
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        // erase answers the next iterator, so the loop stays valid.
        it = it->second ? std::next(it) : m_devices.erase(it);
    }
}

void CEnumerator::AddPendingDevices(int count) {
    // A count of 0 is ignored, so the event is never reset with nothing left to complete it.
    if (count == 0) {
        return;
    }
    // Worked example: the count goes from 0 to 3 and the event is reset; three
    // CompleteDeviceArrival calls take it 3→2→1→0, and the last call, seeing 1, sets the event.
    if (m_pendingArrivals.fetch_add(count) == 0) {
        neosmart::ResetEvent(m_arrivalsDone);
    }
}

void CEnumerator::CompleteDeviceArrival() {
    if (m_pendingArrivals.fetch_sub(1) == 1) {
        neosmart::SetEvent(m_arrivalsDone);
    }
}

int CEnumerator::ScanActivity(unsigned periodMs) {
    // 0 and any period of at least 100 ms are accepted; 50 is rejected.
    if (periodMs > 0 && periodMs < enumerator_detail::kShortestScanPeriodMs) {
        return ML_INVALID_PARAM;
    }
    m_scanPeriod = periodMs;
    std::vector<unsigned long> handles;
    GetAllDeviceHandles(handles);
    for (const auto handle : handles) {
        // The hold keeps the device alive for the call. A device removed since the handles were
        // listed gives an empty hold and is skipped.
        const DeviceHold held(*this, handle);
        if (held.get() != nullptr) {
            held.get()->ScanActivity(periodMs);
        }
    }
    return ML_SUCCESS;
}

void CEnumerator::SetPendingHandle(ML_HANDLE handle) {
    std::lock_guard lock(m_pendingLock);
    m_pendingHandle = handle;
    // A new pending handle starts with no held removal.
    m_heldRemoval = false;
}

bool CEnumerator::ClearPendingHandle() {
    std::lock_guard lock(m_pendingLock);
    m_pendingHandle = 0;
    return std::exchange(m_heldRemoval, false);
}

void CEnumerator::Signal(ML_EVENTTYPE event, ML_HANDLE handle, std::uint64_t parameter) {
    if (event == ML_EVENT_DEVICE_REMOVAL) {
        std::lock_guard lock(m_pendingLock);
        // A removal for handle 0 is never held back.
        if (handle != 0 && handle == m_pendingHandle) {
            m_heldRemoval = true;
            return;
        }
    }
    Singleton<CClient>::Instance().Signal(event, handle, parameter);
}

std::uint32_t CEnumerator::FindReceiver(std::uint16_t productId, std::uint16_t* collections) const {
    for (const auto& row : m_receivers) {
        // The first matching row wins. collections is written only on a match.
        if (row.productId == productId) {
            if (collections != nullptr) {
                *collections = row.collections;
            }
            return row.kind;
        }
    }
    return kUnlisted;
}

std::size_t CEnumerator::GetDeviceCount() {
    std::vector<unsigned long> handles;
    GetAllDeviceHandles(handles);
    return handles.size();
}

ML_HANDLE CEnumerator::GetFirstAvailableReceiver() {
    std::lock_guard lock(m_mapLock);
    for (const auto& [handle, device] : m_devices) {
        // The first in ascending handle order that is either a receiver or a DFU device.
        if (device && (device->DeviceType() == ML_DEVTYPE_RECEIVER || device->DeviceType() == ML_DEVTYPE_DFU)) {
            return handle;
        }
    }
    return 0;
}

ML_HANDLE CEnumerator::GetFirstAvailableWirelessDevice() {
    std::lock_guard lock(m_mapLock);
    for (const auto& [handle, device] : m_devices) {
        if (device && device->DeviceType() != ML_DEVTYPE_RECEIVER) {
            return handle;
        }
    }
    return 0;
}

int CEnumerator::ProcessHidDevice(const devio::IOHIDDeviceRef& device, HID_DeviceInfo* info,
                                  HID_CollectionInfo* collection) {
    if (info == nullptr || collection == nullptr) {
        return 0;
    }
    {
        std::lock_guard lock(m_mapLock);
        // A collection already in the map counts as handled (1), before any vendor or product
        // check.
        if (FindTagged(kTagCollection, collection->collectionId) != 0) {
            return 1;
        }
    }
    if (info->vendorId != kVendorId) {
        return 0;
    }
    const std::uint32_t kind = FindReceiver(info->productId, nullptr);
    if (kind == kUnlisted) {
        return 0;
    }
    // HID++ collections (usage 1 or 2) go to the receiver path, and bootloader collection usage 1
    // goes to the DFU path. Every other collection is refused.
    if (collection->usagePage == kHidppUsagePage && (collection->usage == 1 || collection->usage == 2)) {
        return ProcessHPPDevice(device, info, collection);
    }
    if (collection->usagePage == kBootloaderUsagePage && collection->usage == 1) {
        return ProcessHidDFUDevice(device, info, collection);
    }
    return 0;
}

int CEnumerator::ProcessHPPDevice(const devio::IOHIDDeviceRef& device, HID_DeviceInfo* info,
                                  HID_CollectionInfo* collection) {
    ML_HANDLE handle = 0;
    unsigned mask = 0;
    {
        std::lock_guard lock(m_mapLock);
        // Each HID device reference gets one receiver, found by its tag, and each of its
        // collections arrives through this path.
        handle = FindTagged(kTagHidDevice, HidDeviceTag(device));
    }
    if (handle == 0) {
        std::uint16_t collections = 0;
        auto made = enumerator_detail::make_receiver(device, FindReceiver(info->productId, &collections));
        if (!made) {
            return 0;
        }
        // The mask comes from the list only when the receiver is new. For a receiver that already
        // exists it stays 0.
        mask = collections;
        handle = AddDevice(std::move(made), kEnumerationTag);
    }
    const DeviceHold held(*this, handle);
    // The cast fails when the tag matched a device that is not a receiver.
    auto* receiver = dynamic_cast<CReceiver*>(held.get());
    if (receiver == nullptr) {
        return 0;
    }
    const std::uint8_t reportId = GetReportId(collection);
    // A second collection with the same report id is refused.
    if (receiver->HasCollection(reportId)) {
        return 0;
    }
    const bool stored = receiver->InitCollection(collection, reportId);
    // The receiver is set up and started once: only after this collection is stored, the mask's
    // collections are all present and FirstStart agrees. It scans only if Start succeeds.
    if (stored && receiver->HasAllCollections(mask) && receiver->FirstStart()) {
        receiver->Init(info);
        if (receiver->Start() != 0) {
            receiver->Scan();
        }
    }
    return stored ? 1 : 0;
}

int CEnumerator::ProcessHidDFUDevice(const devio::IOHIDDeviceRef& device, HID_DeviceInfo* info,
                                     HID_CollectionInfo* collection) {
    {
        std::lock_guard lock(m_mapLock);
        // Unlike ProcessHidDevice, a known collection answers 0 here.
        if (FindTagged(kTagCollection, collection->collectionId) != 0) {
            return 0;
        }
    }
    // The device enters the map before Init, so the hold below can find it by handle.
    const ML_HANDLE handle = AddDevice(std::make_unique<CHidDevice>(device), kEnumerationTag);
    const DeviceHold held(*this, handle);
    auto* bootloader = dynamic_cast<CHidDevice*>(held.get());
    if (bootloader == nullptr || bootloader->Init(info, collection, GetReportId(collection)) == 0) {
        return 0;
    }
    const int started = bootloader->Start();
    if (started == 0) {
        return 0;
    }
    // A nonzero pendingModelId means an update is waiting for a bootloader. The handle is recorded
    // before the DFU worker is woken.
    if (pendingModelId != 0) {
        dfuDeviceHandle = handle;
        Singleton<CDFU>::Instance().SetEvent(DFUWE_DFU_DEVICE_ARRIVED);
    }
    return started;
}

void CEnumerator::ProcessDeviceRemoval(const devio::IOHIDDeviceRef& device) {
    ML_HANDLE handle = 0;
    {
        std::lock_guard lock(m_mapLock);
        handle = FindTagged(kTagHidDevice, HidDeviceTag(device));
    }
    if (handle != 0) {
        RemoveDevice(handle);
    }
    // Runs even when no device matched, erasing empty entries from this and earlier removals.
    CleanUpDeviceMap();
}

} // namespace legacy
