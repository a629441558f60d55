#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devio/Source/Configuration.h"
#include "devio/Source/DeviceClock.h"
#include "devio/Source/DeviceRequest.h"
#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Features/Feature0020ConfigChange.h"
#include "devio/Source/Features/Feature1D4BWirelessStatus.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/IHardwareDevice.h"
#include "devio/Source/MacOS/InputDiversionObserver.h"
#include "devio/Source/NamedMutex.h"
#include "devio/Source/RunningThreads.h"
#include "devio/Source/Timer.h"

namespace devio {

class IReceiverSlot;

// Byte-wise order of reports, as std::less would give it. Spelt out because GCC 12 at -O3 warns
// falsely (-Wstringop-overread) inside the standard vector comparison.
struct ReportLess {
    bool operator()(const std::vector<Byte>& a, const std::vector<Byte>& b) const {
        const size_t common = std::min(a.size(), b.size());
        if (common != 0) {
            if (int order = std::memcmp(a.data(), b.data(), common); order != 0) {
                return order < 0;
            }
        }
        return a.size() < b.size();
    }
};

// One HID++ device: its request queue and write thread, the attempts of its commands, the input
// path that classifies its reports, its connection state and the jobs of its operations.
//
// Threads: callers of send() and the operations; the write thread (prefix wt_), which runs one
// request at a time; the library's one internal job thread (the Device's job queue, m_executor),
// where every job, connection handler and timer event runs; and the hardware device's threads,
// which deliver Read, Write and FastDisconnect at once (m_immediate_executor). Each member says
// what guards it.
class Device : public IDevice,
               public Subscriber<IIHardwareDevice::Read>,
               public Subscriber<IIHardwareDevice::Write>,
               public Subscriber<IIHardwareDevice::Connect>,
               public Subscriber<IIHardwareDevice::FastDisconnect>,
               public Subscriber<IIDeviceManager::ActiveChanged>,
               public Subscriber<IIFeature1D4BWirelessStatus::Report>,
               public Subscriber<IITimer::TimerEvent>,
               public std::enable_shared_from_this<Device> {
public:
    // Timer ids.
    static constexpr int kDeactivateTimer = 0;
    static constexpr int kCacheWriteTimer = 1;
    static constexpr int kFwcheckTimer = 2;
    static constexpr int kQuarantineTimer = 3;

    static std::shared_ptr<Device> CreateDevice(std::shared_ptr<IDeviceManager> manager,
                                                std::shared_ptr<IHardwareDevice> hwdev,
                                                std::shared_ptr<Configuration> config);
    Device(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev,
           std::shared_ptr<Configuration> config);
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // IIDevice
    void initDevice(std::shared_ptr<IDeviceManager> manager) override;
    void uninitDevice() override;
    bool connected() override;
    future<bool> connected_async() override;
    bool quarantined() override;
    std::pair<int, int> denied() override;
    void set_retries(unsigned int retries, unsigned int unresponsive_retries,
                     unsigned int quarantine_period) override;
    void set_command_timeout(unsigned int ms) override;
    bool isRemoved() override;
    BusType getBusType() override;
    BusType bus_type() override;
    int bus_port() override;
    std::shared_ptr<IReceiver> receiver() override;
    future<std::shared_ptr<IReceiver>> receiver_async() override;
    std::string path() override;
    void paths(std::vector<std::string>* out) override;
    future<std::vector<std::string>> paths_async() override;
    int pid() override;
    std::string name() override;
    future<std::string> name_async() override;
    unsigned int swid() override;
    unsigned int activity() override;
    future<unsigned int> activity_async() override;
    bool set_configured(std::shared_ptr<Feature> feature) override;
    future<void> set_configured_async(std::shared_ptr<Feature> feature) override;
    bool configured() override;
    bool shutdown() override;
    future<void> shutdown_async() override;
    bool forget(const char* what) override;
    future<void> forget_async(const char* what) override;
    std::weak_ptr<IDeviceManager> manager() override;
    future<std::shared_ptr<IFeature>> feature_by_id_async(unsigned int id) override;
    future<std::shared_ptr<IFeature>> feature_by_index_async(unsigned int index) override;
    future<std::shared_ptr<IFeature>> feature_by_type_async(std::type_index type) override;
    future<unsigned int> feature_count_async() override;
    std::shared_ptr<IFeature> feature_by_id(unsigned int id) override;
    std::shared_ptr<IFeature> feature_by_index(unsigned int index) override;
    unsigned int feature_count() override;
    std::vector<std::shared_ptr<IFeature>> features() override;
    future<std::vector<std::shared_ptr<IFeature>>> features_async() override;
    std::vector<std::shared_ptr<IFeature>> features_found() override;
    future<std::vector<Byte>> send(const std::vector<Byte>& command, Cached cached,
                                   const std::vector<unsigned int>& match_indices, MatchFunction match,
                                   int priority, RequestOptions options) override;
    future<void> sendCommandNoReply(const std::vector<Byte>& command) override;
    future<void> unsequenced_write(const std::vector<Byte>& report, bool need_read) override;
    bool sendSynchronousCommand(const std::vector<Byte>& command, std::vector<Byte>& response, Cached cached,
                                const std::vector<unsigned int>& match_indices) override;
    void abandon() override;
    void* handle() override;
    future<void*> handle_async() override;
    void confirm_configuration() override;
    future<void> settings_retained() override;
    future<BleProPairing::Info> ble_pro_pairing_info() override;
    future<PairingInfo> pairing_info() override;
    bool is_receiver() override;
    bool has_receiver() override;
    bool is_ble_pro_receiver() override;
    bool is_ble_pro_device() override;
    bool is_ombrix_receiver() override;
    bool is_ombrix_device() override;
    bool is_ombrix_ready_receiver() override;
    bool is_ombrix_ready_device() override;
    FeatureProtocol feature_protocol() override;
    std::shared_ptr<IAccessoryBus> enable_accessory_bus() override;
    void disable_accessory_bus() override;
    std::shared_ptr<IAccessoryBus> is_accessory_bus() override;
    std::shared_ptr<IReceiver> as_receiver() override;

    // Event handlers.
    virtual void onActiveChanged(bool active) override;
    virtual void onRead(std::vector<Byte> report, unsigned int a, unsigned int b) override;
    virtual void onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int value) override;
    virtual void onWrite(std::vector<Byte> report, ErrorCode code, unsigned int value) override;
    virtual void onConnect(std::shared_ptr<IHardwareDevice> device) override;
    virtual void onDisconnect(std::shared_ptr<IHardwareDevice> device) override;
    virtual void onAccessDenied() override;
    virtual void onAccessRestored() override;
    virtual void onFastDisconnect() override;
    virtual void onTimerEvent(int id) override;
    virtual void onWirelessStatusEvent(bool reconnect, bool config_needed, bool powerswitch) override;
    virtual void on_subscribe(IIDevice::Connect* target) override;
    virtual void on_subscribe(IIDevice::WriteReport* target) override;
    virtual void on_subscribe(IIDevice::CommandMonitor* target) override;
    virtual int random(int low, int high);

    // Classifies one input report and delivers it.
    ReportType onReadHandler(std::vector<Byte> report, unsigned int value);
    bool start_connecting();
    bool start_reading();
    unsigned int swid_with_update();
    static bool is_soft_error(ErrorCode code);
    // Every Device's write thread, counted until its last step: one that ends a Device destroyed on
    // it runs on, detached, after that Device is gone.
    static RunningThreads& write_threads();
    // Asks the hardware device for a reset, at most 3 performed in any 300 s over the process.
    void do_hardware_reset();
    // The folder of the device's response-cache file; empty clears it. Called on the job queue.
    void persistent_data_directory(std::string dir);
    // The hardware device's native handle, read on the calling thread. Slots and accessories read
    // their receiver's or hub's through it: handle() would wait on the job queue they may be on.
    void* hardware_handle();
    // The user session's activity as this device last heard it.
    bool session_active() const { return m_active; }
    // Feature discovery decides the protocol; tests may decide it here.
    void set_feature_protocol(FeatureProtocol protocol);

    // The configuration cookie: forgetting the configuration once it is lost, the deactivation of
    // timer 0 and the reset to the out-of-box state (both started on the job queue, not waited for),
    // and the wheel reset that comes with it.
    void invalidate_configuration();
    void perform_deactivate();
    void reset_to_oob();
    future<void> reset_2121();

    // Feature discovery: the protocol and the Root once, then features by id and by index. Each
    // stored object stays until the Device forgets what it learnt.
    future<void> load_feature_root();
    future<std::shared_ptr<IFeature>> load_feature(int id, Cached cached);
    future<std::shared_ptr<IFeature>> load_feature_at_index(unsigned int index);
    // The object stored at `index` afterwards: an object already there wins over `feature`.
    std::shared_ptr<Feature> set_feature_at_index(unsigned int index, unsigned int id,
                                                  std::shared_ptr<Feature> feature);

private:
    // Request engine: the queue, then the write thread's steps for one request in the order they run.
    void coalesce(const std::shared_ptr<DeviceRequest>& request, const MatchFunction& match);
    void enqueue(const std::shared_ptr<DeviceRequest>& request);
    static void write_thread_proc(std::weak_ptr<Device> weak, Device* raw);

    struct RetryCounts;
    // How one step of a pass over a request ends: go on to the next step, start the next pass, or
    // the request is complete.
    enum class PassStep { Proceed, NextPass, Finished };
    // What failed softly in a pass.
    enum class FailedStep { Ping, FirmwareCheck, Command };
    void wt_process_request_with_retry(std::shared_ptr<DeviceRequest> request);
    bool wt_completed_without_attempt(const std::shared_ptr<DeviceRequest>& request);
    void wt_end_without_attempt(const std::shared_ptr<DeviceRequest>& request, ErrorCode code,
                                const char* reason);
    bool wt_answer_from_cache(const std::shared_ptr<DeviceRequest>& request);
    void wt_note_ping_requests(const DeviceRequest& request);
    PassStep wt_begin_pass(const std::shared_ptr<DeviceRequest>& request, RetryCounts& counts);
    void wt_request_hardware_reset();
    void wt_quarantine(unsigned int silent);
    void wt_close_handles(unsigned int silent);
    void report_silence(unsigned int silent, const char* outcome);
    void wt_back_off(int attempt);
    PassStep wt_ping_if_needed(const std::shared_ptr<DeviceRequest>& request, RetryCounts& counts);
    PassStep wt_check_firmware(const std::shared_ptr<DeviceRequest>& request, RetryCounts& counts);
    bool wt_do_fwcheck();
    PassStep wt_send_request_command(const std::shared_ptr<DeviceRequest>& request, RetryCounts& counts);
    void wt_store_in_cache(const std::shared_ptr<DeviceRequest>& request);
    void wt_retry_after_soft_error(FailedStep step, ErrorCode code, RetryCounts& counts);
    void wt_count_failure(ErrorCode code, RetryCounts& counts);
    void wt_fail_request(const std::shared_ptr<DeviceRequest>& request);
    void wt_complete_request(std::shared_ptr<DeviceRequest> request);

    // Command attempts.
    void wt_process_request_once(std::shared_ptr<DeviceRequest> request);
    bool wt_send_command(const std::vector<Byte>& bytes, bool need_read, bool sensitive = false);
    future<void> unsequenced_write_internal(const std::vector<Byte>& bytes, bool need_read, bool sensitive);
    future<void> refuse_write(ErrorCode code);
    future<void> report_write_failures(future<void> written);
    void onCommandFailed(ErrorCode code, unsigned int sys);
    void onCommandFailed();
    void produce_command_sent(const std::vector<Byte>& command, bool sensitive);

    // Feature discovery steps.
    // What the device's Root or FeatureSet said of one feature.
    struct FeatureTableEntry {
        unsigned int id = 0;
        unsigned int index = 0;
        bool obsolete = false;
        bool sw_hidden = false;
        bool eng_hidden = false;
        int version = 0;
    };
    // Firmware information: read during discovery, read live and checked on the write thread.
    future<void> load_fwinfo_then_1D4B();
    future<void> load_fwinfo();
    void subscribe_wireless_status(future<std::shared_ptr<IFeature1D4BWirelessStatus>> found);
    future<void> read_fwinfo_string(future<std::shared_ptr<IFeature0003FirmwareInfo>> found);
    future<void> process_fwinfo(bool known, future<IFeature0003FirmwareInfo::GetFwInfoStringResponse> answered);
    future<void> arm_fwcheck_without_flush();
    std::string wt_read_fwinfo();
    std::string wt_read_fwinfo_from_index(unsigned int index, unsigned int version);
    std::string wt_read_fwinfo_from_entity(unsigned int index, unsigned int entity, bool active_required,
                                           bool with_unit_id, unsigned int unit_id);
    // One request of the live read, zero-filled to `padded_size`; false with the error recorded.
    bool wt_fwinfo_request(Byte feature_index, Byte function, std::vector<Byte> params, std::size_t padded_size,
                           std::vector<Byte>& reply);
    // A 0x0003 reply without its header.
    bool wt_fwinfo_payload(unsigned int index, Byte function, Byte param, std::vector<Byte>& payload);
    void report_firmware_change();
    future<void> on_target_sw_answer(std::exception_ptr failure, std::shared_ptr<Feature> root);
    future<std::shared_ptr<IFeature>> find_through_root(future<void> root_loaded, int id, Cached cached);
    future<std::shared_ptr<IFeature>> find_through_feature_set(unsigned int index);
    // The tables a lookup asks the device for: a forget while it waits for the answer makes the
    // answer stale, and the protocol it was asked in the one its object is made for.
    struct FeatureTableEpoch {
        unsigned int generation = 0;
        FeatureProtocol protocol{};
    };
    FeatureTableEpoch feature_table_epoch();
    // Fails the lookup (FwVersionChanged) when the Device forgot its features since `epoch`.
    void throw_if_forgotten_since(const FeatureTableEpoch& epoch, unsigned int id_or_index, const char* lookup);
    std::shared_ptr<IFeature> create_and_store(const FeatureTableEntry& entry, FeatureProtocol protocol);
    future<std::vector<std::shared_ptr<IFeature>>> load_indices_in_turn(unsigned int count);
    std::shared_ptr<Feature> feature_at_index(unsigned int index);

    // Input path.
    void check_report_from_disconnected_device();
    void classify_other_program_traffic(const std::vector<Byte>& report);
    std::vector<Byte> monitor_copy_of_read(const std::vector<Byte>& report);

    // Connection state.
    void subscribe_reading();
    void onDiversionChanged();
    void onFwcheckTimer();
    void onQuarantineTimer();
    // The response-cache file.
    using CacheEntries = std::map<std::vector<Byte>, std::vector<Byte>, ReportLess>;
    void perform_cache_read();
    void perform_cache_write();
    void load_cache_file_entries(const std::string& firmware, CacheEntries entries);
    std::string cache_file_path() const;
    // Receiver-family predicates: the pairing method of this device's own receiver face, and of
    // the receiver it is paired to.
    bool own_pairing_method_is(int method);
    bool receiver_pairing_method_is(int method);
    // A hub's accessory bus, from the device manager's factory.
    std::shared_ptr<IAccessoryBus> make_accessory_bus(const std::shared_ptr<IDevice>& self);
    std::string cache_file_path_generic() const;
    void produce_connect(std::function<void(IIDevice::Connect*, std::shared_ptr<IDevice>)> call,
                         const char* name);

    // Configuration cookie steps, in the order they run.
    std::shared_ptr<IReceiverSlot> receiver_slot() const;
    void produce_config_change();
    future<void> configure(std::shared_ptr<Feature> feature);
    future<void> write_new_cookie();
    future<void> replace_cookie(std::shared_ptr<IFeature0020ConfigChange> config, std::uint16_t found);
    std::uint16_t choose_cookie();
    future<void> shut_down();
    void lose_unreadable_configuration();
    future<void> check_cookie(std::shared_ptr<IFeature0020ConfigChange> config);
    void compare_cookie(future<IIFeature0020ConfigChange::GetCookieResponse> answer);
    future<void> reset_if_ours(std::shared_ptr<IFeature0020ConfigChange> config, std::uint16_t cookie);

    executor job_executor() const { return m_executor; }
    executor inline_executor() const { return m_immediate_executor; }

    // Held for the Device's life.
    const std::shared_ptr<IDeviceClock> m_clock;
    std::shared_ptr<Configuration> m_config;
    std::weak_ptr<IDeviceManager> m_manager;
    std::shared_ptr<IHardwareDevice> m_hwdev;

    std::map<unsigned int, std::shared_ptr<Feature>> m_features_by_index; // m_features_mutex
    std::map<unsigned int, std::shared_ptr<Feature>> m_features_by_id;    // m_features_mutex
    unsigned int m_features_generation = 0;                                // m_features_mutex; one per forget
    std::atomic<unsigned int> m_feature_count{0};
    std::atomic<bool> m_all_features_loaded{false};
    std::mutex m_features_mutex;
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_swid_conflict{false};
    std::shared_ptr<DeviceRequest> m_command_in_progress; // m_command_mutex
    std::shared_ptr<DeviceRequest> m_last_command;        // m_command_mutex
    // The header (bytes 1-3) of the last sensitive request a paired device or an accessory wrote
    // through this one, until its answer is read.
    std::optional<std::array<Byte, 3>> m_passed_sensitive_header; // m_command_mutex
    unsigned int m_commands_since_connect = 0;            // m_command_mutex
    std::mutex m_command_mutex;
    std::condition_variable m_command_cv;
    std::atomic<unsigned int> m_unresponsive_retries{2};
    std::atomic<unsigned int> m_hardware_reset_threshold{0};
    std::atomic<bool> m_silent{false};
    std::atomic<unsigned int> m_command_timeout{3000};
    std::atomic<unsigned int> m_retries{9};
    std::shared_ptr<ITimer> m_quarantine_timer;
    std::atomic<unsigned int> m_quarantine_period{3600};
    std::atomic<FeatureProtocol> m_feature_protocol{static_cast<FeatureProtocol>(0)};
    std::atomic<bool> m_connected{false}; // job queue, and start_connecting under m_start_mutex
    std::atomic<bool> m_removed{false};
    std::atomic<bool> m_quarantined{false};
    std::atomic<bool> m_active{true};
    std::atomic<bool> m_keyboard_diverted{false};
    std::atomic<bool> m_mouse_diverted{false};
    std::atomic<bool> m_universal_connect_active{false};
    uc_observer m_uc_observer; // m_start_mutex
    std::atomic<bool> m_fast_disconnected{false};
    std::mutex m_configuration_mutex;
    std::vector<std::shared_ptr<Feature>> m_configured_features; // m_configuration_mutex
    bool m_device_unowned_but_dirty = false;                     // job queue
    std::atomic<bool> m_shutting_down{false};
    bool m_receiver_sp_bit_set = false;        // job queue
    std::unique_ptr<NamedMutex> m_named_mutex; // write thread
    std::atomic<unsigned int> m_swid;
    std::vector<int> m_swid_stamps; // m_swid_mutex
    int m_swid_stamp_counter = 0;   // m_swid_mutex
    std::mutex m_swid_mutex;
    std::atomic<bool> m_need_ping{false}; // a Root ping before the next command
    std::atomic<bool> m_need_delay{false};
    std::atomic<bool> m_need_verify_connect{false};
    std::atomic<std::uint16_t> m_config_cookie{0};
    std::atomic<std::uint16_t> m_device_cookie{0};
    std::atomic<bool> m_command_monitoring{false};
    std::mutex m_fwinfo_mutex;
    std::string m_fwinfo;                      // m_fwinfo_mutex
    unsigned int m_fwinfo_feature_index = 0;   // m_fwinfo_mutex
    unsigned int m_fwinfo_feature_version = 0; // m_fwinfo_mutex
    unsigned int m_fwinfo_entity = 0;          // m_fwinfo_mutex
    std::atomic<bool> m_need_fwcheck{false};
    bool m_reload_fwinfo = false; // job queue
    std::mutex m_cache_mutex;
    CacheEntries m_cache; // m_cache_mutex
    std::shared_ptr<ITimer> m_deactivate_timer;
    std::shared_ptr<ITimer> m_cache_write_timer;
    std::string m_persistent_path; // job queue
    std::atomic<bool> m_cache_dirty{false};
    std::shared_ptr<ITimer> m_fwcheck_timer;
    IDeviceClock::time_point m_last_report_time{}; // m_last_report_mutex
    std::mutex m_last_report_mutex;
    std::atomic<bool> m_connecting_started{false}; // changed under m_start_mutex
    int m_reported_state = 0;                      // job queue
    std::atomic<bool> m_reading{false};            // changed under m_start_mutex
    std::mutex m_start_mutex;
    std::atomic<bool> m_late_response_seen{false};
    std::atomic<bool> m_brb_active{false};
    const bool m_generic_cache;
    const bool m_reset_policy2;
    bool m_settings_check_in_progress = false;   // job queue
    std::unique_ptr<std::thread> m_write_thread; // m_queue_mutex
    std::mutex m_queue_mutex;
    std::list<std::shared_ptr<DeviceRequest>> m_request_queue;      // m_queue_mutex
    std::list<std::shared_ptr<DeviceRequest>> m_cancelled_requests; // m_queue_mutex
    std::condition_variable m_queue_cv;
    bool m_stop_write_thread = false; // m_queue_mutex
    bool m_job_done = false;          // m_wait_mutex
    bool m_abort_waits = false;       // m_wait_mutex
    std::mutex m_wait_mutex;
    std::condition_variable m_job_done_cv;
    std::condition_variable m_delay_cv;
    weak_executor_from_this<Device> m_executor;
    weak_executor_from_this<Device> m_immediate_executor;
    const BusType m_bus_type;
    const int m_bus_port;
    const std::string m_path;
    const int m_pid;
    std::mutex m_name_mutex;
    std::string m_name;                             // m_name_mutex
    bool m_name_cached = false;                     // m_name_mutex
    std::mutex m_accessory_bus_mutex;
    std::shared_ptr<IAccessoryBus> m_accessory_bus; // m_accessory_bus_mutex; set once, read anywhere
    std::atomic<bool> m_connection_known{false};
    std::atomic<bool> m_tracked_connected{false};
};

} // namespace devio
