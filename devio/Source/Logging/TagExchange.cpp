/*
 * Builds the tag notification from the shared tag filter, and turns a tag request into
 * include-only filtering. notifyLogTags copies the filter's known and enabled tags into numbered
 * string maps. processIncludeLogTagsOSX collects the requested tag names meant for this library
 * and passes them to includeOnlyTags.
 */
#include "devio/Source/Logging/TagExchange.h"

#include <vector>

#include "devio/Source/Logging/TagFilter.h"

namespace XLOG_NAMESPACE {

namespace {

constexpr char kCommand[] = "Command";
constexpr char kNotifyTags[] = "NotifyTags";
constexpr char kNotifyTagsList[] = "NotifyTagsList";
constexpr char kApplicationNameKey[] = "NotifyTagsApplicationName";
constexpr char kIncludedTagsList[] = "IncludedTagsList";
constexpr char kRequestTagsList[] = "RequestTagsList";
constexpr char kRequestApplicationName[] = "ApplicationName";
constexpr char kRequestTagName[] = "TagName";

// Keys are the prefix plus the position, so {"a","b"} with "tag" gives tag0→a and tag1→b; std::map
// orders keys as strings, so tag10 sorts before tag2.
TagList numbered(const char* keyPrefix, const std::vector<std::string>& tags) {
    TagList list;
    for (size_t i = 0; i < tags.size(); ++i) {
        list.emplace(keyPrefix + std::to_string(i), tags[i]);
    }
    return list;
}

} // namespace

std::optional<TagNotification> notifyLogTags() {
    const TagFilter& filter = TagFilter::instance();
    auto all = filter.allTags();
    if (!all) {
        return std::nullopt;
    }
    TagNotification info{
        {kCommand, std::string(kNotifyTags)},
        {kNotifyTagsList, numbered("tag", *all)},
        {kApplicationNameKey, std::string(kLibraryName)},
    };
    if (auto enabled = filter.enabledTags()) {
        info.emplace(kIncludedTagsList, numbered("filteredTag", *enabled));
    }
    return info;
}

void processIncludeLogTagsOSX(const TagRequest& userInfo) {
    std::vector<std::string> tags;
    if (auto request = userInfo.find(kRequestTagsList); request != userInfo.end()) {
        for (const auto& [key, entry] : request->second) {
            auto application = entry.find(kRequestApplicationName);
            auto tag = entry.find(kRequestTagName);
            // An entry without an application name counts as meant for this library; an entry
            // without a tag name is dropped.
            if ((application == entry.end() || application->second == kLibraryName) && tag != entry.end()) {
                tags.push_back(tag->second);
            }
        }
    }
    includeOnlyTags(tags);
}

} // namespace XLOG_NAMESPACE
