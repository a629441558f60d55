#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/IDeviceManager.h"

namespace devio {

// The application's one door into the device library: it makes the device manager on first need,
// forwards every manager operation to it, answers each one in a defined way when no manager can be
// had, and takes the manager down at the end. Subscriptions land at the manager's own producers.
//
// The manager is held under m_mutex only while it is read, made or taken out; every forwarded call
// runs on a copied pointer without the lock, so handlers may call back into the facade.
class CDevio : public IDeviceManager {
public:
    CDevio();
    ~CDevio() override;
    CDevio(const CDevio&) = delete;
    CDevio& operator=(const CDevio&) = delete;

    future<void> shutdown_async() override;
    future<std::vector<std::shared_ptr<IDevice>>> devices_async() override;
    future<std::vector<std::shared_ptr<IDevice>>> devices_on_bus_async(std::shared_ptr<IDevice> bus) override;
    future<void> set_persistent_data_directory_async(std::string dir) override;
    unsigned int swid() override;
    void swid(unsigned int value) override;
    bool config_default(ConfigItem item) override;
    bool config_get(ConfigItem item) override;
    future<void> config_set_async(ConfigItem item, bool value) override;
    future<void> config_add_verrin_device(VerrinDevice record) override;
    std::vector<VerrinDevice> config_get_verrin_devices() override;
    bool is_active() override;
    future<void> set_active_async(bool active) override;
    void report_unreported_error(const char* context) override;
    void sentry_event(SentryEvent::Severity severity, SentryEvent::Category category, std::string text,
                      bool logfile) override;
    std::vector<std::shared_ptr<IDevice>> devices() override;
    std::vector<std::shared_ptr<IDevice>> devices_on_bus(std::shared_ptr<IDevice> bus) override;
    bool persistent_data_directory(std::string dir) override;
    // True whatever the manager answers, and without a manager.
    bool set_active(bool active) override;
    // Without a manager: false, and `value` is left as it was.
    bool config_default(ConfigItem item, bool* value) override;
    bool config_get(ConfigItem item, bool* value) override;
    bool config_set(ConfigItem item, bool value) override;

    // Subscriptions of these four kinds are held by the manager's producers. ConfigChanged stays
    // with the facade's own producer, on which nothing is ever produced.
    void manual_subscribe(IIDeviceManager::ArrivalRemoval* subscriber, safe_executor executor) override;
    void manual_unsubscribe(IIDeviceManager::ArrivalRemoval* subscriber) override;
    void manual_subscribe(IIDeviceManager::ActiveChanged* subscriber, safe_executor executor) override;
    void manual_unsubscribe(IIDeviceManager::ActiveChanged* subscriber) override;
    void manual_subscribe(IIDeviceManager::UnreportedError* subscriber, safe_executor executor) override;
    void manual_unsubscribe(IIDeviceManager::UnreportedError* subscriber) override;
    void manual_subscribe(IIDeviceManager::SentryEvent* subscriber, safe_executor executor) override;
    void manual_unsubscribe(IIDeviceManager::SentryEvent* subscriber) override;
    using Producer<IIDeviceManager::ConfigChanged>::manual_subscribe;
    using Producer<IIDeviceManager::ConfigChanged>::manual_unsubscribe;

    // The library's internal job queue, or the inline executor when no manager can be had.
    executor internal_job_queue() override;

    // The manager, made if needed; empty (error 72 while shut down) when none can be had.
    std::shared_ptr<IDeviceManager> getimpl();
    // The manager if one exists; never makes one and leaves the last-error record alone.
    std::shared_ptr<IDeviceManager> get_existing_impl();
    // Takes the manager out and waits for its shutdown; the next call makes a fresh one.
    void reset();
    // As reset(), but the facade then stays shut for the rest of the process.
    void shutdown();

    operator std::shared_ptr<IDeviceManager>();
    // The manager's own producers, sharing ownership with the manager; empty without one.
    operator std::shared_ptr<Producer<IIDeviceManager::ArrivalRemoval>>();
    operator std::shared_ptr<Producer<IIDeviceManager::ActiveChanged>>();
    operator std::shared_ptr<Producer<IIDeviceManager::UnreportedError>>();
    operator std::shared_ptr<Producer<IIDeviceManager::SentryEvent>>();

private:
    template <typename E>
    void subscribe_at_manager(E* subscriber, safe_executor executor);
    template <typename E>
    void unsubscribe_at_manager(E* subscriber);
    template <typename E>
    std::shared_ptr<Producer<E>> producer_of_manager();
    // Takes the manager out (clearing the shut-down mark when `reopen`) and waits for its shutdown.
    void take_down(bool reopen, const char* function);
    // Ends `manager` on this thread once every other holder has let go of it.
    static void let_go(std::shared_ptr<IDeviceManager> manager, const char* function);

    // Others hold the manager for a call at a time; a holder that keeps it longer is waited out no
    // longer than this, and the manager then ends with its last holder.
    static constexpr std::chrono::milliseconds kLetGoBound{5000};
    static constexpr std::chrono::milliseconds kLetGoPoll{1};

    std::shared_ptr<IDeviceManager> m_impl; // m_mutex
    std::mutex m_mutex;
    bool m_shut_down = false; // m_mutex; while set no manager is handed out
    std::atomic<bool> m_destroyed{false}; // set once, by the destructor
};

// The one facade of the process.
extern CDevio cdevio;

} // namespace devio
