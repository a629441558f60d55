#include "app/SelfInstall.h"

#include <QString>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "app/DesktopEntry.h"
#include "app/ExecutableFolder.h"
#include "app/logging/xLog.h"
#include "platform/folders/FileDescriptor.h"
#include "platform/folders/UserFolders.h"

namespace fs = std::filesystem;

const char* const kBundleFolderName = "Quillmere";
const char* const kBundleExecutableFolder = "bin";
const char* const kBundleProgramName = "kestrane_dfu";

namespace self_install_detail {

constexpr const char* kTag = "platform";
constexpr unsigned kError = 0;
constexpr unsigned kInfo = 2;
// One call of sendfile moves at most this much; the copy goes on until the end of the source.
constexpr std::size_t kCopyChunk = std::size_t{1} << 30;

// `inner` is `outer` or lies below it; both canonical.
bool is_at_or_inside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

fs::path canonical_or_as_is(const fs::path& path) {
    std::error_code error;
    const fs::path result = fs::weakly_canonical(path, error);
    return error ? path : result;
}

// A fresh, empty, private folder beside `target`, or empty on failure.
fs::path make_sibling(const fs::path& target, const std::string& purpose) {
    // Appended piece by piece: GCC 12 warns of an overlapping copy in "." + a temporary string.
    const std::string name = std::string(".").append(target.filename().string()).append("-").append(purpose);
    std::string pattern = (target.parent_path() / (name + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return ::mkdtemp(buffer.data()) != nullptr ? fs::path(buffer.data()) : fs::path();
}

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// One file's bytes into a new file, which takes the source's mode once whole. fs::copy_file tells a
// write that stops part-way (a full disk) as a bare I/O error; this keeps the system's reason.
void copy_contents(const fs::path& from, const fs::path& to, std::error_code& error) {
    const platform::FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat source {};
    if (!in.valid() || ::fstat(in.get(), &source) != 0) {
        error = last_error();
        return;
    }
    platform::FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!out.valid()) {
        error = last_error();
        return;
    }
    for (ssize_t sent = 1; sent != 0;) {
        sent = ::sendfile(out.get(), in.get(), nullptr, kCopyChunk);
        if (sent < 0 && errno != EINTR) {
            error = last_error();
            return;
        }
    }
    if (::fchmod(out.get(), source.st_mode & ALLPERMS) != 0 || !out.close()) {
        error = last_error();
    }
}

// A folder with its mode, a file, a link as a link; anything else fails the copy as fs::copy refuses it.
void copy_entry(const fs::directory_entry& entry, const fs::path& target, std::error_code& error) {
    const fs::file_status status = entry.symlink_status(error);
    if (error) {
        return;
    }
    if (fs::is_directory(status)) {
        fs::create_directory(target, entry.path(), error);
    } else if (fs::is_regular_file(status)) {
        copy_contents(entry.path(), target, error);
    } else {
        fs::copy(entry.path(), target, fs::copy_options::copy_symlinks, error);
    }
}

// The tree below `from` into the existing folder `to`.
void copy_tree(const fs::path& from, const fs::path& to, std::error_code& error) {
    fs::recursive_directory_iterator entry(from, error);
    for (const fs::recursive_directory_iterator end; !error && entry != end;) {
        copy_entry(*entry, to / entry->path().lexically_relative(from), error);
        if (!error) {
            entry.increment(error);
        }
    }
}

// The bundle copied whole (links stay links) into a new sibling of `destination`; empty and
// `error` set when the copy failed, with nothing left behind.
fs::path copy_beside(const fs::path& bundle, const fs::path& destination, std::error_code& error) {
    const fs::path staging = make_sibling(destination, "new");
    if (staging.empty()) {
        error = last_error();
        return {};
    }
    copy_tree(bundle, staging, error);
    if (!error) {
        // mkdtemp made the folder private; the copy takes the bundle's own mode.
        const fs::file_status source = fs::status(bundle, error);
        if (!error) {
            fs::permissions(staging, source.permissions(), error);
        }
    }
    if (error) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return {};
    }
    return staging;
}

// Puts `staging` in the place of `destination`; an existing copy is moved aside first and removed
// only once the new one is in. False, with the old copy back in place, when the swap failed.
bool swap_in(const fs::path& staging, const fs::path& destination, std::error_code& error) {
    fs::path aside;
    std::error_code lookup;
    if (fs::exists(fs::symlink_status(destination, lookup))) {
        DFU_TRACE(kTag, kInfo, "%s is already exists.", destination.c_str());
        aside = make_sibling(destination, "old");
        if (aside.empty()) {
            error = last_error();
            return false;
        }
        fs::rename(destination, aside, error);
        if (error) {
            std::error_code ignored;
            fs::remove(aside, ignored);
            return false;
        }
    }
    fs::rename(staging, destination, error);
    if (error) {
        std::error_code ignored;
        if (!aside.empty()) {
            fs::rename(aside, destination, ignored);
        }
        return false;
    }
    if (!aside.empty()) {
        std::error_code removal;
        fs::remove_all(aside, removal);
        if (removal) {
            DFU_TRACE(kTag, kInfo, "Failed to remove the existing app from: %s", destination.c_str());
        } else {
            DFU_TRACE(kTag, kInfo, "Removed existing app from %s", destination.c_str());
        }
    }
    return true;
}

fs::path applications_folder() {
    return platform::user_folder(platform::UserFolder::Applications);
}

} // namespace self_install_detail

fs::path running_bundle() {
    const fs::path folder = ExecutableFolder::get();
    if (folder.filename() != kBundleExecutableFolder ||
        folder.parent_path().filename() != kBundleFolderName) {
        return {};
    }
    return folder.parent_path();
}

bool install() {
    const fs::path bundle = running_bundle();
    DFU_TRACE(self_install_detail::kTag, self_install_detail::kInfo, "Cuurent directory path: %s",
              (bundle.empty() ? ExecutableFolder::get() : bundle).c_str());
    if (bundle.empty()) {
        return false;
    }
    const fs::path applications = self_install_detail::applications_folder();
    if (applications.empty() || !platform::create_folders(applications)) {
        return false;
    }
    const fs::path destination = applications / bundle.filename();
    DFU_TRACE(self_install_detail::kTag, self_install_detail::kInfo, "Current User applications path: %s",
              destination.c_str());

    const fs::path source = self_install_detail::canonical_or_as_is(bundle);
    const fs::path target = self_install_detail::canonical_or_as_is(destination);
    const fs::path program = destination / kBundleExecutableFolder / kBundleProgramName;
    if (self_install_detail::is_at_or_inside(source, target)) {
        install_desktop_entry(program);
        return true; // running from the installed copy: it stays as it is
    }
    std::error_code error;
    if (self_install_detail::is_at_or_inside(target, source)) {
        error = std::make_error_code(std::errc::invalid_argument);
    } else {
        const fs::path staging = self_install_detail::copy_beside(bundle, destination, error);
        if (!error && !self_install_detail::swap_in(staging, destination, error)) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
        }
    }
    if (error) {
        DFU_TRACE(self_install_detail::kTag, self_install_detail::kInfo,
                  "Failed to install application to Users Application path: %s with error: %s",
                  destination.c_str(), error.message().c_str());
        return false;
    }
    DFU_TRACE(self_install_detail::kTag, self_install_detail::kInfo, "App is installed to: %s from: %s",
              destination.c_str(), bundle.c_str());
    install_desktop_entry(program);
    return true;
}

std::wstring get_installed_app_location() {
    const fs::path applications = self_install_detail::applications_folder();
    if (applications.empty()) {
        DFU_TRACE(self_install_detail::kTag, self_install_detail::kError,
                  "User application diroctory not found");
        return {};
    }
    const fs::path location = applications / kBundleFolderName / kBundleExecutableFolder;
    std::error_code error;
    if (!fs::is_directory(location, error)) {
        DFU_TRACE(self_install_detail::kTag, self_install_detail::kError,
                  "Path to installed app location does not exists: %s", location.c_str());
        return {};
    }
    return to_wstring(location.string());
}

std::wstring to_wstring(const std::string& text) {
    static_assert(sizeof(wchar_t) == 4, "wide strings hold 32-bit characters");
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).toStdWString();
}
