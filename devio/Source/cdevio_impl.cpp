#include "devio/Source/cdevio_impl.h"

#include <chrono>
#include <thread>
#include <utility>

#include "devio/Source/Continuation.h"
#include "devio/Source/DeviceManager.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/JobQueue.h"
#include "devio/Source/Features/Feature1D4BWirelessStatus.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/MacOS/MacOSUtil.h"
#include "devio/Source/SyncWait.h"

namespace devio {

namespace cdevio_impl_detail {

constexpr const char* kTag = "Devio";
constexpr unsigned kInfo = 2;

// A line written on behalf of another operation, under that operation's function text.
void trace_for(const char* function, const char* text) {
    if (GetLoggingEnabled()) {
        xTrace2a(kTag, kInfo, function, "%s", text);
    }
}

#define CDEVIO_ENTRY() DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "%s", "")

DevioExceptionShuttingDown shutting_down() {
    return DevioExceptionShuttingDown(nullptr, 0);
}

template <typename T>
future<T> failed_for_shutdown() {
    return make_exceptional_future<T>(shutting_down());
}

// The manager for an operation that has no answer of its own without one.
IDeviceManager& required(const std::shared_ptr<IDeviceManager>& impl) {
    if (!impl) {
        throw shutting_down();
    }
    return *impl;
}

} // namespace cdevio_impl_detail

CDevio::CDevio() {
    DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "CDevio constructor");
    // The Bluetooth lock's owner must exist before any bus, and outlive this object at exit.
    static_cast<void>(bluetooth_api_mutex());
}

CDevio::~CDevio() {
    DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "CDevio destructor");
    m_destroyed.exchange(true);
    std::shared_ptr<IDeviceManager> last;
    {
        std::lock_guard lock(m_mutex);
        last = std::move(m_impl);
    }
}

std::shared_ptr<IDeviceManager> CDevio::getimpl() {
    if (m_destroyed) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    if (m_shut_down) {
        DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "retuning nullptr due to shutdown");
        ErrorStatus(ErrorCode::ShuttingDown).extract();
        return nullptr;
    }
    if (!m_impl) {
        DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "creating cdevio DeviceManager");
        m_impl = DeviceManager::create();
    }
    return m_impl;
}

std::shared_ptr<IDeviceManager> CDevio::get_existing_impl() {
    if (m_destroyed) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    return m_impl;
}

void CDevio::reset() {
    take_down(true, __PRETTY_FUNCTION__);
}

void CDevio::shutdown() {
    DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "enter");
    // The mark stays: no call made meanwhile, on any thread, makes a second manager, and the
    // application makes none afterwards.
    take_down(false, __PRETTY_FUNCTION__);
    DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "exit");
}

void CDevio::take_down(bool reopen, const char* function) {
    cdevio_impl_detail::trace_for(function, "");
    if (m_destroyed) {
        cdevio_impl_detail::trace_for(function, "exit");
        return;
    }
    std::shared_ptr<IDeviceManager> old;
    {
        // The mark and the manager change together: no thread finds the manager gone for new
        // callers yet still handed out to those asking for the existing one.
        std::lock_guard lock(m_mutex);
        old = std::move(m_impl);
        m_shut_down = !reopen;
    }
    cdevio_impl_detail::trace_for(function, "shutdown_async started");
    if (old) {
        try {
            // On the internal job thread, which the manager's shutdown needs, this refuses at once.
            if (!wait_synchronously(old->shutdown_async(), old->internal_job_queue())) {
                cdevio_impl_detail::trace_for(function, "shutdown_async exception");
            }
        } catch (...) {
            cdevio_impl_detail::trace_for(function, "shutdown_async exception");
        }
    }
    cdevio_impl_detail::trace_for(function, "shutdown_async completed");
    if (old) {
        let_go(std::move(old), function);
    }
    cdevio_impl_detail::trace_for(function, "exit");
}

// A job of the manager's own or a device thread reporting to it may still hold the manager for a
// moment. It ends here, on the caller's thread, before the caller goes on to free what its busses
// use; never on one of the threads its end stops. On the manager's own job thread the job holding
// it is the caller's, so it ends after that job.
void CDevio::let_go(std::shared_ptr<IDeviceManager> manager, const char* function) {
    const auto queue = manager->internal_job_queue();
    if (!on_queue_thread(queue)) {
        // A job of the manager's takes hold of it for as long as it runs. One that took hold
        // between the count below and the release would end the manager on its own thread after
        // the caller went on, and go on with work the shutdown has stopped: its queue starts none
        // from here on, so only the job running now is waited for.
        if (const auto jobs = std::dynamic_pointer_cast<job_queue_impl>(queue.get_executor_impl())) {
            jobs->close();
        }
        const auto deadline = std::chrono::steady_clock::now() + kLetGoBound;
        while (manager.use_count() > 1) {
            if (std::chrono::steady_clock::now() >= deadline) {
                cdevio_impl_detail::trace_for(function, "manager still held elsewhere");
                break;
            }
            std::this_thread::sleep_for(kLetGoPoll);
        }
    }
    manager.reset();
}

future<void> CDevio::shutdown_async() {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->shutdown_async() : cdevio_impl_detail::failed_for_shutdown<void>();
}

future<std::vector<std::shared_ptr<IDevice>>> CDevio::devices_async() {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->devices_async()
                : cdevio_impl_detail::failed_for_shutdown<std::vector<std::shared_ptr<IDevice>>>();
}

future<std::vector<std::shared_ptr<IDevice>>> CDevio::devices_on_bus_async(std::shared_ptr<IDevice> bus) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->devices_on_bus_async(std::move(bus))
                : cdevio_impl_detail::failed_for_shutdown<std::vector<std::shared_ptr<IDevice>>>();
}

future<void> CDevio::set_persistent_data_directory_async(std::string dir) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->set_persistent_data_directory_async(std::move(dir))
                : cdevio_impl_detail::failed_for_shutdown<void>();
}

unsigned int CDevio::swid() {
    CDEVIO_ENTRY();
    return cdevio_impl_detail::required(getimpl()).swid();
}

void CDevio::swid(unsigned int value) {
    CDEVIO_ENTRY();
    cdevio_impl_detail::required(getimpl()).swid(value);
}

bool CDevio::config_default(ConfigItem item) {
    CDEVIO_ENTRY();
    return cdevio_impl_detail::required(getimpl()).config_default(item);
}

bool CDevio::config_get(ConfigItem item) {
    CDEVIO_ENTRY();
    return cdevio_impl_detail::required(getimpl()).config_get(item);
}

future<void> CDevio::config_set_async(ConfigItem item, bool value) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->config_set_async(item, value) : cdevio_impl_detail::failed_for_shutdown<void>();
}

future<void> CDevio::config_add_verrin_device(VerrinDevice record) {
    CDEVIO_ENTRY();
    // Unlike its neighbours, this one throws at once rather than fail its future.
    return cdevio_impl_detail::required(getimpl()).config_add_verrin_device(std::move(record));
}

std::vector<VerrinDevice> CDevio::config_get_verrin_devices() {
    CDEVIO_ENTRY();
    return cdevio_impl_detail::required(getimpl()).config_get_verrin_devices();
}

bool CDevio::is_active() {
    CDEVIO_ENTRY();
    return cdevio_impl_detail::required(getimpl()).is_active();
}

future<void> CDevio::set_active_async(bool active) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->set_active_async(active) : cdevio_impl_detail::failed_for_shutdown<void>();
}

void CDevio::report_unreported_error(const char* context) {
    const auto impl = get_existing_impl();
    if (!impl) {
        DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo,
                    "skipping CDevio::report_unreported_error");
        return;
    }
    DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "CDevio::report_unreported_error");
    impl->report_unreported_error(context);
}

void CDevio::sentry_event(SentryEvent::Severity severity, SentryEvent::Category category, std::string text,
                          bool logfile) {
    const auto impl = get_existing_impl();
    if (!impl) {
        DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "skipping CDevio::sentry_event");
        return;
    }
    DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "CDevio::sentry_event");
    impl->sentry_event(severity, category, std::move(text), logfile);
}

std::vector<std::shared_ptr<IDevice>> CDevio::devices() {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->devices() : std::vector<std::shared_ptr<IDevice>>{};
}

std::vector<std::shared_ptr<IDevice>> CDevio::devices_on_bus(std::shared_ptr<IDevice> bus) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->devices_on_bus(std::move(bus)) : std::vector<std::shared_ptr<IDevice>>{};
}

bool CDevio::persistent_data_directory(std::string dir) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl && impl->persistent_data_directory(std::move(dir));
}

bool CDevio::set_active(bool active) {
    CDEVIO_ENTRY();
    if (const auto impl = getimpl()) {
        impl->set_active(active);
    }
    return true;
}

bool CDevio::config_default(ConfigItem item, bool* value) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl && impl->config_default(item, value);
}

bool CDevio::config_get(ConfigItem item, bool* value) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl && impl->config_get(item, value);
}

bool CDevio::config_set(ConfigItem item, bool value) {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl && impl->config_set(item, value);
}

template <typename E>
void CDevio::subscribe_at_manager(E* subscriber, safe_executor executor) {
    const auto impl = getimpl();
    if (!impl) {
        DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "skipping CDevio::manual_subscribe");
        return;
    }
    static_cast<Producer<E>&>(*impl).manual_subscribe(subscriber, std::move(executor));
}

template <typename E>
void CDevio::unsubscribe_at_manager(E* subscriber) {
    const auto impl = get_existing_impl();
    if (!impl) {
        DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo,
                    "skipping CDevio::manual_unsubscribe");
        return;
    }
    static_cast<Producer<E>&>(*impl).manual_unsubscribe(subscriber);
}

template <typename E>
std::shared_ptr<Producer<E>> CDevio::producer_of_manager() {
    const auto impl = getimpl();
    if (!impl) {
        return nullptr;
    }
    return std::shared_ptr<Producer<E>>(impl, static_cast<Producer<E>*>(impl.get()));
}

void CDevio::manual_subscribe(IIDeviceManager::ArrivalRemoval* subscriber, safe_executor executor) {
    CDEVIO_ENTRY();
    subscribe_at_manager(subscriber, std::move(executor));
}

void CDevio::manual_unsubscribe(IIDeviceManager::ArrivalRemoval* subscriber) {
    CDEVIO_ENTRY();
    unsubscribe_at_manager(subscriber);
}

void CDevio::manual_subscribe(IIDeviceManager::ActiveChanged* subscriber, safe_executor executor) {
    CDEVIO_ENTRY();
    subscribe_at_manager(subscriber, std::move(executor));
}

void CDevio::manual_unsubscribe(IIDeviceManager::ActiveChanged* subscriber) {
    CDEVIO_ENTRY();
    unsubscribe_at_manager(subscriber);
}

void CDevio::manual_subscribe(IIDeviceManager::UnreportedError* subscriber, safe_executor executor) {
    CDEVIO_ENTRY();
    subscribe_at_manager(subscriber, std::move(executor));
}

void CDevio::manual_unsubscribe(IIDeviceManager::UnreportedError* subscriber) {
    CDEVIO_ENTRY();
    unsubscribe_at_manager(subscriber);
}

void CDevio::manual_subscribe(IIDeviceManager::SentryEvent* subscriber, safe_executor executor) {
    CDEVIO_ENTRY();
    subscribe_at_manager(subscriber, std::move(executor));
}

void CDevio::manual_unsubscribe(IIDeviceManager::SentryEvent* subscriber) {
    CDEVIO_ENTRY();
    unsubscribe_at_manager(subscriber);
}

executor CDevio::internal_job_queue() {
    CDEVIO_ENTRY();
    const auto impl = getimpl();
    return impl ? impl->internal_job_queue() : immediate();
}

CDevio::operator std::shared_ptr<IDeviceManager>() {
    DEVIO_TRACE(cdevio_impl_detail::kTag, cdevio_impl_detail::kInfo, "casting CDevio to an IDeviceManager");
    return getimpl();
}

CDevio::operator std::shared_ptr<Producer<IIDeviceManager::ArrivalRemoval>>() {
    CDEVIO_ENTRY();
    return producer_of_manager<IIDeviceManager::ArrivalRemoval>();
}

CDevio::operator std::shared_ptr<Producer<IIDeviceManager::ActiveChanged>>() {
    CDEVIO_ENTRY();
    return producer_of_manager<IIDeviceManager::ActiveChanged>();
}

CDevio::operator std::shared_ptr<Producer<IIDeviceManager::UnreportedError>>() {
    CDEVIO_ENTRY();
    return producer_of_manager<IIDeviceManager::UnreportedError>();
}

CDevio::operator std::shared_ptr<Producer<IIDeviceManager::SentryEvent>>() {
    CDEVIO_ENTRY();
    return producer_of_manager<IIDeviceManager::SentryEvent>();
}

CDevio cdevio;

} // namespace devio

#undef CDEVIO_ENTRY
