/*
 * Keeps one process-wide tag filter whose sets are created lazily and guarded by a single mutex.
 * admits records each seen tag and decides whether a message above the tracing level may reach the
 * direct outputs. apply and includeOnly rewrite the enabled and disabled sets, and release drops
 * them all; summary, allTags and enabledTags return copies taken under the lock.
 */
#include "devio/Source/Logging/TagFilter.h"

#include <new>

#include "devio/Source/Logging/NoDestructor.h"

namespace XLOG_NAMESPACE {

namespace {

constexpr std::string_view kAllOff = "-*";

// A missing set holds nothing; the transparent less<> lets a string_view be searched without
// building a string.
bool holds(const std::unique_ptr<std::set<std::string, std::less<>>>& set, std::string_view tag) {
    return set && set->find(tag) != set->end();
}

} // namespace

TagFilter& TagFilter::instance() {
    // Never destroyed: static destructors may still trace at exit.
    static xlog_support::NoDestructor<TagFilter> filter;
    return filter.get();
}

bool TagFilter::admits(std::string_view tag, unsigned level, unsigned tracingLevel, bool record) {
    std::lock_guard lock(pgTagsMutex);
    if (record) {
        try {
            if (!pgAllTags) {
                pgAllTags = std::make_unique<TagSet>();
            }
            if (pgAllTags->find(tag) == pgAllTags->end()) {
                pgAllTags->emplace(tag);
            }
        } catch (const std::bad_alloc&) {
            // Losing a tag from the list of known tags must not lose the message.
        }
    }
    // Levels at or below the tracing level always pass; otherwise an explicit disable wins, and
    // any other tag passes unless all are off and it is not enabled. Before apply or release the
    // flag is true and no set exists, so every tag above the tracing level is refused.
    if (level <= tracingLevel) {
        return true;
    }
    if (holds(pgTagsDisabled, tag)) {
        return false;
    }
    return !gTagsAllDisabled || holds(pgTagsEnabled, tag);
}

void TagFilter::create_sets() {
    if (!pgTagsEnabled) {
        pgTagsEnabled = std::make_unique<TagSet>();
    }
    if (!pgTagsDisabled) {
        pgTagsDisabled = std::make_unique<TagSet>();
    }
}

void TagFilter::apply(const std::vector<std::string>& items) {
    std::lock_guard lock(pgTagsMutex);
    create_sets();
    // Only a non-empty list turns all-off back off, so "-*" must appear in it again to keep it; an
    // empty list leaves the flag as it was.
    if (!items.empty()) {
        gTagsAllDisabled = false;
    }
    for (const std::string& item : items) {
        // "-*" clears both sets, so items before it in the list are forgotten and only later items
        // count.
        if (item == kAllOff) {
            gTagsAllDisabled = true;
            pgTagsEnabled->clear();
            pgTagsDisabled->clear();
        } else if (!item.empty() && item[0] == '+') {
            pgTagsEnabled->insert(item.substr(1));
            pgTagsDisabled->erase(item.substr(1));
        } else if (!item.empty() && item[0] == '-') {
            pgTagsDisabled->insert(item.substr(1));
            pgTagsEnabled->erase(item.substr(1));
        }
    }
}

// Earlier enabled tags are kept; only the disabled set is cleared.
void TagFilter::includeOnly(const std::vector<std::string>& tags) {
    std::lock_guard lock(pgTagsMutex);
    create_sets();
    gTagsAllDisabled = true;
    pgTagsDisabled->clear();
    pgTagsEnabled->insert(tags.begin(), tags.end());
}

void TagFilter::release() {
    std::lock_guard lock(pgTagsMutex);
    pgAllTags.reset();
    pgTagsEnabled.reset();
    pgTagsDisabled.reset();
    gTagsAllDisabled = false;
}

std::string TagFilter::summary() const {
    std::lock_guard lock(pgTagsMutex);
    std::string text = gTagsAllDisabled ? " -*" : "";
    if (pgTagsEnabled) {
        for (const std::string& tag : *pgTagsEnabled) {
            text.append(" +").append(tag);
        }
    }
    if (pgTagsDisabled) {
        for (const std::string& tag : *pgTagsDisabled) {
            text.append(" -").append(tag);
        }
    }
    return text;
}

std::optional<std::vector<std::string>> TagFilter::allTags() const {
    std::lock_guard lock(pgTagsMutex);
    if (!pgAllTags) {
        return std::nullopt;
    }
    return std::vector<std::string>(pgAllTags->begin(), pgAllTags->end());
}

std::optional<std::vector<std::string>> TagFilter::enabledTags() const {
    std::lock_guard lock(pgTagsMutex);
    if (!pgTagsEnabled) {
        return std::nullopt;
    }
    return std::vector<std::string>(pgTagsEnabled->begin(), pgTagsEnabled->end());
}

} // namespace XLOG_NAMESPACE
