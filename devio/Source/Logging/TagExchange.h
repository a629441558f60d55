#pragma once

// The exchange of tag lists between processes. No transport carries it on this platform: nothing
// posts or observes the notification, so notifyLogTags only builds the dictionary it would post
// and processIncludeLogTagsOSX takes a received one.

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "devio/Source/Logging/xLogInstance.h"

namespace XLOG_NAMESPACE {

inline constexpr char kTagNotificationName[] = "com.kestrane.xlog.info";

// "tag0", "tag1", ... or "filteredTag0", ... to a tag.
using TagList = std::map<std::string, std::string>;
// The notification's user info: "Command", "NotifyTagsList", "NotifyTagsApplicationName" and,
// while the enabled set exists, "IncludedTagsList".
using TagNotification = std::map<std::string, std::variant<std::string, TagList>>;
// A request's user info: "RequestTagsList" to entries, each with "ApplicationName" and "TagName".
using TagRequest = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

// The notification of this instance's known tags; none while no tag has been seen.
std::optional<TagNotification> notifyLogTags();
// Switches this instance to include-only filtering with the requested tags meant for it.
void processIncludeLogTagsOSX(const TagRequest& userInfo);

} // namespace XLOG_NAMESPACE
