#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/utilkit/Singleton.h"
#include "vorlat/vorlat_event.h"

namespace kestr::vorlat::client_config {

// Loading a document replaces the whole previous one.
template <typename Json>
struct replace_all_merge_policy {
    void operator()(Json& document, Json&& loaded) const { document = std::move(loaded); }
};

// The client configuration document: which events and batch-header properties may be sent without
// the user's consent, and which header properties are blanked per event category. A document
// without the expected keys answers false or an empty list; it is never an error.
template <typename Json = nlohmann::json, typename MergePolicy = replace_all_merge_policy<Json>>
class client_config_doc : public thekogans::util::Singleton<client_config_doc<Json, MergePolicy>> {
public:
    client_config_doc() = default;

    virtual void clear() {
        std::lock_guard guard(lock);
        document = Json();
    }
    // True for null, an empty object or an empty array.
    virtual bool empty() const {
        std::lock_guard guard(lock);
        return document.empty();
    }
    virtual client_config_doc& operator=(const Json& value) {
        std::lock_guard guard(lock);
        document = value;
        return *this;
    }
    virtual void load(Json&& loaded) {
        std::lock_guard guard(lock);
        MergePolicy()(document, std::move(loaded));
    }
    virtual bool compare(const Json& other) const {
        std::lock_guard guard(lock);
        return document == other;
    }

    // Whether "unconsented"/"events" names the event's category and id.
    virtual bool contains_unconsented_event(const vorlat_event& event) const {
        std::lock_guard guard(lock);
        const Json* events = member(document, "unconsented", "events");
        if (!events || !events->is_array()) {
            return false;
        }
        for (const Json& allowed : *events) {
            if (is_text(allowed, "cat") && is_text(allowed, "id") && allowed["cat"] == event.category &&
                allowed["id"] == event.id) {
                return true;
            }
        }
        return false;
    }

    // The header properties blanked for the event's category: those of the first "event_groups"
    // element that names it. An element without a text "cat" ends the walk.
    std::vector<std::string> form_exclude_properties(const vorlat_event& event) const {
        std::lock_guard guard(lock);
        auto groups = document.find("event_groups");
        if (!document.is_object() || groups == document.end() || !groups->is_array()) {
            return {};
        }
        for (const Json& group : *groups) {
            if (!is_text(group, "cat")) {
                return {};
            }
            if (group["cat"] == event.category) {
                return texts(member(group, "excluded", "properties"));
            }
        }
        return {};
    }

    bool contains_unconsented_property(const std::string& name) const {
        std::lock_guard guard(lock);
        const Json* properties = member(document, "unconsented", "properties");
        if (!properties || !properties->is_array()) {
            return false;
        }
        for (const Json& property : *properties) {
            if (property.is_string() && property.template get_ref<const std::string&>() == name) {
                return true;
            }
        }
        return false;
    }

private:
    static bool is_text(const Json& object, const char* key) {
        return object.is_object() && object.contains(key) && object[key].is_string();
    }
    // object[outer][inner], or null when either is missing.
    static const Json* member(const Json& object, const char* outer, const char* inner) {
        if (!object.is_object() || !object.contains(outer) || !object[outer].is_object() ||
            !object[outer].contains(inner)) {
            return nullptr;
        }
        return &object[outer][inner];
    }
    // The texts of an array of texts; empty for anything else.
    static std::vector<std::string> texts(const Json* array) {
        std::vector<std::string> result;
        if (!array || !array->is_array()) {
            return {};
        }
        for (const Json& text : *array) {
            if (!text.is_string()) {
                return {};
            }
            result.push_back(text.template get<std::string>());
        }
        return result;
    }

    mutable std::mutex lock;
    Json document; // guarded by lock
};

} // namespace kestr::vorlat::client_config
