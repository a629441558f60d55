// Machine, user and process queries on Linux facilities: uname, /proc, the password database and
// the user's folder mapping.
#include "kestr/util/src/platform.h"

#include <algorithm>
#include <array>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pwd.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/folders/UserFolders.h"

namespace kestr::util::platform {

namespace fs = boost::filesystem;

namespace platform_linux_detail {

constexpr const char* kUuidError = "uuid error";
constexpr const char* kNoVersion = "0.0.0";
constexpr const char* kMachineIdFile = "/etc/machine-id";
// Keys the machine id so that the identifier we report cannot be matched with other programs'.
constexpr const char* kMachineIdApplication = "com.kestr.Quillmere.machine-uuid";
// A longer host name is cut to 31 characters by the terminator written in hostname().
constexpr std::size_t kHostnameBuffer = 32;
// Used when sysconf gives no hint (-1) for the password-entry buffer size.
constexpr std::size_t kPasswordBufferFallback = 65536;
// A user name equal to this text is reported by username() as empty.
constexpr const char* kNobodyAtConsole = "loginwindow";
constexpr const char* kLocalSupportFolder = "/usr/local/share";
// Compared element by element against the kernel release in is_high_sierra_or_later.
constexpr int kMinimumVersion[] = {10, 13, 0};

// The macOS search-path kinds and domains the system asks for.
constexpr unsigned long kApplicationDirectory = 1;
constexpr unsigned long kUserDirectory = 7;
constexpr unsigned long kApplicationSupportDirectory = 14;
constexpr unsigned long kUserDomain = 1;
constexpr unsigned long kLocalDomain = 2;

// Converts the folder path that the user-folder mapping resolves to a string.
std::string user_folder_text(::platform::UserFolder folder) {
    return ::platform::user_folder(folder).string();
}

// Reads up to three dot-separated numbers from the kernel release. "5.15" gives {5, 15, 0}: strtol
// reads 5 and then 15, and the '\0' after 15 stops the loop with the last number still zero. A
// release with no leading number gives {-1, -1, -1}.
std::array<int, 3> version_numbers() {
    std::array<int, 3> numbers{};
    struct utsname info {};
    if (::uname(&info) != 0) {
        return {-1, -1, -1};
    }
    const char* cursor = info.release;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        char* end = nullptr;
        long value = std::strtol(cursor, &end, 10);
        if (end == cursor) {
            if (i == 0) {
                return {-1, -1, -1};
            }
            break;
        }
        numbers[i] = static_cast<int>(value);
        if (*end != '.') {
            break;
        }
        cursor = end + 1;
    }
    return numbers;
}

std::string password_entry_name(uid_t uid) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : kPasswordBufferFallback, '\0');
    struct passwd entry {};
    struct passwd* result = nullptr;
    // The entry's strings are stored inside buffer, so the name is copied out before buffer goes
    // out of scope.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0 || !result ||
        !result->pw_name) {
        return {};
    }
    return result->pw_name;
}

// Each all-digit name under /proc is a process id, and the ids are returned in ascending order. An
// iteration error ends the walk and returns the ids read so far.
std::vector<int> all_process_ids() {
    std::vector<int> ids;
    boost::system::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            ids.push_back(std::atoi(name.c_str()));
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

template <typename Matches>
std::vector<int> find_processes(Matches matches) {
    std::vector<int> found;
    for (int pid : all_process_ids()) {
        // A process whose executable link cannot be read yields an empty path, which the matcher
        // is given as is.
        if (pid != 0 && matches(fs::path(get_executable_path_by_process_id(pid)))) {
            found.push_back(pid);
        }
    }
    return found;
}

// Formats the first 16 bytes as 32 upper-case hex digits, with dashes before bytes 4, 6, 8 and 10,
// giving the 36-character 8-4-4-4-12 layout.
std::string format_uuid(const unsigned char* bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace platform_linux_detail

int bitness() {
    return 64;
}

std::string name() {
    return "Linux";
}

// Sent to the analytics service as the operating system's short name.
std::string shortname() {
    return "linux";
}

// The first non-empty PRETTY_HOSTNAME value wins, with one pair of matching quotes removed:
// PRETTY_HOSTNAME="Lab PC" gives Lab PC. If the file is missing or no value is found, the host
// name is returned.
std::string friendly_name() {
    std::ifstream info("/etc/machine-info");
    const std::string key = "PRETTY_HOSTNAME=";
    for (std::string line; std::getline(info, line);) {
        if (line.rfind(key, 0) == 0) {
            std::string value = line.substr(key.size());
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            if (!value.empty()) {
                return value;
            }
        }
    }
    return hostname();
}

std::string version() {
    auto numbers = platform_linux_detail::version_numbers();
    if (numbers[0] < 0) {
        return platform_linux_detail::kNoVersion;
    }
    // Missing parts print as 0, so "5.15" becomes "5.15.0".
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

bool is_high_sierra_or_later() {
    auto numbers = platform_linux_detail::version_numbers();
    // The release is compared lexicographically with {10, 13, 0}: {5, 15, 0} compares less because
    // 5 < 10, so the result is false. An unreadable release is also false.
    return numbers[0] >= 0 &&
           !std::lexicographical_compare(numbers.begin(), numbers.end(),
                                         std::begin(platform_linux_detail::kMinimumVersion),
                                         std::end(platform_linux_detail::kMinimumVersion));
}

std::string hostname() {
    // The static mutex and cache are shared by every thread. An empty result is not cached, so a
    // failed lookup is retried on the next call.
    static std::mutex mutex;
    static std::string cached; // guarded by mutex
    std::lock_guard lock(mutex);
    if (cached.empty()) {
        std::array<char, platform_linux_detail::kHostnameBuffer> buffer{};
        // When the name is truncated, ENAMETOOLONG is accepted and the last byte is forced to '\0'
        // so the buffer always ends in a terminator.
        if (::gethostname(buffer.data(), buffer.size()) == 0 || errno == ENAMETOOLONG) {
            buffer.back() = '\0';
            cached = buffer.data();
        }
    }
    return cached;
}

std::string username() {
    std::string user = platform_linux_detail::password_entry_name(::getuid());
    return user == platform_linux_detail::kNobodyAtConsole ? std::string() : user;
}

// Returns 0 when the lookup fails or no entry has this name.
std::uint32_t userid(const std::string& user) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested)
                                     : platform_linux_detail::kPasswordBufferFallback,
                       '\0');
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) {
        return 0;
    }
    return result->pw_uid;
}

std::int64_t process_id() {
    return ::getpid();
}

std::int64_t parent_process_id_of(std::uint64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return -1;
    }
    // The command name in parentheses may hold blanks and parentheses itself: fields follow the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    std::int64_t parent = -1;
    if (!(fields >> state >> parent)) {
        return -1;
    }
    return parent;
}

std::string get_home_directory() {
    return ::platform::home_folder().string();
}

std::string get_os_temp_directory() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it holds an absolute path; otherwise "/tmp" is returned.
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

std::string query_directory(unsigned long directory, unsigned long domain) {
    using ::platform::UserFolder;
    if (directory == platform_linux_detail::kApplicationSupportDirectory &&
        domain == platform_linux_detail::kUserDomain) {
        return platform_linux_detail::user_folder_text(UserFolder::ApplicationSupport);
    }
    if (directory == platform_linux_detail::kApplicationDirectory &&
        domain == platform_linux_detail::kLocalDomain) {
        return platform_linux_detail::user_folder_text(UserFolder::Applications);
    }
    if (directory == platform_linux_detail::kUserDirectory && domain == platform_linux_detail::kLocalDomain) {
        // The folder of user homes holds the analytics store shared by all users on macOS; here the
        // store stays private to the user.
        return platform_linux_detail::user_folder_text(UserFolder::ApplicationSupport);
    }
    if (directory == platform_linux_detail::kApplicationSupportDirectory &&
        domain == platform_linux_detail::kLocalDomain) {
        return platform_linux_detail::kLocalSupportFolder;
    }
    return {};
}

fs::path get_logging_configuration() {
    // 14 and 2 are kApplicationSupportDirectory and kLocalDomain, so this resolves to
    // /usr/local/share/Kestr/logging.json.
    return fs::path(query_directory(14, 2)) / "Kestr" / "logging.json";
}

std::string get_machine_uuid() {
    return get_machine_uuid(platform_linux_detail::kMachineIdFile);
}

std::string get_machine_uuid(const fs::path& machine_id_file) {
    std::ifstream file(machine_id_file.string());
    std::string id;
    // getline drops the trailing newline, so the digest covers the id text alone.
    if (!std::getline(file, id) || id.empty()) {
        return platform_linux_detail::kUuidError;
    }
    // The machine id is confidential: only a keyed digest of it leaves this function.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const std::string application = platform_linux_detail::kMachineIdApplication;
    // The machine id is the HMAC key and the application text is the message. Only the first 16
    // bytes of the 32-byte digest are formatted.
    if (!HMAC(EVP_sha256(), id.data(), static_cast<int>(id.size()),
              reinterpret_cast<const unsigned char*>(application.data()), application.size(), digest.data(),
              &length) ||
        length < 16) {
        return platform_linux_detail::kUuidError;
    }
    return platform_linux_detail::format_uuid(digest.data());
}

bool start_service(const std::string&) {
    return false;
}

bool stop_service(const std::string&) {
    return false;
}

bool make_link(const fs::path&, const fs::path&) {
    return true;
}

void remove_later(const fs::path&) {}

std::vector<int> get_pid_by_process_name(const std::string& process_name) {
    if (process_name.empty()) {
        return {};
    }
    const fs::path wanted(process_name);
    // Only the executable's file name is compared, so "quill" matches "/usr/bin/quill" but not a
    // longer path given as the name.
    return platform_linux_detail::find_processes(
        [&](const fs::path& executable) { return executable.filename() == wanted; });
}

std::vector<int> get_pid_by_executable_path(const fs::path& executable) {
    // The paths must be equal exactly, with no normalisation, and processes with an unreadable
    // executable link are never matched.
    return platform_linux_detail::find_processes(
        [&](const fs::path& path) { return !path.empty() && path == executable; });
}

std::vector<int> get_pid_by_executable_path(const std::string& executable) {
    return get_pid_by_executable_path(fs::path(executable));
}

std::string get_executable_path_by_process_id(int pid) {
    boost::system::error_code error;
    // Reading another user's process link usually needs privileges; on failure the result is
    // empty.
    fs::path path = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : path.string();
}

bool is_process_running(const std::string& process_name) {
    return !get_pid_by_process_name(process_name).empty();
}

bool is_executable_running(const fs::path& executable) {
    return !get_pid_by_executable_path(executable).empty();
}

bool is_executable_running(const std::string& executable) {
    return is_executable_running(fs::path(executable));
}

bool kill(int pid) {
    // 0 and negative ids name process groups, -1 every process we may signal: never one process.
    if (pid <= 0) {
        return true;
    }
    // SIGKILL cannot be caught or ignored by the target. The result is true when the kill call
    // fails.
    return ::kill(pid, SIGKILL) != 0;
}

std::vector<int> kill(const std::string& process_name) {
    std::vector<int> failed;
    // The name is matched on executable file names, so every process running that binary is
    // signalled, including this one if it matches.
    for (int pid : get_pid_by_process_name(process_name)) {
        if (kill(pid)) {
            failed.push_back(pid);
        }
    }
    return failed;
}

} // namespace kestr::util::platform
