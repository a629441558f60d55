/*
 * Starts a private dbus-daemon on a socket in the given folder, connects to it, points
 * DBUS_SYSTEM_BUS_ADDRESS at it and claims the logind service name, then serves an Inhibit method
 * from a background thread. The constructor stops at the first failing step and leaves m_bus null,
 * so ready() reports false. onInhibit runs on the serving thread and shares the recorded calls,
 * pipe read ends and unanswered messages with the test's thread under m_mutex. The destructor
 * stops and joins that thread before releasing the bus, then stops the daemon and restores the
 * environment.
 */
#include "support/FakeLogindBus.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/Eventually.h"

namespace testsupport {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// The longest a single sd_bus_wait blocks, 50000 µs or 50 ms, which also bounds how long the
// destructor waits for serve to notice m_stop.
constexpr std::uint64_t kServeSliceUs = 50000;

} // namespace

FakeLogindBus::FakeLogindBus(const std::filesystem::path& folder) {
    const std::filesystem::path socket = folder / "system_bus_socket";
    const std::string address = "unix:path=" + socket.string();
    m_daemon = std::make_unique<ChildProcess>(
        "/usr/bin/dbus-daemon",
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--address=" + address},
        std::vector<std::pair<std::string, std::string>>{}, folder / "dbus-daemon.out");
    // The daemon makes its socket before it listens on it: until then a connection is refused.
    sd_bus* bus = nullptr;
    // Each attempt builds a fresh connection and unrefs it on failure, so a refused start leaves
    // nothing behind; bus is set only by the attempt that succeeded.
    const bool connected = eventually([&] {
        if (!std::filesystem::exists(socket)) {
            return false;
        }
        sd_bus* attempt = nullptr;
        if (sd_bus_new(&attempt) < 0) {
            return false;
        }
        sd_bus_set_address(attempt, address.c_str());
        // Bus-client mode makes sd_bus_start do the Hello handshake, so the connection gets a
        // unique name and may request kService.
        sd_bus_set_bus_client(attempt, 1);
        if (sd_bus_start(attempt) < 0) {
            sd_bus_unref(attempt);
            return false;
        }
        bus = attempt;
        return true;
    });
    if (!connected) {
        return;
    }
    // Any earlier value is kept so the destructor can put it back instead of unsetting the
    // variable.
    if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        m_hadAddress = true;
        m_previousAddress = previous;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    if (sd_bus_request_name(bus, kService, 0) < 0) {
        sd_bus_unref(bus);
        return;
    }
    // Static because the vtable must outlive the object slot; `this`, passed as userdata, reaches
    // onInhibit as its context.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogindBus::onInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus_add_object_vtable(bus, &m_slot, kPath, kManager, table, this);
    m_bus = bus;
    // Started only once m_bus is set, since serve reads it.
    m_thread = std::thread([this] { serve(); });
}

FakeLogindBus::~FakeLogindBus() {
    // Atomic because serve polls it between waits; the loop ends within one slice.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Released only after the join, once the serving thread can no longer append to the list.
    for (sd_bus_message* call : m_unanswered) {
        sd_bus_message_unref(call);
    }
    sd_bus_slot_unref(m_slot);
    sd_bus_flush_close_unref(m_bus);
    m_daemon.reset();
    if (m_hadAddress) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_previousAddress.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    for (int fd : m_readEnds) {
        ::close(fd);
    }
}

void FakeLogindBus::serve() {
    while (!m_stop) {
        // Positive means something was handled, so the loop processes again without waiting; zero
        // means idle, so it waits up to one slice; negative ends the loop.
        const int processed = sd_bus_process(m_bus, nullptr);
        if (processed < 0) {
            return;
        }
        if (processed == 0) {
            sd_bus_wait(m_bus, kServeSliceUs);
        }
    }
}

int FakeLogindBus::onInhibit(sd_bus_message* message, void* context, sd_bus_error*) {
    auto* self = static_cast<FakeLogindBus*>(context);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    // The strings point into the message; push_back copies them into the Inhibition's
    // std::strings.
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) {
        return -EINVAL;
    }
    {
        std::lock_guard lock(self->m_mutex);
        self->m_inhibitions.push_back({what, who, why, mode});
        if (!self->m_answer) {
            // Handled without a reply: the caller waits for one.
            self->m_unanswered.push_back(sd_bus_message_ref(message));
            return 1;
        }
    }
    // ends[0] stays here for held(); ends[1] goes out as the reply's 'h' handle.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -errno;
    }
    {
        std::lock_guard lock(self->m_mutex);
        self->m_readEnds.push_back(ends[0]);
    }
    const int result = sd_bus_reply_method_return(message, "h", ends[1]);
    ::close(ends[1]); // the reply carries its own copy
    return result;
}

void FakeLogindBus::answer(bool on) {
    std::lock_guard lock(m_mutex);
    m_answer = on;
}

std::vector<FakeLogindBus::Inhibition> FakeLogindBus::inhibitions() const {
    std::lock_guard lock(m_mutex);
    return m_inhibitions;
}

bool FakeLogindBus::held(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    if (index >= m_readEnds.size()) {
        return false;
    }
    // With a zero timeout, poll returns 0 while nothing is pending; once every write end is
    // closed, it reports POLLHUP even though only POLLIN was asked, so it returns 1 and the lock
    // counts as released.
    pollfd fd{m_readEnds[index], POLLIN, 0};
    // All writing ends closed: the reading end reports hang-up.
    return ::poll(&fd, 1, 0) == 0;
}

} // namespace testsupport
