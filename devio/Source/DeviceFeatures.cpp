// Feature discovery of devio::Device, and the lookups and the enumeration built on it: the protocol
// and the Root once, features by id through the Root and by index through the FeatureSet, both
// kept in the Device's two tables.

#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/Feature.h"
#include "devio/Source/Features/Feature0000Root.h"
#include "devio/Source/Features/Feature0001FeatureSet.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/SyncWait.h"

namespace devio {

using namespace device_internal;

namespace device_features_detail {

// Trace level passed by failure traces, next to kInfo for the ordinary ones.
constexpr unsigned kError = 0;
// The Root is stored at this index; find_through_root accepts the first entry of the by-index
// table as the Root only when its index equals this value.
constexpr unsigned int kRootIndex = 0;
constexpr unsigned int kRootId = 0x0000;
// Id that find_through_feature_set uses to find the FeatureSet in the by-id table; the count step
// loads it before any lookup by index.
constexpr unsigned int kFeatureSetId = 0x0001;
// The count step has loaded the Root and the FeatureSet already.
constexpr unsigned int kFirstEnumeratedIndex = 2;

// True only for the two protocols that have a feature table, meaning the Root probe has succeeded;
// Hpp10 means it was refused, and any other value means no probe has decided yet.
bool speaks_features(FeatureProtocol protocol) {
    return protocol == FeatureProtocol::Hpp20 || protocol == FeatureProtocol::Verpp;
}

using FeaturePtr = std::shared_ptr<IFeature>;

// Already-completed future holding the stored Feature as its IFeature, so a table hit returns
// without asking the device.
future<FeaturePtr> ready_feature(const std::shared_ptr<Feature>& feature) {
    return make_ready_future<FeaturePtr>(feature->as_ifeature());
}

} // namespace device_features_detail

// Decides the protocol once: a known Hpp10 fails at once without asking, a known Hpp20 or Verpp
// returns at once (retrying the firmware step if it asked for that), and only an undecided
// protocol sends the TargetSw probe through a new Root.
future<void> Device::load_feature_root() {
    // Read once so that every test below sees the same value while other jobs may change the
    // member.
    const FeatureProtocol protocol = m_feature_protocol;
    if (protocol == FeatureProtocol::Hpp10) {
        DEVIO_TRACE(kTag, kInfo, "Device::load_feature_root - using previous false result (NotHpp20)");
        throw DevioExceptionNotHpp20(nullptr, 0);
    }
    if (device_features_detail::speaks_features(protocol)) {
        if (m_reload_fwinfo) {
            // Cleared before the retry, so that another retry happens only if the firmware step
            // sets the flag again.
            m_reload_fwinfo = false;
            return load_fwinfo_then_1D4B();
        }
        DEVIO_TRACE(kTag, kInfo,
                    "Device::load_feature_root - using previous true result (feature already loaded)");
        return make_ready_future();
    }
    DEVIO_TRACE(kTag, kInfo, "Device::load_feature_root enter");
    // The Root is built for the protocol the hardware reports, but it is not stored until
    // on_target_sw_answer accepts the answer.
    auto root = Feature::create_feature(device_features_detail::kRootId, device_features_detail::kRootIndex,
                                        shared_from_this(), m_hwdev->feature_protocol());
    if (!root) {
        DEVIO_TRACE(kTag, device_features_detail::kError,
                    "Device::load_feature_root exit (false, cannot create root feature)");
        throw DevioExceptionFailure("load_feature_root cannot create root feature", 0);
    }
    auto as_root = std::dynamic_pointer_cast<IFeature0000Root>(root);
    if (!as_root) {
        DEVIO_TRACE(kTag, device_features_detail::kError,
                    "Device::load_feature_root exit (false, cannot cast root feature)");
        throw DevioExceptionFailure("load_feature_root cannot cast root feature", 0);
    }
    // Sending TargetSw is the probe; whether it is answered or how it fails is what decides the
    // protocol.
    auto probe = as_root->TargetSw();
    probe.on(job_executor());
    return probe.then(
        [this, root](future<IIFeature0000Root::TargetSwResponse> answered) {
            // Any failure is caught and passed on as an exception_ptr, so on_target_sw_answer can
            // first see whether another probe already decided before it looks at this one.
            std::exception_ptr failure;
            try {
                answered.get();
            } catch (...) {
                failure = std::current_exception();
            }
            return on_target_sw_answer(failure, root);
        },
        "process TargetSw results (HPP1 vs HPP2), then load fwinfo");
}

// Only whether TargetSw was answered, and how it failed, decides the protocol.
future<void> Device::on_target_sw_answer(std::exception_ptr failure, std::shared_ptr<Feature> root) {
    DEVIO_TRACE(kTag, kInfo, "Device::load_feature_root processing TargetSw results");
    // Read again because another probe may have finished while this one was waiting for its
    // answer.
    const FeatureProtocol decided = m_feature_protocol;
    if (decided == FeatureProtocol::Hpp10) {
        throw DevioExceptionNotHpp20(nullptr, 0);
    }
    if (device_features_detail::speaks_features(decided)) {
        // Another probe finished first; its Root stays.
        m_need_ping = true;
        return load_fwinfo_then_1D4B();
    }
    // Only DevioExceptionHpp10InvalidSubid is caught here. Any other failure leaves this function,
    // the returned future fails, and the protocol stays undecided, so the next load_feature_root
    // probes again.
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const DevioExceptionHpp10InvalidSubid&) {
        m_feature_protocol = FeatureProtocol::Hpp10;
        DEVIO_TRACE(kTag, kInfo, "Device::load_feature_root exit (false, not HPP 2.0 device)");
        throw DevioExceptionNotHpp20(nullptr, 0);
    }
    // The protocol comes from the hardware device, not from the TargetSw answer; the answer only
    // shows that the device speaks features.
    const FeatureProtocol protocol = m_hwdev->feature_protocol();
    m_feature_protocol = protocol;
    DEVIO_TRACE(kTag, kInfo, "Device::load_feature_root set feature protocol to %s",
                feature_protocol_name(protocol));
    // Stored at both index 0 and id 0; if an object is already at index 0, set_feature_at_index
    // keeps that one and drops this Root.
    set_feature_at_index(device_features_detail::kRootIndex, device_features_detail::kRootId,
                         std::move(root));
    DEVIO_TRACE(kTag, kInfo, "Device::load_feature_root success, will ping");
    m_need_ping = true;
    return load_fwinfo_then_1D4B();
}

// Makes sure the protocol and Root are loaded, then looks up the id on the job executor. The
// cached argument reaches only the Root's GetFeature request.
future<device_features_detail::FeaturePtr> Device::load_feature(int id, Cached cached) {
    DEVIO_TRACE(kTag, kInfo, "Device::load_feature(0x%04x)", id);
    auto root_loaded = load_feature_root();
    root_loaded.on(job_executor());
    return root_loaded.then(
        [this, id, cached](future<void> loaded) { return find_through_root(std::move(loaded), id, cached); },
        "use feature 0 to get index of feature by id");
}

future<device_features_detail::FeaturePtr> Device::find_through_root(future<void> root_loaded, int id,
                                                                     Cached cached) {
    // A by-id entry holding null (a feature confirmed absent) leaves known empty, so this path
    // asks the device again rather than failing.
    std::shared_ptr<Feature> known;
    {
        std::lock_guard lock(m_features_mutex);
        auto found = m_features_by_id.find(static_cast<unsigned int>(id));
        if (found != m_features_by_id.end()) {
            known = found->second;
        }
    }
    if (known) {
        // A table hit is returned even if loading the Root failed; that failure is discarded.
        root_loaded.ignore();
        return device_features_detail::ready_feature(known);
    }
    // Rethrows a failure of the Root load here.
    root_loaded.get();
    // The Root load succeeded, yet the protocol is no longer one with features, so the tables were
    // forgotten in the meantime.
    if (!device_features_detail::speaks_features(m_feature_protocol)) {
        DEVIO_TRACE(
            kTag, kInfo,
            "Device::load_feature(0x%04x) cannot get root feature after loading it, probably because FW "
            "changed",
            id);
        throw DevioExceptionFwVersionChanged(nullptr, 0);
    }
    std::shared_ptr<Feature> root;
    FeatureTableEpoch epoch;
    {
        std::lock_guard lock(m_features_mutex);
        // The Root is accepted only as the first entry of the by-index table, and only if that
        // entry's index is the Root's index.
        if (!m_features_by_index.empty() &&
            m_features_by_index.begin()->first == device_features_detail::kRootIndex) {
            root = m_features_by_index.begin()->second;
        }
        // Taken under the same lock as the Root, so the answer can later be checked against the
        // very tables it was asked of.
        epoch = {m_features_generation, m_feature_protocol};
    }
    if (!root) {
        DEVIO_TRACE(kTag, device_features_detail::kError,
                    "Device::load_feature(0x%04x) root feature missing when has_feature_protocol() == true",
                    id);
        throw DevioExceptionFailure("load_feature root feature missing", 0);
    }
    // Asking for the Root itself returns it without a request to the device.
    if (id == static_cast<int>(device_features_detail::kRootId)) {
        return device_features_detail::ready_feature(root);
    }
    auto as_root = std::dynamic_pointer_cast<IFeature0000Root>(root);
    if (!as_root) {
        DEVIO_TRACE(kTag, device_features_detail::kError,
                    "Device::load_feature(0x%04x) cannot cast root feature after loading it", id);
        throw DevioExceptionFailure("load_feature cannot cast root feature", 0);
    }
    auto reply = as_root->GetFeature(static_cast<unsigned int>(id), cached);
    reply.on(job_executor());
    return reply.then(
        [this, id, epoch](future<IIFeature0000Root::GetFeatureResponse> answered) {
            const auto found = answered.get();
            // Checked before anything is written to the tables, so an answer that describes
            // forgotten tables is never stored.
            throw_if_forgotten_since(epoch, static_cast<unsigned int>(id), "load_feature");
            // The device answers index 0 for an absent feature. A null entry is recorded under the
            // id so that feature_by_id_async fails at once the next time.
            if (found.index == 0) {
                std::lock_guard lock(m_features_mutex);
                m_features_by_id[static_cast<unsigned int>(id)] = nullptr;
                DEVIO_TRACE(
                    kTag, kInfo,
                    "Device::load_feature(0x%04x) failing with FeatureNotPresent because device says so", id);
                throw DevioExceptionFeatureNotPresent(nullptr, 0);
            }
            DEVIO_TRACE(kTag, kInfo, "Device::load_feature(0x%04x) creating feature with index %d", id,
                        found.index);
            // Built for the protocol of the snapshot rather than the current one; the epoch check
            // just above makes sure the two agree.
            return create_and_store({static_cast<unsigned int>(id), found.index, found.obsolete,
                                     found.swHidden, found.engineeringHidden,
                                     static_cast<int>(found.version)},
                                    epoch.protocol);
        },
        "use index of feature-by-id to create feature");
}

// The count step first loads the FeatureSet and refreshes m_feature_count, and the index lookup
// depends on both.
future<device_features_detail::FeaturePtr> Device::load_feature_at_index(unsigned int index) {
    DEVIO_TRACE(kTag, kInfo, "Device::load_feature_at_index(%d)", index);
    auto counted = feature_count_async();
    counted.on(job_executor());
    return counted.then(
        [this, index](future<unsigned int> count) {
            // Only rethrows a count failure; the count itself is read back from m_feature_count.
            count.get();
            return find_through_feature_set(index);
        },
        "after verifying feature count, see if desired feature is in range and get it");
}

future<device_features_detail::FeaturePtr> Device::find_through_feature_set(unsigned int index) {
    const unsigned int count = m_feature_count;
    // Valid indices run from 0 to count-1. For example, with a count of 5, index 4 is looked up
    // and index 5 fails as not present.
    if (index >= count) {
        DEVIO_TRACE(
            kTag, kInfo,
            "Device::load_feature_at_index(%d) failing with FeatureNotPresent because it exceeds count %d",
            index, count);
        throw DevioExceptionFeatureNotPresent(nullptr, 0);
    }
    if (auto stored = feature_at_index(index)) {
        return device_features_detail::ready_feature(stored);
    }
    std::shared_ptr<IFeature0001FeatureSet> feature_set;
    FeatureTableEpoch epoch;
    {
        std::lock_guard lock(m_features_mutex);
        // The FeatureSet is expected in the by-id table. If it is missing or is not an
        // IFeature0001FeatureSet, the lookup fails.
        auto found = m_features_by_id.find(device_features_detail::kFeatureSetId);
        if (found != m_features_by_id.end()) {
            feature_set = std::dynamic_pointer_cast<IFeature0001FeatureSet>(found->second);
        }
        epoch = {m_features_generation, m_feature_protocol};
    }
    if (!feature_set) {
        DEVIO_TRACE(kTag, device_features_detail::kError, "cannot cast existing featureSet feature");
        throw DevioExceptionFailure("load_feature_at_index cannot cast existing featureSet feature", 0);
    }
    auto reply = feature_set->GetFeatureId(index);
    reply.on(job_executor());
    return reply.then(
        [this, index, epoch](future<IIFeature0001FeatureSet::GetFeatureIdResponse> answered) {
            // Runs before the stored-object check, so a forgotten table fails the lookup even if a
            // new object has been stored since.
            throw_if_forgotten_since(epoch, index, "load_feature_at_index");
            // Another lookup may have stored this index while the request was out. Its object is
            // returned, and this answer, including any failure it carries, is dropped.
            if (auto stored = feature_at_index(index)) {
                answered.ignore();
                return stored->as_ifeature();
            }
            // The answered id is used as it is, also 0.
            const auto found = answered.get();
            // An id of 0 in the answer would store a second object under id 0; the id is used as
            // given.
            auto feature = create_and_store({found.featureID, index, found.obsolete, found.swHidden,
                                             found.engineeringHidden, static_cast<int>(found.version)},
                                            epoch.protocol);
            DEVIO_TRACE(kTag, kInfo, "Device::load_feature_at_index success (%d features)",
                        m_feature_count.load());
            return feature;
        },
        "after getting desired feature, save it");
}

// Generation and protocol are read together under the table lock, so they belong to the same table
// state.
Device::FeatureTableEpoch Device::feature_table_epoch() {
    std::lock_guard lock(m_features_mutex);
    return {m_features_generation, m_feature_protocol};
}

// An answer asked of the forgotten tables may describe the old firmware; stored, it would also be
// made for no protocol (an object of no feature's interface) and found by every later lookup.
void Device::throw_if_forgotten_since(const FeatureTableEpoch& epoch, unsigned int id_or_index,
                                      const char* lookup) {
    // Only the generation decides; the protocol in the epoch is used only to build new features.
    if (feature_table_epoch().generation == epoch.generation) {
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "Device::%s(0x%04x) features forgotten while asking, probably because FW changed",
                lookup, id_or_index);
    throw DevioExceptionFwVersionChanged(nullptr, 0);
}

// The object for what the device said, stored in both tables; an object already at the index wins.
device_features_detail::FeaturePtr Device::create_and_store(const FeatureTableEntry& entry,
                                                            FeatureProtocol protocol) {
    // The object is built outside the lock, and its index is narrowed to a Byte.
    // set_feature_at_index may hand back a different object that was stored first.
    auto feature = Feature::create_feature(static_cast<int>(entry.id), static_cast<Byte>(entry.index),
                                           shared_from_this(), protocol);
    feature->set_table_entry(entry.obsolete, entry.sw_hidden, entry.eng_hidden, entry.version);
    return set_feature_at_index(entry.index, entry.id, feature)->as_ifeature();
}

// The first object stored at an index wins. The by-id entry is written only when this object is
// the one inserted, so both tables agree on the winner.
std::shared_ptr<Feature> Device::set_feature_at_index(unsigned int index, unsigned int id,
                                                      std::shared_ptr<Feature> feature) {
    std::lock_guard lock(m_features_mutex);
    auto [stored, inserted] = m_features_by_index.emplace(index, feature);
    if (!inserted) {
        return stored->second;
    }
    m_features_by_id[id] = feature;
    // All features count as loaded when every index is filled; for example, with a count of 8, the
    // eighth stored index sets the flag. Null by-id entries play no part.
    m_all_features_loaded = m_features_by_index.size() == m_feature_count;
    return feature;
}

// Returns null when nothing is stored at the index.
std::shared_ptr<Feature> Device::feature_at_index(unsigned int index) {
    std::lock_guard lock(m_features_mutex);
    auto found = m_features_by_index.find(index);
    return found != m_features_by_index.end() ? found->second : nullptr;
}

// Lookups.

future<device_features_detail::FeaturePtr> Device::feature_by_id_async(unsigned int id) {
    DEVIO_TRACE(kTag, kInfo, "pid=0x%x feature_id=0x%04x", m_pid, id);
    // The whole lookup runs as a job on m_executor.
    return m_executor.run_impl(
        [this, id]() -> future<device_features_detail::FeaturePtr> {
            {
                std::lock_guard lock(m_features_mutex);
                auto found = m_features_by_id.find(id);
                if (found != m_features_by_id.end()) {
                    // A null entry means the device has already said the feature is absent, so the
                    // lookup fails without a request.
                    if (found->second) {
                        DEVIO_TRACE(kTag, kInfo,
                                    "-api- Device::feature_by_id_async pid=0x%x feature_id=0x%04x found at "
                                    "index 0x%02X",
                                    m_pid, id, found->second->feature_index());
                        return device_features_detail::ready_feature(found->second);
                    }
                    DEVIO_TRACE(kTag, kInfo,
                                "-api- Device::feature_by_id_async pid=0x%x feature_id=0x%04x failing with "
                                "FeatureNotPresent because feature confirmed not preset",
                                m_pid, id);
                    throw DevioExceptionFeatureNotPresent(nullptr, 0);
                }
            }
            // Every index is stored and this id is not among them, so no request could find it.
            if (m_all_features_loaded) {
                DEVIO_TRACE(kTag, kInfo,
                            "-api- Device::feature_by_id_async pid=0x%x feature_id=0x%04x failing with "
                            "FeatureNotPresent because all features loaded",
                            m_pid, id);
                throw DevioExceptionFeatureNotPresent(nullptr, 0);
            }
            // Cached::Yes lets the Root's GetFeature answer come from the response cache.
            auto loaded = load_feature(static_cast<int>(id), Cached::Yes);
            loaded.on(immediate());
            // The continuation captures the pid by value instead of this; it only traces and
            // passes the feature on.
            return loaded.then([pid = m_pid, id](future<device_features_detail::FeaturePtr> load) {
                device_features_detail::FeaturePtr feature = load.get();
                DEVIO_TRACE(
                    kTag, kInfo,
                    "-api- Device::feature_by_id_async pid=0x%x feature_id=0x%04x loaded at index 0x%02X",
                    pid, id, feature->feature_index());
                return feature;
            });
        },
        "feature_by_id_async");
}

future<device_features_detail::FeaturePtr> Device::feature_by_type_async(std::type_index type) {
    DEVIO_TRACE(kTag, kInfo, "pid=0x%x feature_type=%s", m_pid, type.name());
    // Named as the lookup by id it becomes once the protocol is known.
    return m_executor.run_impl(
        [this, type] {
            // The Root is loaded first because the id of a type depends on the protocol it
            // decides.
            auto root_loaded = load_feature_root();
            root_loaded.on(job_executor());
            return root_loaded.then([this, type](future<void> loaded) {
                loaded.get();
                const FeatureProtocol protocol = m_feature_protocol;
                const int id = Feature::id_from_type(protocol, type);
                DEVIO_TRACE(kTag, kInfo,
                            "feature_by_type_async pid=0x%x protocol %s, feature_type %s has id 0x%04x",
                            m_pid, feature_protocol_name(protocol), type.name(), id);
                // Goes back through feature_by_id_async, with its table checks, for the id found
                // for the type.
                return feature_by_id_async(static_cast<unsigned int>(id));
            });
        },
        "feature_by_id_async");
}

future<device_features_detail::FeaturePtr> Device::feature_by_index_async(unsigned int index) {
    DEVIO_TRACE(kTag, kInfo, "Device::feature_by_index_async(%d)", index);
    // Checks the tables directly on the calling thread, without a job. A stored index is returned
    // even if it is beyond the count.
    if (auto stored = feature_at_index(index)) {
        return device_features_detail::ready_feature(stored);
    }
    // When every index is filled, any index not found above does not exist.
    if (m_all_features_loaded) {
        DEVIO_TRACE(
            kTag, kInfo,
            "Device::feature_by_index_async(%d) failing with FeatureNotPresent because all features loaded",
            index);
        return make_exceptional_future<device_features_detail::FeaturePtr>(
            DevioExceptionFeatureNotPresent(nullptr, 0));
    }
    return load_feature_at_index(index);
}

future<unsigned int> Device::feature_count_async() {
    DEVIO_TRACE(kTag, kInfo, "Device::feature_count_async()");
    auto found = feature_async<IFeature0001FeatureSet>();
    found.on(job_executor());
    return found.then(
        [this](future<std::shared_ptr<IFeature0001FeatureSet>> feature_set) {
            // Reads the FeatureSet from the future, which rethrows a failure to find it, and asks
            // it for the count.
            auto count = feature_set.get()->GetCount();
            count.on(job_executor());
            return count.then(
                [this](future<IIFeature0001FeatureSet::GetCountResponse> answered) {
                    // The FeatureSet does not count the Root.
                    const unsigned int total = answered.get().count + 1;
                    {
                        std::lock_guard lock(m_features_mutex);
                        m_feature_count = total;
                        // Recomputed because features stored before the count was known may
                        // already fill every index.
                        m_all_features_loaded = m_features_by_index.size() == total;
                    }
                    DEVIO_TRACE(kTag, kInfo, "-api- feature_count_async pid=0x%x returning %u", m_pid, total);
                    return total;
                },
                "after getting feature count response, save it");
        },
        "after getting IFeature0001FeatureSet, use it to get feature count");
}

// Enumeration.

future<std::vector<device_features_detail::FeaturePtr>> Device::features_async() {
    DEVIO_TRACE(kTag, kInfo, "enter");
    return m_executor.run_impl(
        [this]() -> future<std::vector<device_features_detail::FeaturePtr>> {
            DEVIO_TRACE(kTag, kInfo, "Device::features_async on job_queue");
            // With every index filled, the result comes from the tables and no request is sent.
            if (m_all_features_loaded) {
                auto found = features_found();
                DEVIO_TRACE(kTag, kInfo, "Device::features_async exit, success");
                return make_ready_future(std::move(found));
            }
            auto counted = feature_count_async();
            counted.on(job_executor());
            return counted.then(
                [this](future<unsigned int> count) { return load_indices_in_turn(count.get()); },
                "build feature request chain");
        },
        "features_async");
}

// One index at a time, in order; a failure skips the rest.
future<std::vector<device_features_detail::FeaturePtr>> Device::load_indices_in_turn(unsigned int count) {
    // The chain starts out completed, and each index adds one link that waits for the one before.
    // For example, a count of 4 requests index 2 and then index 3; with a count of 2 or less, no
    // link is added.
    future<void> chain = make_ready_future();
    for (unsigned int index = device_features_detail::kFirstEnumeratedIndex; index < count; ++index) {
        chain.on(job_executor());
        chain = chain.then(
            [this, index](future<void> previous) {
                // Rethrows the failure of the link before, so every later link fails without
                // sending its request.
                previous.get();
                auto feature = feature_by_index_async(index);
                feature.on(immediate());
                // The feature is dropped; features_found reads every stored feature back from the
                // table at the end.
                return feature.then([](future<device_features_detail::FeaturePtr> loaded) { loaded.get(); },
                                    "ignore feature pointer");
            },
            "get next feature");
    }
    chain.on(job_executor());
    return chain.then(
        [this](future<void> previous) {
            previous.get();
            auto found = features_found();
            DEVIO_TRACE(kTag, kInfo, "Device::features_async exit, success");
            return found;
        },
        "return found features");
}

// Lists the stored features in the by-index table's order, skipping null entries.
std::vector<device_features_detail::FeaturePtr> Device::features_found() {
    std::vector<device_features_detail::FeaturePtr> found;
    {
        std::lock_guard lock(m_features_mutex);
        for (const auto& [index, feature] : m_features_by_index) {
            if (feature) {
                found.push_back(feature->as_ifeature());
            }
        }
    }
    if (found.empty()) {
        ErrorStatus().extract(); // nothing found yet is no error
    }
    DEVIO_TRACE(kTag, kInfo, "-api- returning %u features:", static_cast<unsigned>(found.size()));
    for (const auto& feature : found) {
        DEVIO_TRACE(kTag, kInfo, "-api- feature 0x%04x at index 0x%02x", feature->id(),
                    feature->feature_index());
    }
    return found;
}

// Synchronous twins.

std::shared_ptr<IFeature> Device::feature_by_id(unsigned int id) {
    // Each of these four blocks on the asynchronous call of the same name through
    // wait_synchronously, with internal_job_queue.
    return wait_synchronously(feature_by_id_async(id), internal_job_queue());
}

std::shared_ptr<IFeature> Device::feature_by_index(unsigned int index) {
    return wait_synchronously(feature_by_index_async(index), internal_job_queue());
}

unsigned int Device::feature_count() {
    return wait_synchronously(feature_count_async(), internal_job_queue());
}

std::vector<std::shared_ptr<IFeature>> Device::features() {
    return wait_synchronously(features_async(), internal_job_queue());
}

} // namespace devio
