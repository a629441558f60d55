/*
 * Runs the analytics client: the constructor creates the flag, config and event-dispatch
 * singletons, and the destructor flushes, stops and then destroys them in reverse order. start
 * builds a fresh request layer and aggregator from the options, and stop tears them down under the
 * same locks. An accepted event either goes straight to the request layer or into the aggregator.
 * The aggregator's ready batches are turned into requests on a single background queue, grouped by
 * job and group, and sent. Each answer's handler removes that batch's pending events and reports
 * the result as a global event.
 */
#include "vorlat/vorlat_client_impl.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <map>

#include "vorlat/client_config_doc.h"
#include "vorlat/global_events.h"
#include "vorlat/request/batch_header.h"
#include "vorlat/util/json_text.h"
#include "vorlat/util/support_library.h"
#include "vorlat/vorlat_logging.h"
#include "vorlat/vorlat_option_flags.h"
#include "vorlat/vorlat_status_flags.h"
#include "vorlat/vorlat_telemetry_flags.h"

namespace kestr::vorlat {

using aggregator::analytic_event_aggregator;
using aggregator::analytic_event_data;
using nlohmann::json;
namespace fs = boost::filesystem;
namespace events = global_events;

namespace vorlat_client_impl_detail {

// Name of the single background queue that start creates and stop flushes and drops.
constexpr const char* kBackgroundQueueName = "vorlat_background_tasks";
// Appended to the current working directory when no storage root option is set.
constexpr const char* kDefaultStorageFolder = "analytics";
// Reason sent with the global event dispatched for an event that accepts refuses.
constexpr const char* kRejected = "rejected unconsented event";

using config_doc = client_config::client_config_doc<>;

// An option of flags that are gone for good (the process is ending) reads as unset.
bool option_true(option_flag flag) {
    // get_flag_value leaves this untouched when the flag is unset or is not a bool, so both cases
    // read as false.
    bool value = false;
    try {
        // Instance throws SingletonClosed once the option store is gone; catching it lets calls
        // made during shutdown see false.
        return vorlat_option_flags::Instance().get_flag_value(flag, value) && value;
    } catch (const thekogans::util::SingletonClosed&) {
        return false;
    }
}

// False when the option is unset, is not text, or its store is closed; `value` then keeps what it
// held.
bool option_text(option_flag flag, std::string& value) {
    try {
        return vorlat_option_flags::Instance().get_flag_value(flag, value);
    } catch (const thekogans::util::SingletonClosed&) {
        return false;
    }
}

// The first singleton found missing, with the line that reports it; none: empty.
const char* missing_singleton() {
    // Checked in the constructor's creation order and the first gone one wins, so with both status
    // and option flags gone only the status message is returned.
    if (!vorlat_status_flags::IsInstantiated()) {
        return "Cannot start analytics client. The vorlat status flags instance has been destroyed.\n";
    }
    if (!vorlat_option_flags::IsInstantiated()) {
        return "Cannot start analytics client. The vorlat option flags instance has been destroyed.\n";
    }
    if (!vorlat_telemetry_flags::IsInstantiated()) {
        return "Cannot start analytics client. The vorlat telemetry flags instance has been destroyed.\n";
    }
    if (!config_doc::IsInstantiated()) {
        return "Cannot start analytics client. The client config doc instance has been destroyed.\n";
    }
    if (!events::vorlat_global_events_dispatcher::IsInstantiated()) {
        return "Cannot start analytics client. The global events dispatcher instance has been destroyed.\n";
    }
    return nullptr;
}

} // namespace vorlat_client_impl_detail

// Each Instance call creates its singleton now, so they exist before start runs and
// missing_singleton can notice any that is later destroyed.
vorlat_client_impl::vorlat_client_impl() {
    vorlat_logging::info("Creating analytics client.\n");
    vorlat_status_flags::Instance();
    vorlat_option_flags::Instance();
    vorlat_telemetry_flags::Instance();
    vorlat_client_impl_detail::config_doc::Instance();
    events::vorlat_global_events_dispatcher::Instance();
}

// Flushes before stopping, because flushing needs the aggregator, queue and request layer that
// stop releases. The singletons go last, in the reverse of their creation order.
vorlat_client_impl::~vorlat_client_impl() {
    vorlat_logging::info("Destroying analytics client.\n");
    flush_events_on_exit();
    stop();
    events::vorlat_global_events_dispatcher::DestroyInstance();
    vorlat_client_impl_detail::config_doc::DestroyInstance();
    vorlat_telemetry_flags::DestroyInstance();
    vorlat_option_flags::DestroyInstance();
    vorlat_status_flags::DestroyInstance();
}

// With the root option set it must be absolute, e.g. root "/data" and sub folder "u1" give
// "/data/u1". When it is unset, the folder falls back to "<cwd>/analytics" and is created.
fs::path vorlat_client_impl::storage_folder() const {
    std::string root;
    fs::path folder;
    if (vorlat_client_impl_detail::option_text(option_flag::storage_root_folder, root)) {
        folder = root;
        if (!folder.is_absolute()) {
            // A relative folder would land wherever the process happens to run.
            vorlat_logging::error(
                "option_flag::storage_root_folder \"%s\" is not an absolute folder. Analytics "
                "events cannot be stored.\n",
                root.c_str());
            return {};
        }
    } else {
        folder = fs::current_path() / vorlat_client_impl_detail::kDefaultStorageFolder;
        // Recorded as the root option, so the next call takes the branch above with this absolute
        // path and gives no warning.
        vorlat_option_flags::Instance().set_flag_value(option_flag::storage_root_folder, folder);
        vorlat_logging::warning(
            "option_flag::storage_root_folder was not defined. Using storage folder \"%s\".\n",
            folder.string().c_str());
        boost::system::error_code error;
        fs::create_directories(folder, error);
        // A failed creation is only logged; the folder is still returned and used.
        if (error) {
            vorlat_logging::error("Cannot create default storage folder at \"%s\". Error: %s\n",
                                  folder.string().c_str(), error.message().c_str());
        }
    }
    std::string sub_folder;
    if (vorlat_client_impl_detail::option_text(option_flag::storage_sub_folder, sub_folder)) {
        folder /= sub_folder;
    }
    return folder;
}

// The new objects are built outside the locks. The scoped_lock then takes both mutexes together
// with deadlock avoidance, so other code can lock them in either order.
void vorlat_client_impl::start() {
    auto new_requests = std::make_shared<vorlat_requests>(deadline);
    auto new_aggregator = std::make_shared<analytic_event_aggregator>();
    vorlat_logging::info("Starting analytics client.\n");
    std::scoped_lock guard(requests_lock, aggregator_lock);
    requests = new_requests;
    event_aggregator = new_aggregator;
    // Every option read below needs its singleton, so none is read when one of them is gone.
    if (const char* missing = vorlat_client_impl_detail::missing_singleton()) {
        vorlat_logging::error("%s", missing);
        return;
    }
    std::string text;
    if (vorlat_client_impl_detail::option_text(option_flag::base_url, text)) {
        requests->set_url(text);
    }
    if (vorlat_client_impl_detail::option_text(option_flag::user_agent, text)) {
        requests->set_useragent(text);
    }
    const fs::path folder = storage_folder();
    // Without a usable folder nothing can be stored, so both new objects are dropped; the public
    // methods then log that they are destroyed.
    if (folder.empty()) {
        requests.reset();
        event_aggregator.reset();
        return;
    }
    batch_builder.set_storage_folder(folder);
    event_aggregator->set_storage_folder(folder);
    std::string password;
    if (!vorlat_client_impl_detail::option_text(option_flag::encryption_password, password) ||
        password.empty()) {
        vorlat_logging::error("No storage password is set. Analytic events are stored unencrypted.\n");
    }
    // The password is read only to check that one exists; this copy is zeroed before it leaves
    // scope.
    std::fill(password.begin(), password.end(), '\0');
    if (vorlat_client_impl_detail::option_text(option_flag::client_config, text)) {
        // A parse or load failure is logged, and start goes on.
        try {
            vorlat_client_impl_detail::config_doc::Instance().load(json::parse(text));
        } catch (const json::exception& exception) {
            vorlat_logging::error("Failed to load default client config doc. Json exception (0x%x): %s\n",
                                  static_cast<unsigned>(exception.id), exception.what());
        }
    }
    {
        // Published under members_lock because batch jobs and the aggregator's callback read these
        // without taking aggregator_lock, which is still held here.
        std::lock_guard members_guard(members_lock);
        background_queue =
            std::make_shared<util::dp_queue>(vorlat_client_impl_detail::kBackgroundQueueName, 1);
        aggregator_ref = event_aggregator;
    }
    // The callback captures this; stop clears and stops the aggregator, and the destructor calls
    // stop.
    event_aggregator->set_callback([this](std::shared_ptr<aggregator::pending_data> pending) {
        on_batch_events_ready(std::move(pending));
    });
    event_aggregator->start();
    requests->start();
}

// Tears down in a fixed order: the aggregator first, then the background queue, then the request
// layer. The queue is flushed while the request layer still exists, because queued batch jobs send
// through it.
void vorlat_client_impl::stop() {
    vorlat_logging::info("Stopping analytics client.\n");
    std::lock_guard aggregator_guard(aggregator_lock);
    {
        std::lock_guard members_guard(members_lock);
        // Cleared first, so an answer handled later finds no aggregator and removes nothing.
        aggregator_ref.reset();
    }
    // Stopped here rather than left to its last owner: a job of its own may hold it for a moment,
    // and must not outlive the singletons it writes to.
    if (event_aggregator) {
        event_aggregator->stop();
    }
    event_aggregator.reset();
    // Copied out under members_lock and flushed without holding it, because queued jobs lock
    // members_lock in add_analytic_events.
    std::shared_ptr<util::dp_queue> queue;
    {
        std::lock_guard queue_guard(members_lock);
        queue = background_queue;
    }
    if (queue) {
        queue->flush();
        std::lock_guard queue_guard(members_lock);
        background_queue.reset();
    }
    queue.reset();
    std::lock_guard requests_guard(requests_lock);
    requests.reset();
    if (vorlat_status_flags::IsInstantiated()) {
        vorlat_status_flags::Instance().unregister();
    }
}

// Starts the shared deadline first so it bounds every send that follows. The aggregator is then
// drained and the queued batch jobs run, and the request layer is flushed last so it holds every
// request those jobs added.
void vorlat_client_impl::flush_events_on_exit() {
    if (!vorlat_client_impl_detail::option_true(option_flag::flush_on_exit)) {
        vorlat_logging::info(
            "option_flag::flush_on_exit is false. Stored analytic events will NOT be sent.\n");
        return;
    }
    vorlat_logging::info("option_flag::flush_on_exit is true. Stored analytic events will be sent NOW.\n");
    deadline->begin();
    {
        std::lock_guard guard(aggregator_lock);
        if (!event_aggregator) {
            vorlat_logging::error("Cannot flush events. The event aggregator instance has been destroyed.\n");
            return;
        }
        event_aggregator->flush();
        if (auto queue = current_background_queue()) {
            queue->flush();
        }
    }
    std::lock_guard guard(requests_lock);
    if (requests) {
        requests->flush();
    } else {
        vorlat_logging::error("Cannot flush events. vorlat_requests instance may have been destroyed.\n");
    }
}

// When the consent option is true, every event passes with consent. Otherwise only events the
// config doc lists as allowed without consent pass, marked unconsented. Any other event is
// serialised and dispatched as analytic_event_added with a fresh random id and the rejected
// reason.
bool vorlat_client_impl::accepts(const vorlat_event& event, bool& consent) const {
    if (vorlat_client_impl_detail::option_true(option_flag::consent)) {
        consent = true;
        return true;
    }
    if (vorlat_client_impl_detail::config_doc::Instance().contains_unconsented_event(event)) {
        consent = false;
        return true;
    }
    json rejected;
    to_json(rejected, event);
    events::dispatch_global_event<events::analytic_event_added>(util::uuid::generate_random_uuid_string(),
                                                                util::compact_dump(rejected),
                                                                vorlat_client_impl_detail::kRejected);
    return false;
}

void vorlat_client_impl::store(const analytic_event_data& record) {
    std::lock_guard guard(aggregator_lock);
    if (!event_aggregator) {
        vorlat_logging::error("Cannot add analytics event. Event aggregator is already destroyed.\n");
        return;
    }
    event_aggregator->add_event(record);
}

// Builds the batch header a stored event would get, removes the properties the config excludes for
// this event, and sends the single event at once without storing it.
void vorlat_client_impl::send_urgently(analytic_event_data&& record) {
    json header = request::batch_header::generate_json(record.get_consent());
    request::batch_header::filter_json(
        header,
        vorlat_client_impl_detail::config_doc::Instance().form_exclude_properties(record.get_event()));
    record.add_batch_header(std::move(header));
    send_analytic_event(record);
}

void vorlat_client_impl::send_analytic_event(const analytic_event_data& record) {
    std::lock_guard guard(requests_lock);
    if (!requests) {
        vorlat_logging::error("Cannot send analytics event. vorlat_requests is already destroyed.\n");
        return;
    }
    requests->send_analytic_event(record.get_batch_header(), record.get_event());
}

std::shared_ptr<util::dp_queue> vorlat_client_impl::current_background_queue() {
    std::lock_guard guard(members_lock);
    return background_queue;
}

// Called with a ready batch. The request is built on the background queue rather than on the
// caller's thread; a generate_request exception is caught and logged inside the job, which then
// sends nothing.
void vorlat_client_impl::on_batch_events_ready(std::shared_ptr<aggregator::pending_data> pending) noexcept {
    auto queue = current_background_queue();
    if (!queue) {
        vorlat_logging::error("Cannot process batch events when Vorlat Background thread is gone.\n");
        return;
    }
    // The job captures this; stop flushes this queue before dropping it.
    util::dp_async(queue, [this, pending] {
        std::unique_ptr<request::batched_request_data> data;
        try {
            data = batch_builder.generate_request(pending);
        } catch (const std::exception& exception) {
            vorlat_logging::error("Failed to generate a request. Exception: %s.\n", exception.what());
            return;
        }
        vorlat_logging::debug("Generated request data for batch event.\n");
        on_send_requests_already(std::move(data));
    });
}

// Groups entries under the key "job/group", e.g. job "j1" and group "g2" give "j1/g2". Readable
// entries give their event and header, and unreadable ones give only their id. Each key with
// events is sent with its discarded ids. A key with only unreadable entries is passed on with a
// null header and no events, so its ids are still reported.
void vorlat_client_impl::on_send_requests_already(std::unique_ptr<request::batched_request_data> data) {
    if (!data) {
        return;
    }
    struct grouped {
        json header;
        std::vector<vorlat_event> events;
    };
    std::map<std::string, grouped> to_send;
    std::map<std::string, std::vector<std::string>> discarded;
    for (const auto& [job_id, groups] : data->jobs) {
        for (const auto& [group_id, entries] : groups) {
            const std::string key = job_id + "/" + group_id;
            for (const auto& entry : entries) {
                if (entry.unreadable) {
                    discarded[key].push_back(entry.event_id);
                } else {
                    // Each readable entry overwrites the header, so the last one seen for the key
                    // is the one sent.
                    to_send[key].header = entry.batch_header;
                    to_send[key].events.push_back(entry.event);
                }
            }
        }
    }
    for (auto& [key, batch] : to_send) {
        std::vector<std::string> ids;
        if (auto found = discarded.find(key); found != discarded.end()) {
            ids = std::move(found->second);
            // Erased so the loop below sees only keys that had no readable entry.
            discarded.erase(found);
        }
        add_analytic_events(key, batch.header, batch.events, std::move(ids));
    }
    for (auto& [key, ids] : discarded) {
        add_analytic_events(key, json(), {}, std::move(ids));
    }
}

// Takes the weak aggregator reference rather than the aggregator, so an answer that arrives after
// stop removes nothing.
void vorlat_client_impl::add_analytic_events(std::string key, const json& batch_header,
                                             const std::vector<vorlat_event>& events,
                                             std::vector<std::string>&& discarded_ids) {
    std::weak_ptr<analytic_event_aggregator> weak_aggregator;
    {
        std::lock_guard guard(members_lock);
        weak_aggregator = aggregator_ref;
    }
    auto handler = [weak_aggregator, ids = std::move(discarded_ids),
                    key](vorlat_requests::events_result&& result) {
        // ok, bad_events and server_error all count as answered: the key's pending events are
        // removed and batch_events_submitted is dispatched with the discarded ids. Only for
        // bad_events does it also carry the server's result as compact JSON. A network error keeps
        // the events for a later send.
        switch (result.code) {
        case error_code::ok:
        case error_code::bad_events:
        case error_code::server_error: {
            std::vector<std::string> pieces;
            // Splitting on '/' and dropping empty pieces turns "j1/g2" into {"j1","g2"}, while
            // "/g2" leaves one piece and is rejected below.
            boost::algorithm::split(pieces, key, [](char c) { return c == '/'; });
            std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
            if (pieces.size() < 2) {
                vorlat_logging::error("This key does not contain job id and/or group id: %s.\n", key.c_str());
                return;
            }
            if (auto held = weak_aggregator.lock()) {
                held->remove_pending_events(pieces[0], pieces[1]);
            }
            const std::string errors =
                result.code == error_code::bad_events ? util::compact_dump(result.value) : std::string();
            events::dispatch_global_event<events::batch_events_submitted>(pieces[0], pieces[1], ids, errors);
            return;
        }
        case error_code::network_error:
            vorlat_logging::error("Network error. Keeping analytic event for next time. Key is %s.\n",
                                  key.c_str());
            return;
        default:
            vorlat_logging::debug("Analytic event not pushed; reason unknown. Key is %s.\n", key.c_str());
            return;
        }
    };
    std::lock_guard guard(requests_lock);
    if (!requests) {
        vorlat_logging::error("Cannot add analytics event. vorlat_requests is already destroyed.\n");
        return;
    }
    requests->add_analytic_events(batch_header, events, std::move(handler));
}

void vorlat_client_impl::ping() {
    std::lock_guard guard(requests_lock);
    if (!requests) {
        vorlat_logging::error(
            "Cannot send PING to an analytics server. vorlat_requests is already destroyed.\n");
        return;
    }
    // The reply's code and message are forwarded as a ping_event.
    requests->ping([](int code, std::string&& message) {
        events::dispatch_global_event<events::ping_event>(code, std::move(message));
    });
}

void vorlat_client_impl::get_version() {
    std::lock_guard guard(requests_lock);
    if (!requests) {
        vorlat_logging::error("Cannot get analytics server version. vorlat_requests is already destroyed.\n");
        return;
    }
    // Only the name and version are forwarded; the reply's result is not looked at.
    requests->get_version([](std::string&& name, std::string&& version, vorlat_requests::events_result&&) {
        events::dispatch_global_event<events::version_event>(std::move(name), std::move(version));
    });
}

} // namespace kestr::vorlat
