/*
 * Reads the attachment lists of the gaming attachments feature, sends a subscription list, and
 * turns change notifications into calls on subscribed Report objects. Replies and notifications
 * share one layout, a count byte followed by that many ids. So supportedAttachments and
 * currentAttachments both go through read_list and parseForAttachments, and onFeatureReport reuses
 * the same parser. Every id that is read or sent is checked against the 1 to 7 range by
 * isValidAttachmentId.
 */
#include "devio/Source/Features/Feature8120GamingAttachments.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8120, regHIDPP200x8120, IFeature8120GamingAttachments, 0x8120,
                   Feature8120GamingAttachments, FeatureProtocol::Hpp20)

namespace feature8120_detail {

constexpr int kSupportedAttachments = 0;
constexpr int kCurrentAttachments = 1;
constexpr int kSubscribe = 2;

constexpr int kAttachmentEvent = 0;
constexpr std::size_t kAttachmentEventMinimum = 1;

// Inclusive bounds of a valid attachment id.
constexpr int kFirstAttachmentId = 1;
constexpr int kLastAttachmentId = 7;

} // namespace feature8120_detail

Feature8120GamingAttachments::Feature8120GamingAttachments(int id, Byte index, std::weak_ptr<IDevice> device,
                                                           FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8120GamingAttachments::isValidAttachmentId(int id) {
    return id >= feature8120_detail::kFirstAttachmentId && id <= feature8120_detail::kLastAttachmentId;
}

std::vector<IIFeature8120GamingAttachments::AttachmentId>
Feature8120GamingAttachments::parseForAttachments(const std::vector<Byte>& bytes) {
    // The empty test must come first, since bytes[0] is read next. For example, {3, 1, 2} counts
    // three ids but holds two, so it is too short; {0} yields an empty list with no error.
    if (bytes.empty() || bytes.size() < std::size_t{bytes[0]} + 1) {
        ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
        return {};
    }
    std::vector<AttachmentId> attachments;
    // Bytes after the counted ids are ignored: {2, 3, 5, 9} gives {3, 5}.
    for (std::size_t i = 1; i <= bytes[0]; ++i) {
        if (!isValidAttachmentId(bytes[i])) {
            ErrorStatus(ErrorCode::Hpp20InvalidArgument).extract();
            return {};
        }
        attachments.push_back(static_cast<AttachmentId>(bytes[i]));
    }
    return attachments;
}

std::vector<IIFeature8120GamingAttachments::AttachmentId> Feature8120GamingAttachments::read_list(int function) {
    std::vector<Byte> reply;
    // No reply minimum is passed here; the parser's own empty and count tests handle short
    // replies.
    if (!skeleton::request(*this, function, {}, reply)) {
        return {};
    }
    return parseForAttachments(reply);
}

std::vector<IIFeature8120GamingAttachments::AttachmentId> Feature8120GamingAttachments::supportedAttachments() {
    return read_list(feature8120_detail::kSupportedAttachments);
}

std::vector<IIFeature8120GamingAttachments::AttachmentId> Feature8120GamingAttachments::currentAttachments() {
    return read_list(feature8120_detail::kCurrentAttachments);
}

bool Feature8120GamingAttachments::subscribe(std::vector<AttachmentId>& attachments) {
    // One out-of-range id refuses the whole list before anything is sent; an empty list passes and
    // goes out as the single count byte 0.
    if (!std::all_of(attachments.begin(), attachments.end(),
                     [](AttachmentId id) { return isValidAttachmentId(static_cast<int>(id)); })) {
        return skeleton::refuse();
    }
    // The parameters mirror the reply layout: a count byte, then one byte per id in the caller's
    // order.
    std::vector<Byte> params{static_cast<Byte>(attachments.size())};
    for (const AttachmentId id : attachments) {
        params.push_back(static_cast<Byte>(id));
    }
    return skeleton::command(*this, feature8120_detail::kSubscribe, params);
}

void Feature8120GamingAttachments::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // A notification that does not decode still goes out, as an empty list; its error stays on
    // this (the delivering) thread.
    skeleton::notify<Report>(*this, function, payload, feature8120_detail::kAttachmentEvent,
                             feature8120_detail::kAttachmentEventMinimum,
                             "Feature8120GamingAttachments::Report::onAttachmentChanged",
                             [](const std::vector<Byte>& bytes) {
                                 auto attachments = parseForAttachments(bytes);
                                 // The decoded list is moved into the job, which passes that same
                                 // list to every subscriber it is called for.
                                 return [attachments = std::move(attachments)](Report* subscriber) {
                                     subscriber->onAttachmentChanged(attachments);
                                 };
                             });
}

} // namespace devio
