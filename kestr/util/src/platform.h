#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestr::util::platform {

// Operating system, machine and user.
int bitness();
std::string name();
std::string shortname();
std::string friendly_name();
// The first three numbers of the kernel release, "6.1.0"; "0.0.0" when it cannot be read.
std::string version();
bool is_high_sierra_or_later();
std::string hostname();
std::string username();
std::uint32_t userid(const std::string& user);
std::int64_t process_id();
std::int64_t parent_process_id_of(std::uint64_t pid);
std::string get_home_directory();
std::string get_os_temp_directory();
// The folder for a macOS search-path kind and domain, mapped onto the user's Linux folders; empty
// for a pair this platform has no folder for, or when the user's home is unknown.
std::string query_directory(unsigned long directory, unsigned long domain);
boost::filesystem::path get_logging_configuration();
// A stable identifier of this machine for this application; "uuid error" when there is none.
std::string get_machine_uuid();
// The same, from the given machine-id file.
std::string get_machine_uuid(const boost::filesystem::path& machine_id_file);
bool start_service(const std::string& service);
bool stop_service(const std::string& service);
bool make_link(const boost::filesystem::path& target, const boost::filesystem::path& link);
void remove_later(const boost::filesystem::path& path);

// Files.
std::FILE* fopen(const boost::filesystem::path& path, const std::string& mode);
std::string bin_read(const boost::filesystem::path& path);
bool bin_write(const boost::filesystem::path& path, const std::string& bytes);
bool bin_write(const boost::filesystem::path& path, std::istream& input);
int change_mode(const boost::filesystem::path& path, unsigned short mode);
std::uint64_t get_disk_space_remaining(const boost::filesystem::path& path);
bool is_file_writable(const boost::filesystem::path& path);
std::vector<boost::filesystem::path> glob(const boost::filesystem::path& root, const std::string& extension);

// Processes.
std::vector<int> get_pid_by_process_name(const std::string& process_name);
std::vector<int> get_pid_by_executable_path(const boost::filesystem::path& executable);
std::vector<int> get_pid_by_executable_path(const std::string& executable);
std::string get_executable_path_by_process_id(int pid);
bool is_process_running(const std::string& process_name);
bool is_executable_running(const boost::filesystem::path& executable);
bool is_executable_running(const std::string& executable);
// Note the inverted sense: true when the signal could NOT be sent (ids of 0 or less are refused).
bool kill(int pid);
// The ids that could not be signalled; empty when every one was.
std::vector<int> kill(const std::string& process_name);

} // namespace kestr::util::platform
