/*
 * Decides whether the real user belongs to any of the groups named in kAdministratorGroups. It
 * lists the user's group ids through getgrouplist, then looks up each id's name with getgrgid_r
 * and stops at the first match. Any lookup failure counts as not an administrator.
 */
#include "app/analytics/IsUserAdmin.h"

#include <array>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::array<std::string_view, 3> kAdministratorGroups{"admin", "sudo", "wheel"};
// Used when sysconf reports no limit (-1) or zero.
constexpr long kFallbackBufferSize = 16384;

long buffer_size(int name) {
    const long size = ::sysconf(name);
    return size > 0 ? size : kFallbackBufferSize;
}

// The group ids of the real user, its primary group first; empty when the user is unknown.
std::vector<gid_t> real_user_groups() {
    std::vector<char> buffer(static_cast<std::size_t>(buffer_size(_SC_GETPW_R_SIZE_MAX)));
    passwd entry{};
    passwd* user = nullptr;
    // A failure or an unknown uid gives an empty list, so IsUserAdmin returns false.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user) {
        return {};
    }
    std::vector<gid_t> groups(16);
    for (;;) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) != -1) {
            groups.resize(static_cast<std::size_t>(count));
            return groups;
        }
        // Too small: count now holds the number needed.
        groups.resize(static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                       : groups.size() * 2);
    }
}

bool is_administrator_group(gid_t id) {
    std::vector<char> buffer(static_cast<std::size_t>(buffer_size(_SC_GETGR_R_SIZE_MAX)));
    group entry{};
    group* found = nullptr;
    for (;;) {
        const int error = ::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the group entry did not fit, so the buffer is doubled and the lookup asked
        // again.
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found) {
            return false;
        }
        for (std::string_view name : kAdministratorGroups) {
            if (name == found->gr_name) {
                return true;
            }
        }
        return false;
    }
}

} // namespace

bool IsUserAdmin() {
    for (gid_t id : real_user_groups()) {
        if (is_administrator_group(id)) {
            return true;
        }
    }
    return false;
}
