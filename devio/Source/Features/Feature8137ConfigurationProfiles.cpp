/*
 * Handles the configuration-profile feature: profile flags and limits, device status, profile
 * selection, and reading and writing profile names. Every method that reads a reply requires the
 * two header bytes through silent_minimum. A count or length taken from the header is then checked
 * with holds before any data is read. setProfileName calls getInfo first to learn the profile
 * count and the longest allowed name before it sends anything. A status report becomes an
 * OnStatusChanged call.
 */
#include "devio/Source/Features/Feature8137ConfigurationProfiles.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8137, regHIDPP200x8137, IFeature8137ConfigurationProfiles, 0x8137,
                   Feature8137ConfigurationProfiles, FeatureProtocol::Hpp20)

namespace feature8137_detail {

constexpr int kGetInfo = 0;
constexpr int kGetStatus = 1;
constexpr int kSetProfile = 2;
constexpr int kGetProfileName = 3;
constexpr int kSetProfileName = 4;

// Counts and lengths in front of the data they count, in every reply.
constexpr std::size_t kHeaderBytes = 2;

// The status report reuses the two-byte header size as its byte count.
constexpr int kStatusChanged = 0;
constexpr const char* kStatusChangedJob = "IFeature8137ConfigurationProfiles::Report::OnStatusChanged";

// Whether the `length` bytes behind the reply's two header bytes are all there.
bool holds(const std::vector<Byte>& reply, std::size_t length) {
    // Each caller has required the two header bytes through silent_minimum first, so the
    // subtraction does not wrap; for example, a 5-byte reply holds up to 3 data bytes.
    return length <= reply.size() - kHeaderBytes;
}

} // namespace feature8137_detail

Feature8137ConfigurationProfiles::Feature8137ConfigurationProfiles(int id, Byte index,
                                                                   std::weak_ptr<IDevice> device,
                                                                   FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8137ConfigurationProfiles::getInfo(unsigned char* count, unsigned char* maxNameLength,
                                               std::vector<ProfileInfo>* profiles) {
    // Cached::Yes lets the response cache answer repeats, including the getInfo call that
    // setProfileName makes.
    return skeleton::query(
        *this, feature8137_detail::kGetInfo, {}, skeleton::silent_minimum(feature8137_detail::kHeaderBytes),
        [&](const std::vector<Byte>& reply) {
            // Byte 0 counts the profiles and byte 1 is the longest name length; one flag byte per
            // profile follows.
            const Byte listed = reply[0];
            // A count the reply cannot hold is refused as a short reply; a list is needed for any.
            if (!feature8137_detail::holds(reply, listed) || (listed != 0 && !profiles)) {
                return false;
            }
            // Outputs are written only after both tests pass.
            write_out(count, listed);
            write_out(maxNameLength, reply[1]);
            for (std::size_t k = 0; k < listed; ++k) {
                const Byte bits = reply[feature8137_detail::kHeaderBytes + k];
                // Each flag byte gives two flags; for example, 0x02 yields bit0 0 and bit1 1.
                // Entries are appended, so any already in the vector stay in front.
                profiles->push_back(
                    {static_cast<unsigned char>(bits & 0x01), static_cast<unsigned char>(bits >> 1 & 0x01)});
            }
            return true;
        },
        Cached::Yes);
}

bool Feature8137ConfigurationProfiles::getStatus(Status* status) {
    return skeleton::query(*this, feature8137_detail::kGetStatus, {},
                           skeleton::silent_minimum(feature8137_detail::kHeaderBytes),
                           [&](const std::vector<Byte>& reply) {
                               // The two header bytes are present thanks to the silent minimum;
                               // any nonzero second byte becomes true.
                               write_out(status, Status{reply[0], reply[1] != 0});
                           });
}

bool Feature8137ConfigurationProfiles::setProfile(unsigned char profile) {
    // Unlike setProfileName, this sends the profile byte without consulting getInfo.
    return skeleton::command(*this, feature8137_detail::kSetProfile, {profile});
}

bool Feature8137ConfigurationProfiles::getProfileName(unsigned char profile, Profile* record) {
    if (!record) {
        return skeleton::refuse();
    }
    return skeleton::query(
        *this, feature8137_detail::kGetProfileName, {profile},
        skeleton::silent_minimum(feature8137_detail::kHeaderBytes), [&](const std::vector<Byte>& reply) {
            // Byte 1 is the name length and the name starts at byte 2; for example, length 4 needs
            // a reply of at least 6 bytes.
            const std::size_t length = reply[1];
            if (!feature8137_detail::holds(reply, length)) {
                return false;
            }
            // index comes from the argument, not from the reply.
            record->index = profile;
            if (length > 0) {
                // The name bytes are copied raw into the string, with no terminator expected in
                // the reply.
                record->name.assign(
                    reply.begin() + feature8137_detail::kHeaderBytes,
                    reply.begin() + static_cast<std::ptrdiff_t>(feature8137_detail::kHeaderBytes + length));
            }
            return true;
        });
}

// The count and the longest name are asked every time (the response cache may answer).
bool Feature8137ConfigurationProfiles::setProfileName(unsigned char profile, const std::string& name) {
    // These locals receive getInfo's outputs; a list is passed because getInfo refuses a nonzero
    // count without one.
    unsigned char count = 0;
    unsigned char maxNameLength = 0;
    std::vector<ProfileInfo> profiles;
    if (!getInfo(&count, &maxNameLength, &profiles)) {
        return false;
    }
    // A profile above count, or a name longer than maxNameLength, is refused before anything is
    // sent.
    if (profile > count || name.size() > maxNameLength) {
        return skeleton::refuse();
    }
    // The request is the profile, then the name length as one byte, then the name bytes; the
    // length fits in a byte because it is at most maxNameLength.
    return skeleton::command(*this, feature8137_detail::kSetProfileName,
                             wire::joined({profile, static_cast<Byte>(name.size())}, name));
}

void Feature8137ConfigurationProfiles::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Event>(*this, function, payload, feature8137_detail::kStatusChanged,
                            feature8137_detail::kHeaderBytes, feature8137_detail::kStatusChangedJob,
                            [](const std::vector<Byte>& event) {
                                // These are the two bytes counted by the header size; flag goes to
                                // subscribers as the raw byte, unlike the bool in getStatus.
                                const unsigned char value = event[0];
                                const unsigned char flag = event[1];
                                return [value, flag](Event* subscriber) {
                                    subscriber->OnStatusChanged(value, flag);
                                };
                            });
}

} // namespace devio
