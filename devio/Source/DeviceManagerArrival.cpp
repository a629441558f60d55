// The device manager's arrivals and removals: hardware devices become devices (or receiver buses),
// are listed and announced, and leave again; and the two device-list queries.

#include <utility>
#include <vector>

#include "devio/Source/Continuation.h"
#include "devio/Source/Device.h"
#include "devio/Source/DeviceManager.h"
#include "devio/Source/DeviceManagerTrace.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/IAccessoryBus.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/ReceiverTable.h"
#include "devio/Source/VerrinPacketLayer.h"
#include "devio/Source/VerrinTransport.h"

namespace devio {

using namespace manager_trace;

namespace device_manager_arrival_detail {

// Product ids 0xC500 through 0xC5FF, both ends included, form the receiver range used by
// device_should_be_detected: a USB device in it passes under the Ombrix switch even when the Usb
// switch is off.
constexpr int kFirstReceiverPid = 0xC500;
constexpr int kLastReceiverPid = 0xC5FF;

bool in_receiver_range(int pid) {
    return pid >= kFirstReceiverPid && pid <= kLastReceiverPid;
}

// A record's product id: its alternate one, when set, replaces it.
bool verrin_record_matches(const VerrinDevice& record, IHardwareDevice& hwdev) {
    // The bus type must be equal, while a zero bus port or a zero product id in the record matches
    // any. Example: a record with pid 0x1234 and alternate_pid 0x5678 matches a device reporting
    // 0x5678 and not one reporting 0x1234.
    const int pid = record.alternate_pid != 0 ? record.alternate_pid : record.pid;
    return record.bus_type == hwdev.bus_type() && (record.bus_port == 0 || record.bus_port == hwdev.bus_port()) &&
           (pid == 0 || pid == hwdev.pid());
}

std::shared_ptr<IHardwareBus> accessory_bus_of(const std::shared_ptr<IDevice>& device) {
    return std::dynamic_pointer_cast<IHardwareBus>(device->is_accessory_bus());
}

} // namespace device_manager_arrival_detail

void DeviceManager::onPlug(std::shared_ptr<IHardwareDevice> hwdev) {
    DEVIO_TRACE(kTag, kInfo, "calling onPlugHandler(pid=0x%x)", hwdev->pid());
    // The handler's future is dropped, so the outcome of an arrival reported by a bus event,
    // including a receiver's registration, is not waited on here.
    onPlugHandler(std::move(hwdev)).ignore();
}

future<void> DeviceManager::onPlugHandler(std::shared_ptr<IHardwareDevice> hwdev) {
    // Steps run in a fixed order: open, switch check, duplicate check, adapters, construction,
    // listing, subscription, announcement and, for a receiver, bus registration. A device that
    // fails either of the first two checks is neither listed nor announced.
    const int pid = hwdev->pid();
    DEVIO_TRACE(kTag, kInfo, "pid=0x%x begin...", pid);
    DEVIO_TRACE(kTag, kInfo, "path=%s", hwdev->path().c_str());
    if (!hwdev->open()) {
        DEVIO_TRACE(kTag, kInfo, "ignoring device it could not open");
        DEVIO_TRACE(kTag, kInfo, "pid=0x%x end...", pid);
        return make_ready_future();
    }
    if (!device_should_be_detected(hwdev)) {
        DEVIO_TRACE(kTag, kInfo, "ignoring suppressed device");
        DEVIO_TRACE(kTag, kInfo, "pid=0x%x end...", pid);
        return make_ready_future();
    }
    // The list compares hardware devices by path, so a second object with the same path as a
    // listed one counts as already present.
    if (const auto listed = m_deviceList.find(hwdev); listed != m_deviceList.end()) {
        DEVIO_TRACE(kTag, kInfo, "  -- there is already a device for hwdev: %p", static_cast<void*>(hwdev.get()));
        dumpDevices();
        if (const auto bus = device_is_bus(listed->second)) {
            DEVIO_TRACE(kTag, kInfo,
                        "already present device is a receiver bus, waiting for receiver enumeration to finish");
            // A duplicate arrival of a receiver that is still registering returns a future that
            // settles with that registration's outcome, and outcome.get() passes its error on.
            // Without a registration in flight, the duplicate completes at once.
            shared_future<void> enumerating = bus->enumerating();
            if (enumerating.valid()) {
                enumerating.on(immediate());
                return enumerating.then(
                    [pid](future<void> outcome) {
                        DEVIO_TRACE(kTag, kInfo,
                                    "DeviceManager::onPlugHandler done waiting for receiver enumeration to finish");
                        DEVIO_TRACE(kTag, kInfo, "DeviceManager::onPlugHandler(pid=0x%x) ...end", pid);
                        outcome.get();
                    },
                    "DevMgr onPlugHandler enumerating 2");
            }
        }
        DEVIO_TRACE(kTag, kInfo, "DeviceManager::onPlug(pid=0x%x) ...end", pid);
        return make_ready_future();
    }
    // Adapters are applied after the duplicate check, and the list is keyed by the adapted
    // hardware device rather than the one the bus reported.
    hwdev = applyDeviceAdapters(std::move(hwdev));
    // The device kind is chosen with BusType::Usb whatever bus the hardware device is on, so the
    // receiver table is consulted as it would be for USB.
    const auto device = makeDevice(hwdev, BusType::Usb, hwdev->pid());
    DEVIO_TRACE(kTag, kInfo, "   -- adding device pid=0x%x to m_deviceList", pid);
    m_deviceList.emplace(hwdev, device);
    DEVIO_TRACE(kTag, kInfo, "   -- m_deviceList[%p] = %p", static_cast<void*>(hwdev.get()),
                static_cast<void*>(device.get()));
    dumpDevices();
    Subscriber<IIDevice::AttributeChange>::subscribe(device, m_executor);
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onDeviceArrival", pid);
    Producer<IIDeviceManager::ArrivalRemoval>::produce(
        [device](IIDeviceManager::ArrivalRemoval* subscriber) { subscriber->onDeviceArrival(device); },
        "DeviceManager::ArrivalRemoval::onDeviceArrival");
    // A receiver is announced as a device first and registered as a bus afterwards.
    if (const auto bus = device_is_bus(device)) {
        // add_bus_with_retry catches a std::runtime_error from registration and hands the bus to
        // the retry timer, so this future fails only on other errors.
        return add_bus_with_retry(bus);
    }
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::onPlug(pid=0x%x) ...end", pid);
    return make_ready_future();
}

bool DeviceManager::device_should_be_detected(const std::shared_ptr<IHardwareDevice>& hwdev) const {
    // USB devices pass when the Usb switch is on, or when the pid lies in the receiver range and
    // the Ombrix switch is on. Example: with Usb off and Ombrix on, pid 0xC52B is detected and pid
    // 0x0A00 is suppressed. Each other bus type follows one switch, and any unlisted type passes.
    switch (hwdev->bus_type()) {
    case BusType::Usb:
        return (device_manager_arrival_detail::in_receiver_range(hwdev->pid()) &&
                mirror(ConfigItem::Ombrix)) ||
               mirror(ConfigItem::Usb);
    case BusType::Ombrix:
        return mirror(ConfigItem::Ombrix);
    case BusType::Bluetooth:
        return mirror(ConfigItem::Bluetooth);
    case BusType::Ble:
        return mirror(ConfigItem::Ble);
    default:
        return true;
    }
}

std::shared_ptr<IHardwareDevice> DeviceManager::applyDeviceAdapters(std::shared_ptr<IHardwareDevice> hwdev) {
    // Only devices speaking the Verpp feature protocol are wrapped. The first matching record, in
    // the configuration's order, decides the framing; with no match the device is used as it is.
    if (hwdev->feature_protocol() != FeatureProtocol::Verpp) {
        return hwdev;
    }
    for (const auto& record : m_current_configuration->get_verrin_devices()) {
        if (device_manager_arrival_detail::verrin_record_matches(record, *hwdev)) {
            DEVIO_TRACE(kTag, kInfo, "There is a verrin entry with pid 0x%04x", hwdev->pid());
            // m_verrin_framer is called directly, so it must be set before a matching device
            // arrives.
            return m_verrin_framer(hwdev, record);
        }
    }
    return hwdev;
}

std::shared_ptr<IHardwareDevice> DeviceManager::stack_verrin_framings(std::shared_ptr<IHardwareDevice> hwdev,
                                                                    const VerrinDevice& record) {
    constexpr unsigned int kHeaderSize = 2; // report id and device index open every packet
    const int pid = hwdev->pid();
    // The transport goes beneath the packet layer only when the record has a prefix or asks for a
    // length; the packet layer is always the outermost. Example: an empty prefix with with_length
    // false gives a packet layer straight over the hardware device.
    if (!record.prefix.empty() || record.with_length) {
        DEVIO_TRACE(kTag, kInfo, "Adding VerrinTransport for pid 0x%04x", pid);
        hwdev = std::make_shared<VerrinTransport>(std::move(hwdev), record.prefix, record.with_length);
    }
    DEVIO_TRACE(kTag, kInfo, "Adding VerrinPacketLayer for pid 0x%04x", pid);
    return std::make_shared<VerrinPacketLayer>(std::move(hwdev), record.packet_size, kHeaderSize);
}

std::shared_ptr<IDevice> DeviceManager::makeDevice(std::shared_ptr<IHardwareDevice> hwdev, BusType bus_type,
                                                   int pid) {
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::makeDevice enter");
    // A receiver is made only when the Ombrix switch is on and ReceiverTable::slots has an entry
    // for the bus type and pid; otherwise an ordinary device is made. A receiver is not given the
    // persistent folder here, because add_bus_async hands it over once the bus finishes
    // registering.
    if (mirror(ConfigItem::Ombrix)) {
        if (const auto slots = ReceiverTable::slots(bus_type, pid)) {
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::makeDevice making a ombrix bus");
            auto receiver = m_receiver_maker(shared_from_this(), std::move(hwdev), *slots, m_current_configuration);
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::makeDevice initializing ombrix bus");
            receiver->initDevice(shared_from_this());
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::makeDevice exit, made bus");
            return receiver;
        }
    }
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::makeDevice making a device");
    auto device = Device::CreateDevice(shared_from_this(), std::move(hwdev), m_current_configuration);
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::makeDevice initializing a device");
    device->initDevice(shared_from_this());
    device->persistent_data_directory(m_persistent_folder);
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::makeDevice exit, made device");
    return device;
}

// Only a receiver is both a device and a bus; any other device is a bus only through its hub face.
std::shared_ptr<IHardwareBus> DeviceManager::device_is_bus(const std::shared_ptr<IDevice>& device) {
    if (auto receiver = std::dynamic_pointer_cast<IHardwareBus>(device)) {
        return receiver;
    }
    return device_manager_arrival_detail::accessory_bus_of(device);
}

void DeviceManager::dumpDevices() const {
    DEVIO_TRACE(kTag, kDetail, "---- DeviceManager::dumpDevices() begin... ----");
    for (const auto& [hwdev, device] : m_deviceList) {
        DEVIO_TRACE(kTag, kDetail, "  -- device with pid: 0x%x - %s", device->pid(), device->path().c_str());
    }
    DEVIO_TRACE(kTag, kDetail, "---- DeviceManager::dumpDevices() ...end ----");
}

void DeviceManager::onUnplug(std::shared_ptr<IHardwareDevice> hwdev) {
    const int pid = hwdev->pid();
    DEVIO_TRACE(kTag, kDetail, "DeviceManager::onUnplug(pid=0x%x) begin...", pid);
    DEVIO_TRACE(kTag, kInfo, "path=%s", hwdev->path().c_str());
    if (const auto listed = m_deviceList.find(hwdev); listed == m_deviceList.end()) {
        DEVIO_TRACE(kTag, kInfo, "that hwdev is not an existing device");
    } else {
        const auto device = listed->second;
        // A receiver's paired devices leave before it.
        if (const auto bus = device_is_bus(device)) {
            DEVIO_TRACE(kTag, kDetail, "DeviceManager::onUnplug receiver removing bus");
            removeBus(bus);
        }
        // The device is uninitialized before its removal is announced, so subscribers receive a
        // device that has already been taken down.
        device->uninitDevice();
        DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onDeviceRemoval", pid);
        Producer<IIDeviceManager::ArrivalRemoval>::produce(
            [device](IIDeviceManager::ArrivalRemoval* subscriber) { subscriber->onDeviceRemoval(device); },
            "DeviceManager::ArrivalRemoval::onDeviceRemoval");
        DEVIO_TRACE(kTag, kDetail, "   -- removing device pid=0x%x from m_deviceList", pid);
        // Looked up again: the removals above changed the list.
        m_deviceList.erase(hwdev);
    }
    dumpDevices();
    DEVIO_TRACE(kTag, kDetail, "DeviceManager::onUnplug(pid=0x%x) ...end", pid);
}

void DeviceManager::onBecomeAccessoryBus(std::shared_ptr<IDevice> device) {
    // A hub that becomes an accessory bus is registered with retries; the returned future is
    // dropped and not waited on.
    if (const auto bus = device_manager_arrival_detail::accessory_bus_of(device)) {
        add_bus_with_retry(bus).ignore();
    }
}

void DeviceManager::onRemoveAccessoryBus(std::shared_ptr<IDevice> device) {
    if (const auto bus = device_manager_arrival_detail::accessory_bus_of(device)) {
        // After the hub's devices are unplugged, reenumerate_busses rebuilds the whole platform
        // bus stack when the buses are up, asks an in-flight bring-up to repeat, or does nothing
        // when nothing has come up yet.
        removeBus(bus);
        reenumerate_busses().ignore();
    }
}

void DeviceManager::on_subscribe(IIDeviceManager::ArrivalRemoval* /*subscriber*/) {
    DEVIO_TRACE(kTag, kInfo, "-api- ArrivalRemoval");
    // Each arrival subscription queues a bring-up, and lazyInitializeHardwareBusses either joins
    // one in flight or returns at once when already connected. No caller waits on it, so a
    // DevioException or executor_error is extracted and reported through report_unreported_error
    // rather than passed on.
    m_executor
        .run_impl(
            [this] {
                auto bringup = lazyInitializeHardwareBusses();
                bringup.on(m_executor);
                bringup
                    .then(
                        [this](future<void> outcome) {
                            try {
                                outcome.get();
                            } catch (const DevioException& error) {
                                error.extract();
                                report_unreported_error("on_subscribe");
                            } catch (executor_error& error) {
                                DevioException::extract(error);
                                report_unreported_error("on_subscribe");
                            }
                        },
                        "DevMgr on_subscribe extract")
                    .ignore();
            },
            "DevMgr on_subscribe lazyInit")
        .ignore();
}

future<std::vector<std::shared_ptr<IDevice>>> DeviceManager::devices_async() {
    DEVIO_TRACE(kTag, kInfo, "enter");
    return m_executor.run_impl(
        [this] {
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::devices_async on jobqueue");
            auto bringup = lazyInitializeHardwareBusses();
            bringup.on(m_executor);
            // A bring-up failure is rethrown by outcome.get() and fails the query. Otherwise every
            // hardware bus is refreshed and the list is copied in path order.
            return bringup.then(
                [this](future<void> outcome) {
                    outcome.get();
                    for (const auto& bus : m_hardware_busses) {
                        bus->refresh();
                    }
                    std::vector<std::shared_ptr<IDevice>> listed;
                    for (const auto& [hwdev, device] : m_deviceList) {
                        DEVIO_TRACE(kTag, kInfo, "-api- DeviceManager::devices_async device pid %x", device->pid());
                        listed.push_back(device);
                    }
                    DEVIO_TRACE(kTag, kInfo, "-api- DeviceManager::devices_async exit, returned %d devices:",
                                static_cast<int>(listed.size()));
                    return listed;
                },
                "DevMgr devices lazyInit");
        },
        "DevMgr devices");
}

future<std::vector<std::shared_ptr<IDevice>>> DeviceManager::devices_on_bus_async(std::shared_ptr<IDevice> device) {
    return m_executor.run_impl(
        [this, device = std::move(device)] {
            std::vector<std::shared_ptr<IDevice>> found;
            // Only a device that is itself an IHardwareBus, that is a receiver, is matched; a
            // hub's accessory bus is not, and any other device yields an empty list. Devices are
            // matched by pointer equality with their hardware device's bus.
            const auto bus = std::dynamic_pointer_cast<IHardwareBus>(device);
            if (!bus) {
                return found;
            }
            for (const auto& [hwdev, listed] : m_deviceList) {
                if (hwdev->bus() == bus) {
                    found.push_back(listed);
                }
            }
            return found;
        },
        "DevMgr devices_on_bus");
}

} // namespace devio
