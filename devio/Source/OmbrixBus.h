#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/BleProPairing.h"
#include "devio/Source/Device.h"
#include "devio/Source/IHardwareBus.h"
#include "devio/Source/IReceiver.h"
#include "devio/Source/PairingInfo.h"

namespace devio {

class OmbrixDevice;

// One plugged receiver, three things at once: the Device that sends the receiver's own register
// commands, the hardware bus whose devices are its occupied pairing slots (one OmbrixDevice each),
// and the receiver that the rest of the library reaches for receiver-only operations.
//
// Threads: continuations and the bus's own event handlers run on the library's internal job queue
// (m_executor); the notification decoder (onRead) runs on the thread that delivers the receiver's
// input reports. m_devices_mutex guards the slot table and m_arrival_mutex the arrival tally; they
// are never held together, nor while a slot device is called.
class OmbrixBus : public Device,
                  public IHardwareBus,
                  public IReceiver,
                  public Subscriber<IIReceiver::RegisterZeroOverwritten> {
public:
    static std::shared_ptr<OmbrixBus> CreateOmbrixBus(std::shared_ptr<IDeviceManager> manager,
                                                      std::shared_ptr<IHardwareDevice> hwdev, int slots,
                                                      std::shared_ptr<Configuration> config);
    OmbrixBus(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev, int slots,
              std::shared_ptr<Configuration> config);
    ~OmbrixBus() override;

    // Another program wrote register 0x00: the bits this bus maintains are written back.
    void onRegisterZeroOverwritten() override;

    // IIReceiver
    std::vector<std::shared_ptr<IDevice>> paired_devices() override;
    std::shared_ptr<IDevice> device() override;
    bool get_activity() override;
    int get_max_pairable_device_count() override;
    std::uint32_t get_serial_number(unsigned int n) override;
    int pairing_method() override;
    bool is_lock_open() const override;
    bool open_lock() override;
    bool open_lock_TV2() override;
    bool close_lock() override;
    bool unpair(int slot) override;
    bool ble_pro_read_discovery_status(BleProDiscovery::Status* status) override;
    bool ble_pro_perform_discovery(BleProDiscovery::Status status, int value) override;
    bool ble_pro_pair(std::string address, ::devio::BleProPairing::AuthenticationMethod method, int value) override;
    bool ble_pro_cancel_pairing() override;
    bool ble_pro_unpair(int slot) override;
    bool enter_dfu(int index, char c1, char c2, char c3) override;
    future<DfuControlInfo> read_dfu_control() override;
    future<void> set_dfu_control(bool enable, std::vector<Byte> bytes) override;
    bool start_session(std::vector<Byte> bytes, Byte* out) override;
    bool set_passwd0(std::vector<Byte> bytes, Byte* out) override;
    bool mdf_get_info(Byte* a, Byte* b, Byte* c) override;
    bool mdf_disable_features(Byte mask) override;
    bool mdf_enable_features(Byte mask) override;
    future<std::vector<Byte>> read_unique_identifier_async() override;
    bool read_unique_identifier(std::vector<Byte>* out) override;
    future<FirmwareInfo> read_fw_info(int entity) override;

    // The hardware bus: enabling notifications when a plug subscriber arrives, enumeration, lists.
    void on_subscribe(IIHardwareBus::PlugUnplug* subscriber) override;
    void on_unsubscribe(IIHardwareBus::PlugUnplug* subscriber) override;
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;
    future<void> enumerate_devices() override;
    shared_future<void> enumerating() override;
    void set_enumerating(shared_future<void> enumeration) override;
    bool reports_pieces() override;
    virtual std::vector<std::shared_ptr<IHardwareDevice>> internal_devices();
    std::vector<std::shared_ptr<OmbrixDevice>> internal_paired_devices();

    // The Device part.
    future<void> shutdown_async() override;
    void onActiveChanged(bool active) override;
    void onRead(std::vector<Byte> report, unsigned int a, unsigned int b) override;
    void onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int value) override;
    void onWrite(std::vector<Byte> report, ErrorCode code, unsigned int value) override;

    // Sets the wireless-notifications bit of register 0x00 once it succeeds.
    future<void> enable_receiver_notifications();
    void enable_register_zero_monitoring();
    // The software-present bit of register 0x00, set for the first configured slot device.
    future<void> set_software_present();
    void setConnectedState(bool connected);
    // Follows the writes of the receiver's hardware device, for the slots' Write subscribers.
    bool want_writes();

    // The slot operations the notifications drive.
    void perform_arrival(std::shared_ptr<OmbrixBus> self, int slot, int pid, DeviceType device_type,
                         ProtocolType protocol_type, bool connected, bool fake_device_arrival);
    void perform_connect(int slot);
    void perform_disconnect(int slot);
    void perform_removal(std::shared_ptr<OmbrixBus> self, int slot);

    // The slot devices' queries.
    future<std::string> get_devname(int index);
    future<PairingInfo> get_pairing_info(int index);
    future<::devio::BleProPairing::Info> get_ble_pro_pairing_info(int index);

private:
    std::shared_ptr<OmbrixBus> self();
    std::shared_ptr<OmbrixDevice> slot_device(int slot);
    void set_slot_device(int slot, std::shared_ptr<OmbrixDevice> device);
    bool names_slot(unsigned int device_index) const;

    // One enumeration at a time: `run` starts when every earlier one has ended.
    future<void> after_running_enumeration(std::function<future<void>()> run, const char* name);
    // True when the receiver confirmed the count of the last attempt's arrivals.
    future<bool> enumerate_now();
    // An enumeration the manager asks for after it registered the bus: the devices it lists were
    // taken at registration, so the slot devices this replay newly made, and those it no longer
    // found, are announced here.
    future<void> enumerate_and_announce();
    void drop_unreported_slots(const std::vector<std::shared_ptr<OmbrixDevice>>& held);
    void announce_replayed_arrivals();
    future<bool> enumerate_devices_attempt();
    future<void> reenumerate_after_activation();
    // Takes out of the table every slot device that `keep` does not keep, one slot at a time;
    // answers the devices taken, in slot order. `keep` runs under the slot mutex.
    std::vector<std::shared_ptr<OmbrixDevice>>
    empty_slots(const std::function<bool(int slot, const std::shared_ptr<OmbrixDevice>& device)>& keep);
    void announce_removals(const std::vector<std::shared_ptr<OmbrixDevice>>& removed);
    void produce_plug(std::shared_ptr<OmbrixDevice> device, bool plugged);

    // Notification decoding, one step each.
    void decode_arrival(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self);
    void decode_removal(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self);
    void decode_lock_change(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self);
    // The BLE Pro notifications.
    void decode_ble_pro(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self);
    void decode_discovery_piece(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self);
    void decode_pairing_status(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self);
    void decode_register_zero_write(const std::vector<Byte>& report);
    void route_to_slot(const std::vector<Byte>& report, unsigned int a, unsigned int b);
    void route_write(const std::vector<Byte>& report, ErrorCode code, unsigned int value, bool traffic);

    // The receiver's own hardware device, which the Device part also holds.
    const std::shared_ptr<IHardwareDevice> m_receiver_hardware;
    std::mutex m_devices_mutex;
    std::vector<std::shared_ptr<OmbrixDevice>> m_devices; // m_devices_mutex
    // Also read by plug-subscriber hooks, which run on the subscribing thread.
    std::atomic<bool> m_notifications_enabled{false};
    // Written by the enumeration on the job queue, read by the decoder on the read thread.
    std::atomic<bool> m_fake_device_arrival{false};
    std::atomic<bool> m_software_present{false};
    std::atomic<bool> m_register_zero_monitoring{false}; // never switched off
    int m_connected_devices = 0;            // job queue
    std::map<int, int> m_arrival_counts;    // m_arrival_mutex
    // The slot devices that replayed arrivals made during the running enumeration, by slot.
    std::map<int, std::weak_ptr<OmbrixDevice>> m_replayed_new; // m_arrival_mutex
    std::mutex m_arrival_mutex;
    const int m_max_device_count;
    weak_executor_from_this<OmbrixBus> m_executor;
    weak_executor_from_this<OmbrixBus> m_immediate_executor;
    std::mutex m_enumeration_mutex;
    shared_future<void> m_enumerating;       // m_enumeration_mutex
    shared_future<void> m_last_enumeration;  // m_enumeration_mutex
    // Set by the first enumeration that succeeds, the one the manager registers the bus with.
    std::atomic<bool> m_registered{false};
    std::atomic<bool> m_lock_open{false};
    // Touched only by the decoder, on the read thread: records by discovery key until their name is
    // complete, then by address until the device pairs or discovery ends.
    std::map<int, ::devio::BleProPairing::BleProDeviceDiscovery> m_pending_discoveries;
    std::map<std::string, ::devio::BleProPairing::BleProDeviceDiscovery> m_discovered_devices;
    std::atomic<bool> m_wants_writes{false};

    static std::atomic<int> s_instances;
};

// Same product id: the re-enumeration after the session became active compares with it.
bool pairedDevicePredicate(std::shared_ptr<OmbrixDevice> a, std::shared_ptr<OmbrixDevice> b);

} // namespace devio
