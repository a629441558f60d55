/*
 * Simulates a Bluetooth stack that tests can script: a process-wide current stack, created empty
 * on first use and replaceable by tests, with its device list and its listeners for connect and
 * disconnect notices. Every device query and every change takes the stack's one recursive mutex. A
 * device reaches that mutex through a weak pointer, so a device does not keep the stack alive.
 * Scripting calls change a device's description; setConnected then posts a notice to the stack's
 * own RunLoop thread, where matching callbacks run outside the lock. A Registration handle removes
 * its listener by id when it is unregistered or destroyed.
 */
#include "platform/bluetooth/BluetoothStack.h"

#include <algorithm>
#include <condition_variable>
#include <strings.h>

#include "platform/utilkit/ThreadStart.h"

namespace platform::bluetooth {

namespace bluetooth_stack_detail {

std::mutex g_currentMutex;
std::shared_ptr<BluetoothStack> g_current; // guarded by g_currentMutex; null: the program's empty stack
// Once shut_down sets this, current() stops creating a stack, but install can still put one in
// place.
bool g_shutDown = false;                   // guarded by g_currentMutex

} // namespace bluetooth_stack_detail

// Holds the stack weakly, so ending a registration that outlived its stack does nothing. Resetting
// m_stack makes a second unregister a no-op, such as the destructor's call after an explicit one.
class BluetoothStack::Registration : public UserNotification {
public:
    Registration(std::weak_ptr<BluetoothStack> stack, std::uint64_t id) : m_stack(std::move(stack)), m_id(id) {}
    ~Registration() override { unregister(); }
    void unregister() override {
        if (const auto stack = m_stack.lock()) {
            stack->remove(m_id);
        }
        m_stack.reset();
    }

private:
    std::weak_ptr<BluetoothStack> m_stack;
    const std::uint64_t m_id;
};

BluetoothDevice::BluetoothDevice(std::weak_ptr<BluetoothStack> stack, Description description)
    : m_stack(std::move(stack)), m_description(std::move(description)) {}

// The stack's lock, when the stack is still there (the device then changes no more).
std::pair<std::shared_ptr<BluetoothStack>, std::unique_lock<std::recursive_mutex>> BluetoothDevice::locked() const {
    auto stack = m_stack.lock();
    std::unique_lock<std::recursive_mutex> lock;
    if (stack) {
        // The mutex is recursive, so a device query made by a thread that already holds apiLock()
        // does not deadlock.
        lock = std::unique_lock(stack->m_mutex);
    }
    return {std::move(stack), std::move(lock)};
}

std::string BluetoothDevice::name() const {
    // The guard keeps the stack alive and locked until the field's copy has been returned.
    const auto guard = locked();
    return m_description.name;
}

std::string BluetoothDevice::addressString() const {
    const auto guard = locked();
    return m_description.address;
}

bool BluetoothDevice::isConnected() const {
    const auto guard = locked();
    return m_description.connected;
}

bool BluetoothDevice::isPaired() const {
    const auto guard = locked();
    return m_description.paired;
}

std::string BluetoothDevice::peripheralIdentifier() const {
    const auto guard = locked();
    return m_description.peripheral;
}

std::optional<ServiceRecord> BluetoothDevice::getServiceRecordForUUID(std::uint16_t service) const {
    const auto guard = locked();
    // Records are keyed by service class. An absent one yields nullopt; a present one is returned
    // as a copy inside the optional.
    const auto it = m_description.records.find(service);
    return it == m_description.records.end() ? std::nullopt : std::optional<ServiceRecord>(it->second);
}

std::shared_ptr<BluetoothStack> BluetoothStack::make(std::string preferencePath) {
    return std::make_shared<BluetoothStack>(std::move(preferencePath));
}

BluetoothStack::BluetoothStack(std::string preferencePath) : m_preferencePath(std::move(preferencePath)) {
    // The thread owns its own shared_ptr to the loop, so the loop lives as long as run() does,
    // even past the stack. m_loop is already built by its member initialiser when this body runs.
    m_thread = std::thread([loop = m_loop] { loop->run(); });
}

BluetoothStack::~BluetoothStack() {
    m_loop->stop();
    // Released by its own notice, the thread is let go: the loop keeps itself alive and ends.
    platform::join_in_destructor(m_thread, "The Bluetooth stack's thread");
}

std::shared_ptr<BluetoothStack> BluetoothStack::current() {
    std::lock_guard lock(bluetooth_stack_detail::g_currentMutex);
    // The empty stack is created lazily. After shut_down this stays null unless install put one
    // in. Example: install(nullptr) before shut down makes the next call build a fresh empty
    // stack.
    if (!bluetooth_stack_detail::g_current && !bluetooth_stack_detail::g_shutDown) {
        bluetooth_stack_detail::g_current = make();
    }
    return bluetooth_stack_detail::g_current;
}

void BluetoothStack::shut_down() {
    // Declared before the lock, so it is destroyed after the lock is released. The old stack's
    // destructor stops its loop and hands its thread to join_in_destructor outside g_currentMutex.
    std::shared_ptr<BluetoothStack> ending;
    std::lock_guard lock(bluetooth_stack_detail::g_currentMutex);
    ending = std::move(bluetooth_stack_detail::g_current);
    bluetooth_stack_detail::g_shutDown = true;
}

std::vector<DeviceRef> BluetoothStack::currentPairedDevices() {
    const auto stack = current();
    return stack ? stack->pairedDevices() : std::vector<DeviceRef>();
}

std::string BluetoothStack::currentPreferencePath() {
    const auto stack = current();
    return stack ? stack->preferencePath() : std::string();
}

void BluetoothStack::install(std::shared_ptr<BluetoothStack> stack) {
    // As in shut_down, the replaced stack is released after the lock rather than under it.
    std::shared_ptr<BluetoothStack> previous;
    std::lock_guard lock(bluetooth_stack_detail::g_currentMutex);
    previous = std::move(bluetooth_stack_detail::g_current);
    bluetooth_stack_detail::g_current = std::move(stack);
}

std::vector<DeviceRef> BluetoothStack::pairedDevices() {
    std::lock_guard lock(m_mutex);
    std::vector<DeviceRef> paired;
    std::copy_if(m_devices.begin(), m_devices.end(), std::back_inserter(paired),
                 [](const DeviceRef& device) { return device->m_description.paired; });
    return paired;
}

DeviceRef BluetoothStack::deviceWithAddressString(const std::string& address) {
    std::lock_guard lock(m_mutex);
    for (const auto& device : m_devices) {
        // The comparison ignores case, so "AA-BB-CC-DD-EE-FF" matches a stored
        // "aa-bb-cc-dd-ee-ff". The first match in insertion order wins, and null means no device
        // has that address.
        if (strcasecmp(device->m_description.address.c_str(), address.c_str()) == 0) {
            return device;
        }
    }
    return nullptr;
}

std::unique_ptr<UserNotification> BluetoothStack::registerForConnectNotifications(ConnectCallback callback) {
    // An empty weak pointer with classWide set marks a listener that hears every connect.
    return add({}, true, std::move(callback));
}

std::unique_ptr<UserNotification> BluetoothStack::registerForDisconnectNotification(const DeviceRef& device,
                                                                                     ConnectCallback callback) {
    return add(device, false, std::move(callback));
}

std::unique_ptr<UserNotification> BluetoothStack::add(std::weak_ptr<BluetoothDevice> device, bool classWide,
                                                      ConnectCallback callback) {
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and only grow, so a removed id is not handed out again and a late remove
    // cannot hit a newer listener.
    const std::uint64_t id = m_nextId++;
    m_listeners.push_back({id, std::move(device), classWide, std::move(callback)});
    // The handle keeps only a weak pointer, so holding it does not keep the stack alive.
    return std::make_unique<Registration>(weak_from_this(), id);
}

void BluetoothStack::remove(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    // Removing an unknown or already removed id changes nothing.
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [id](const Listener& listener) { return listener.id == id; }),
                      m_listeners.end());
}

DeviceRef BluetoothStack::addDevice(BluetoothDevice::Description description) {
    // The device is built outside the lock; only the push needs it. Devices are not removed from
    // this list here, so they stay for the stack's lifetime.
    auto device = std::make_shared<BluetoothDevice>(weak_from_this(), std::move(description));
    std::lock_guard lock(m_mutex);
    m_devices.push_back(device);
    return device;
}

void BluetoothStack::setConnected(const DeviceRef& device, bool connected) {
    {
        std::lock_guard lock(m_mutex);
        // The field is written before the notice is posted, so a callback that calls isConnected()
        // sees the new value. setPaired and setName post no notice.
        device->m_description.connected = connected;
    }
    notify(device, connected);
}

void BluetoothStack::setPaired(const DeviceRef& device, bool paired) {
    std::lock_guard lock(m_mutex);
    device->m_description.paired = paired;
}

void BluetoothStack::setName(const DeviceRef& device, std::string name) {
    std::lock_guard lock(m_mutex);
    device->m_description.name = std::move(name);
}

// Each registration still present when the notice is delivered is called, outside the lock, on the
// stack's thread.
void BluetoothStack::notify(const DeviceRef& device, bool connected) {
    // The task holds the stack weakly, so if the stack is destroyed before the loop runs it,
    // nothing is delivered. It holds the device strongly for the callback.
    std::weak_ptr<BluetoothStack> weak = weak_from_this();
    m_loop->perform([weak, device, connected] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        std::vector<std::pair<std::uint64_t, ConnectCallback>> due;
        {
            std::lock_guard lock(self->m_mutex);
            for (const auto& listener : self->m_listeners) {
                // Connect notices reach only class-wide listeners; disconnect notices reach only
                // the listeners registered for this very device. Example: with a class-wide
                // listener and one on device A, A disconnecting calls just the second.
                const bool mine = !listener.classWide && listener.device.lock() == device;
                if ((connected && listener.classWide) || (!connected && mine)) {
                    // Callbacks are copied out so they can run without the lock while the list may
                    // change.
                    due.emplace_back(listener.id, listener.callback);
                }
            }
        }
        for (const auto& [id, callback] : due) {
            // Each listener is rechecked just before its call, so a callback that unregisters a
            // later listener in this batch stops that listener from being called.
            bool present;
            {
                std::lock_guard lock(self->m_mutex);
                present = std::any_of(self->m_listeners.begin(), self->m_listeners.end(),
                                      [id = id](const Listener& listener) { return listener.id == id; });
            }
            if (present) {
                callback(device);
            }
        }
    });
}

void BluetoothStack::drain() {
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    // The flag is set and signalled under the mutex, so drain cannot wake, return and destroy
    // these locals until the task has released the mutex.
    m_loop->perform([&] {
        std::lock_guard lock(mutex);
        ran = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return ran; });
}

} // namespace platform::bluetooth
