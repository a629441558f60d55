/*
 * Defines the events the analytics library reports to the application and a process-wide
 * dispatcher that passes each one to the registered handler. Every event derives from
 * global_vorlat_event, which holds an optional message text. Each subclass adds read-only data
 * that is fixed when it is built. The free template dispatch_global_event builds an event of the
 * requested type with std::make_shared and gives it to the dispatcher singleton. Because the
 * handler receives a shared_ptr, it can keep an event after the call returns. The dispatcher keeps
 * its single handler behind a mutex, so registering, unregistering and dispatching can happen on
 * different threads.
 */
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/utilkit/Singleton.h"

// What happened to events and batches, told to one registered handler.
namespace kestr::vorlat::global_events {

// Events are created with std::make_shared in dispatch_global_event, so shared_from_this works on
// any event that is dispatched.
class global_vorlat_event : public std::enable_shared_from_this<global_vorlat_event> {
public:
    // Subclasses that pass no message leave it empty: the grouped-event constructor, the batch
    // events and version_event.
    explicit global_vorlat_event(std::string message = {}) : message(std::move(message)) {}
    virtual ~global_vorlat_event() = default;

    // Virtual, so a subclass can build its own text; it returns a copy of the stored message.
    virtual std::string get_message() const { return message; }

private:
    std::string message;
};

// The two constructors differ in argument count: three strings build a rejected event, and three
// strings plus a bool build a grouped one.
class analytic_event_added : public global_vorlat_event {
public:
    // A rejected event: not grouped, saved or added.
    analytic_event_added(std::string event_id, std::string event_data, std::string message)
        : global_vorlat_event(std::move(message)), event_id(std::move(event_id)), event_data(std::move(event_data)) {}
    // An event grouped by the aggregator; `saved` tells whether its file was written.
    analytic_event_added(std::string group_id, std::string event_id, std::string event_data, bool saved)
        : group_id(std::move(group_id)), event_id(std::move(event_id)), event_data(std::move(event_data)),
          saved(saved), added(true) {}

    std::string get_group_id() const { return group_id; }
    std::string get_event_id() const { return event_id; }
    std::string get_event_data() const { return event_data; }
    bool get_saved() const { return saved; }
    bool get_added() const { return added; }

private:
    // Empty for a rejected event, because that constructor never sets it.
    std::string group_id;
    std::string event_id;
    std::string event_data;
    // A rejected event has both flags false; only the grouping constructor sets added to true.
    bool saved = false;
    bool added = false;
};

// Common base of the batch events; it identifies the job and group a batch belongs to and carries
// no message.
class batch_events_base : public global_vorlat_event {
public:
    batch_events_base(std::string job_id, std::string group_id)
        : job_id(std::move(job_id)), group_id(std::move(group_id)) {}

    std::string get_job_id() const { return job_id; }
    std::string get_group_id() const { return group_id; }

private:
    std::string job_id;
    std::string group_id;
};

class batch_events_queued : public batch_events_base {
public:
    batch_events_queued(std::string job_id, std::string group_id, std::vector<std::string> event_ids)
        : batch_events_base(std::move(job_id), std::move(group_id)), event_ids(std::move(event_ids)) {}

    const std::vector<std::string>& get_event_ids() const { return event_ids; }

private:
    // The ids of the events in the queued batch, in the order the caller gave them.
    std::vector<std::string> event_ids;
};

class batch_events_submitted : public batch_events_base {
public:
    batch_events_submitted(std::string job_id, std::string group_id, std::vector<std::string> discarded_events,
                           std::string errors)
        : batch_events_base(std::move(job_id), std::move(group_id)), discarded_events(std::move(discarded_events)),
          errors(std::move(errors)) {}

    const std::vector<std::string>& get_discarded_events() const { return discarded_events; }
    std::string get_errors() const { return errors; }

private:
    // The ids of events that were not kept, paired with the error text of the submission.
    std::vector<std::string> discarded_events;
    std::string errors;
};

class batch_events_deleted : public batch_events_base {
public:
    // One event file removed.
    struct successful_info {
        std::string id;
        boost::filesystem::path path;
    };
    // One event file that could not be removed, with the system's error text.
    struct failure_info {
        std::string id;
        boost::filesystem::path path;
        std::string reason;
    };

    // Builds the event with both lists empty.
    batch_events_deleted(std::string job_id, std::string group_id)
        : batch_events_base(std::move(job_id), std::move(group_id)) {}
    batch_events_deleted(std::string job_id, std::string group_id, std::vector<successful_info> successful_infos,
                         std::vector<failure_info> failed_infos)
        : batch_events_base(std::move(job_id), std::move(group_id)), failed_infos(std::move(failed_infos)),
          successful_infos(std::move(successful_infos)) {}

    // The error lists come first in declaration order, so they are initialised before
    // successful_infos whatever order the constructor list shows.
    const std::vector<failure_info>& get_failed_infos() const { return failed_infos; }
    const std::vector<successful_info>& get_successful_infos() const { return successful_infos; }

private:
    std::vector<failure_info> failed_infos;
    std::vector<successful_info> successful_infos;
};

class ping_event : public global_vorlat_event {
public:
    // The message passes to the base; the code is stored as a 32-bit signed value.
    ping_event(std::int32_t code, std::string message) : global_vorlat_event(std::move(message)), code(code) {}

    std::int32_t get_code() const { return code; }

private:
    std::int32_t code;
};

class version_event : public global_vorlat_event {
public:
    // The message stays empty; the event carries only a name and a version.
    version_event(std::string name, std::string version) : name(std::move(name)), version(std::move(version)) {}

    std::string get_name() const { return name; }
    std::string get_version() const { return version; }

private:
    std::string name;
    std::string version;
};

using global_events_handler = std::function<void(std::shared_ptr<global_vorlat_event>)>;

// The process-wide singleton; it holds at most one handler at a time.
class vorlat_global_events_dispatcher : public thekogans::util::Singleton<vorlat_global_events_dispatcher> {
public:
    void register_global_events_handler(global_events_handler handler);
    void unregister_global_events_handler();
    // Calls the handler on this thread, under the dispatcher's lock: a handler must not dispatch.
    void dispatch_global_event(std::shared_ptr<global_vorlat_event> event);

private:
    std::mutex lock;
    global_events_handler handler; // guarded by lock
};

// E must be constructible from Args; for example, dispatch_global_event<ping_event>(0, "ok")
// builds make_shared<ping_event>(0, "ok").
template <typename E, typename... Args>
bool dispatch_global_event(Args&&... args) {
    vorlat_global_events_dispatcher::Instance().dispatch_global_event(std::make_shared<E>(std::forward<Args>(args)...));
    // Always returns true; a dispatch never reports a failure to its caller.
    return true;
}

} // namespace kestr::vorlat::global_events
