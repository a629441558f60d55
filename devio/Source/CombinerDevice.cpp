/*
 * Builds one combined device out of pieces that share a common ancestor. Its identity is fixed by
 * the first piece, while the operations that touch pieces copy the piece map under the state lock
 * and then call each piece, in ascending piece value, without holding it. Subscription hooks set a
 * per-kind flag and subscribe the device to every present piece. add_piece replays those flags
 * onto a newly arriving piece, so it joins the kinds already followed. Piece events are relayed to
 * the device's own subscribers, and connect is held back until all pieces report connected.
 */
#include "devio/Source/CombinerDevice.h"

#include <utility>

#include "devio/Source/CombinerBus.h"
#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/HardwareEventRelay.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace combiner_device_detail {

// Tag and levels passed to every trace call in this file.
constexpr const char* kTag = "Devio";
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;

} // namespace combiner_device_detail

// Path, pid, name and expected mask all come from the first piece and never change. The path is
// that piece's common ancestor, not its own path. The executor is inline, so piece events are
// handled on the thread that produces them.
CombinerDevice::CombinerDevice(std::shared_ptr<CombinerBus> bus, std::shared_ptr<IHardwareDevice> piece)
    : m_combiner(bus), m_path(piece->common_ancestor()), m_pid(piece->pid()), m_name(piece->name()),
      m_expected_mask(piece->expected_piece_mask()), m_executor(immediate(), this) {
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice constructor (pid = 0x%x)", m_pid);
    // Joins the bus's internal job queue rather than keeping a separate one.
    share_internal_job_queue(bus->internal_job_queue());
    const int value = piece->this_piece();
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "This CombinerDevice has path %s", m_path.c_str());
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "  Built from piece %d of mask %d - %s", value, m_expected_mask, piece->path().c_str());
    // The object is not shared yet, so no hook can run and every flag is still false: the first
    // piece needs no subscriptions and no hook lock.
    m_pieces.emplace(value, std::move(piece));
}

CombinerDevice::~CombinerDevice() {
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::~CombinerDevice (pid = 0x%x)", m_pid);
}

// Returns a copy, so callers walk the pieces and call into them without holding m_state_mutex.
CombinerDevice::Pieces CombinerDevice::pieces() {
    std::lock_guard lock(m_state_mutex);
    return m_pieces;
}

// Returns false at the first disconnected piece; with no pieces the loop is empty and the result
// is true.
bool CombinerDevice::connected() {
    for (const auto& [value, piece] : pieces()) {
        if (!piece->connected()) {
            DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                        "exit (false, a piece of device was disconnected)");
            return false;
        }
    }
    return true;
}

// Opens in ascending piece value and stops at the first piece that fails.
bool CombinerDevice::open() {
    for (const auto& [value, piece] : pieces()) {
        if (!piece->open()) {
            DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                        "CombinerDevice::open exit (false, could not open a piece of device)");
            return false;
        }
    }
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::open exit (true)");
    return true;
}

void CombinerDevice::close() {
    for (const auto& [value, piece] : pieces()) {
        piece->close();
    }
}

// When a read is needed, all pieces are opened first. The report then goes to the lowest-valued
// piece whose max write size fits it. For example, with piece 1 taking 20 bytes and piece 2 taking
// 64, a 10-byte report goes to piece 1 and a 32-byte one to piece 2.
future<void> CombinerDevice::write(std::vector<Byte> report, bool need_read) {
    if (need_read && !open()) {
        DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                    "CombinerDevice::write open failed");
        return make_exceptional_future<void>(DevioException::capture());
    }
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo, "CombinerDevice::write enter");
    for (const auto& [value, piece] : pieces()) {
        if (static_cast<unsigned int>(piece->piece_max_write_size()) >= report.size()) {
            return piece->write(std::move(report), need_read);
        }
    }
    // Puts WriteExceedsCollectionSize into the thread's error record, which capture below wraps
    // into the returned exceptional future.
    ErrorStatus(ErrorCode::WriteExceedsCollectionSize).extract();
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::write exit (false, WriteExceedsCollectionSize)");
    return make_exceptional_future<void>(DevioException::capture());
}

// Holds the bus only weakly, so this is null once the bus is gone.
std::shared_ptr<IHardwareBus> CombinerDevice::bus() {
    return m_combiner.lock();
}

std::string CombinerDevice::path() {
    return m_path;
}

// Appends each piece's own path to `out` without clearing it.
void CombinerDevice::paths(std::vector<std::string>* out) {
    for (const auto& [value, piece] : pieces()) {
        out->push_back(piece->path());
    }
}

int CombinerDevice::pid() {
    return m_pid;
}

std::string CombinerDevice::name() {
    return m_name;
}

future<std::string> CombinerDevice::name_async() {
    return make_ready_future(m_name);
}

BusType CombinerDevice::bus_type() {
    return BusType::Usb;
}

int CombinerDevice::bus_port() {
    return 0;
}

// Keeps looping after a failure, so every piece still gets its check.
bool CombinerDevice::verify_connection_following_timeout() {
    bool all = true;
    for (const auto& [value, piece] : pieces()) {
        if (!piece->verify_connection_following_timeout()) {
            DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kWarning,
                        "CombinerDevice::verify_connection_following_timeout() returning false");
            all = false;
        }
    }
    return all;
}

bool CombinerDevice::hardware_reset() {
    bool any = false;
    for (const auto& [value, piece] : pieces()) {
        // The call comes before `|| any` so it is never short-circuited: every piece is reset, and
        // the result is true if any reset succeeded.
        any = piece->hardware_reset() || any;
    }
    return any;
}

FeatureProtocol CombinerDevice::feature_protocol() {
    const Pieces present = pieces();
    // The lowest-valued piece decides; with no pieces the result defaults to Hpp20.
    const FeatureProtocol protocol =
        present.empty() ? FeatureProtocol::Hpp20 : present.begin()->second->feature_protocol();
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo, "returning feature protocol %s",
                feature_protocol_name(protocol));
    return protocol;
}

template <typename E>
void CombinerDevice::follow(bool Flags::*flag) {
    // The hook lock is held across the subscriptions, so add_piece and remove_piece cannot change
    // the pieces until every present piece is followed.
    std::lock_guard hooks(m_hook_mutex);
    Pieces present;
    {
        std::lock_guard lock(m_state_mutex);
        // The flag is set in the same locked step as the snapshot, so any piece added later is
        // subscribed by add_piece from the flags.
        m_flags.*flag = true;
        present = m_pieces;
    }
    for (const auto& [value, piece] : present) {
        if (!piece) {
            DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kWarning,
                        "skipping piece %d without a device", value);
            continue;
        }
        Subscriber<E>::subscribe(piece, m_executor);
    }
}

// Leaves the pieces only when the combined device's last follower of the kind has gone. Under the
// hook mutex, a subscriber that arrives meanwhile either is counted here or follows the pieces again
// in its own hook afterwards.
template <typename E>
void CombinerDevice::leave(bool Flags::*flag) {
    std::lock_guard hooks(m_hook_mutex);
    // For example, with two Read subscribers, the first to leave sees one remaining and the pieces
    // stay followed; the second sees zero and every piece is left.
    if (const auto remaining = Producer<E>::subscriptions_total(); remaining > 0) {
        DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo, "%d subscribers remain",
                    static_cast<int>(remaining));
        return;
    }
    Pieces present;
    {
        std::lock_guard lock(m_state_mutex);
        m_flags.*flag = false;
        present = m_pieces;
    }
    for (const auto& [value, piece] : present) {
        if (!piece) {
            DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kWarning,
                        "skipping piece %d without a device", value);
            continue;
        }
        Subscriber<E>::unsubscribe(piece);
    }
}

void CombinerDevice::on_subscribe(IIHardwareDevice::Read*) {
    follow<IIHardwareDevice::Read>(&Flags::reading);
}

void CombinerDevice::on_unsubscribe(IIHardwareDevice::Read*) {
    leave<IIHardwareDevice::Read>(&Flags::reading);
}

void CombinerDevice::on_subscribe(IIHardwareDevice::FastDisconnect*) {
    follow<IIHardwareDevice::FastDisconnect>(&Flags::fast_disconnect);
}

void CombinerDevice::on_unsubscribe(IIHardwareDevice::FastDisconnect*) {
    leave<IIHardwareDevice::FastDisconnect>(&Flags::fast_disconnect);
}

void CombinerDevice::on_subscribe(IIHardwareDevice::Connect*) {
    follow<IIHardwareDevice::Connect>(&Flags::connect);
}

void CombinerDevice::on_unsubscribe(IIHardwareDevice::Connect*) {
    leave<IIHardwareDevice::Connect>(&Flags::connect);
}

// Once followed, written reports stay followed for the device's whole life.
void CombinerDevice::on_subscribe(IIHardwareDevice::Write*) {
    follow<IIHardwareDevice::Write>(&Flags::logging_writes);
}

// Reads from any piece reach the same subscribers with the combined device as source; the piece it
// came from is not passed on.
void CombinerDevice::onRead(std::vector<Byte> report, unsigned int number, unsigned int length) {
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo, "CombinerDevice::onRead enter");
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::onRead producing read event");
    hardware_event_relay::read(*this, std::move(report), number, length, "CombinerDevice::Read::onRead");
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo, "CombinerDevice::onRead exit");
}

void CombinerDevice::onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int number) {
    hardware_event_relay::traffic_read(*this, std::move(report), code, number, "CombinerDevice::Write::onTrafficRead");
}

void CombinerDevice::onWrite(std::vector<Byte> report, ErrorCode code, unsigned int number) {
    hardware_event_relay::write(*this, std::move(report), code, number, "CombinerDevice::Write::onWrite");
}

void CombinerDevice::onFastDisconnect() {
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::onFastDisconnect enter");
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::onFastDisconnect producing fast disconnect event");
    hardware_event_relay::fast_disconnect(*this, "CombinerDevice::FastDisconnect::onFastDisconnect");
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::onFastDisconnect exit");
}

// The device connects with the last of its pieces.
void CombinerDevice::onConnect(std::shared_ptr<IHardwareDevice> connecting) {
    // The connecting piece is skipped in the check. With pieces 1 and 2, a connect from 1 while 2
    // is down is dropped; a later connect from 2 then finds 1 connected and produces.
    for (const auto& [value, piece] : pieces()) {
        if (piece != connecting && !piece->connected()) {
            DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                        "exit (ignoring connect, a piece of device was disconnected)");
            return;
        }
    }
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo, "sending onConnect");
    // Subscribers receive the combined device, not the piece.
    Producer<IIHardwareDevice::Connect>::produce(
        [self = shared_from_this()](IIHardwareDevice::Connect* target) { target->onConnect(self); },
        "CombinerDevice::Connect::onConnect");
}

void CombinerDevice::onDisconnect(std::shared_ptr<IHardwareDevice>) {
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo, "sending onDisconnect");
    // Forwarded for each piece with no check, so the first piece to go disconnects the whole
    // device, and each piece that goes produces its own event.
    Producer<IIHardwareDevice::Connect>::produce(
        [self = shared_from_this()](IIHardwareDevice::Connect* target) { target->onDisconnect(self); },
        "CombinerDevice::Connect::onDisconnect");
}

// Piece values are ORed as bits. With mask 3, pieces 1 and 2 give 3 and the device is whole; piece
// 2 alone gives 2 and it is not. Bits outside the mask are ignored.
bool CombinerDevice::whole() {
    int bits = 0;
    for (const auto& [value, piece] : pieces()) {
        bits |= value;
    }
    const bool result = (bits & m_expected_mask) == m_expected_mask;
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::whole = %d (need %d, got %d)", result ? 1 : 0, m_expected_mask, bits);
    return result;
}

bool CombinerDevice::add_piece(std::shared_ptr<IHardwareDevice> piece) {
    std::lock_guard hooks(m_hook_mutex);
    const int value = piece->this_piece();
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::add_piece enter");
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo, "%s", m_path.c_str());
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "  Adding piece %d of mask %d - %s", value, m_expected_mask, piece->path().c_str());
    Flags flags;
    {
        std::lock_guard lock(m_state_mutex);
        // A second piece with the same value is dropped unsubscribed, and the held piece stays.
        if (m_pieces.count(value) != 0) {
            DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                        "CombinerDevice::add_piece keeping existing piece");
            return true;
        }
        flags = m_flags;
    }
    // The new piece joins every kind currently followed, before it is placed in the map.
    if (flags.reading) {
        Subscriber<IIHardwareDevice::Read>::subscribe(piece, m_executor);
    }
    if (flags.fast_disconnect) {
        Subscriber<IIHardwareDevice::FastDisconnect>::subscribe(piece, m_executor);
    }
    if (flags.connect) {
        Subscriber<IIHardwareDevice::Connect>::subscribe(piece, m_executor);
    }
    if (flags.logging_writes) {
        Subscriber<IIHardwareDevice::Write>::subscribe(piece, m_executor);
    }
    {
        std::lock_guard lock(m_state_mutex);
        m_pieces.emplace(value, std::move(piece));
    }
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::add_piece exit, ret=%d", 1);
    return true;
}

// Matches by path, not by piece value or pointer, and closes the removed piece outside the state
// lock.
bool CombinerDevice::remove_piece(std::shared_ptr<IHardwareDevice> piece) {
    std::lock_guard hooks(m_hook_mutex);
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::remove_piece enter");
    const std::string path = piece->path();
    std::shared_ptr<IHardwareDevice> removed;
    bool empty = false;
    {
        std::lock_guard lock(m_state_mutex);
        for (auto it = m_pieces.begin(); it != m_pieces.end(); ++it) {
            if (it->second->path() == path) {
                removed = it->second;
                m_pieces.erase(it);
                break;
            }
        }
        // Also true when nothing matched and the map was already empty.
        empty = m_pieces.empty();
    }
    if (removed) {
        DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                    "CombinerDevice::remove_piece erasing piece from device");
        removed->close();
    }
    DEVIO_TRACE(combiner_device_detail::kTag, combiner_device_detail::kInfo,
                "CombinerDevice::remove_piece exit, is_empty=%d", empty ? 1 : 0);
    return empty;
}

} // namespace devio
