#pragma once

// The tag filter of one trace-log instance: which tags reach the direct outputs above the tracing
// level, and every tag seen so far.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devio/Source/Logging/xLogInstance.h"

namespace XLOG_NAMESPACE {

class TagFilter {
public:
    static TagFilter& instance();

    // Records the tag among the known tags when asked, then says whether a message with this tag
    // and level may reach the direct outputs.
    bool admits(std::string_view tag, unsigned level, unsigned tracingLevel, bool record);

    // Applies a tag list ("-*", "+name", "-name", split at blanks) as initialisation does.
    void apply(const std::vector<std::string>& items);
    void includeOnly(const std::vector<std::string>& tags);
    // Releases every set: all tags pass from now on.
    void release();

    // " -*", then " +name" per enabled tag, then " -name" per disabled tag.
    std::string summary() const;
    std::optional<std::vector<std::string>> allTags() const;
    // Absent while the set does not exist.
    std::optional<std::vector<std::string>> enabledTags() const;

private:
    using TagSet = std::set<std::string, std::less<>>;

    void create_sets();

    // One lock, made with the filter, guards every set and the flag: the filter reads them on any
    // tracing thread while initialisation, includeOnlyTags and the release change them.
    mutable std::mutex pgTagsMutex;
    std::unique_ptr<TagSet> pgAllTags;
    std::unique_ptr<TagSet> pgTagsEnabled;
    std::unique_ptr<TagSet> pgTagsDisabled;
    bool gTagsAllDisabled = true;
};

} // namespace XLOG_NAMESPACE
