/*
 * Keeps the engine's files in a subfolder of the user's Logs folder. The constructor runs
 * InitLogger, which opens the engine log for appending and trims it once it passes 10,000,000
 * bytes; when the engineering switch is on it also starts a new statistics CSV. LogString writes
 * time-stamped lines under m_lock, preceded once per logger by a dated header, and the destructor
 * adds a separator when that header was written. GetOfficialLogLines reads the log's tail back,
 * and CheckMaximumSize reuses it to keep the last 1,000,000 bytes. The pending-update file is
 * opened anew for each write, read or delete.
 */
#include "app/legacy/MLLogger.h"

#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/folders/UserFolders.h"

namespace legacy {

namespace ml_logger_detail {

constexpr const char* kEngineSubfolder = "Kestrane/Ombrix";
constexpr const char* kEngineLogName = "EngineLog.txt";
constexpr const char* kPendingName = "PendingDfu.txt";
constexpr const char* kStatsFolder = "__DEBUG_LOGS__";
constexpr const char* kStatsHeader =
    "TEST NAME; DEVICE NAME; ATTEMPT; RESULT; EXEC TIME; PACKETS SENT; PACKET FAILURE; LINK LOSSES; RESTARTS; "
    "COMMENTS;";
constexpr long kMaximumLogSize = 10'000'000;
constexpr unsigned kKeptLogSize = 1'000'000;
constexpr std::size_t kPendingReadSize = 1024;
constexpr mode_t kFolderMode = 0777;

// localtime_r fills a local copy, so concurrent callers share no static result.
std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Leaves the position at the end of the file; callers seek again before reading. -1 when the seek
// fails.
long file_size(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    return std::ftell(file);
}

} // namespace ml_logger_detail

MLLogger::MLLogger() {
    InitLogger();
}

MLLogger::~MLLogger() {
    std::lock_guard lock(m_lock);
    // The separator is written only when this logger wrote a header, so a log that got no lines is
    // left as it was.
    if (m_logFile != nullptr && m_headerWritten) {
        WriteLine("-------------------------------------------------------------------------------------------------\n ");
    }
    CloseFiles();
}

// Each pointer is set to null after closing, so a second call closes nothing twice.
void MLLogger::CloseFiles() {
    if (m_statsFile != nullptr) {
        std::fclose(m_statsFile);
        m_statsFile = nullptr;
    }
    if (m_logFile != nullptr) {
        std::fclose(m_logFile);
        m_logFile = nullptr;
    }
}

std::filesystem::path MLLogger::EngineFolder() const {
    return m_logsDir.empty() ? std::filesystem::path() : m_logsDir / ml_logger_detail::kEngineSubfolder;
}

int MLLogger::InitLogger() {
    const std::tm started = ml_logger_detail::local_now();
    m_logsDir = platform::user_folder(platform::UserFolder::Logs);
    // Without a Logs folder or the engine subfolder nothing is opened and 0 is returned; LogString
    // then drops every line.
    if (m_logsDir.empty() || !platform::create_folders(EngineFolder(), ml_logger_detail::kFolderMode)) {
        return 0;
    }
    // "a+" puts every write at the end yet allows reads from any position, which
    // GetOfficialLogLines needs.
    m_logFile = std::fopen((EngineFolder() / ml_logger_detail::kEngineLogName).c_str(), "a+");
    if (m_logFile == nullptr) {
        return 0;
    }
    // Trimming runs once per open, not on each write.
    CheckMaximumSize();
    if (!m_engineeringLog) {
        return 1;
    }
    const auto statsFolder = EngineFolder() / ml_logger_detail::kStatsFolder;
    if (!platform::create_folders(statsFolder, ml_logger_detail::kFolderMode)) {
        return 1;
    }
    // The name carries the start time in unpadded numbers, so each start gets its own file unless
    // two start in the same second.
    char name[512];
    std::snprintf(name, sizeof name, "%s/%s_%d_%d_%d_Time_%d_%d_%d.csv", statsFolder.c_str(),
                  "DFU_Engineering_Stats", started.tm_mday, started.tm_mon + 1, started.tm_year + 1900,
                  started.tm_hour, started.tm_min, started.tm_sec);
    m_statsFile = std::fopen(name, "a");
    if (m_statsFile != nullptr) {
        std::fprintf(m_statsFile, "%s\n", ml_logger_detail::kStatsHeader);
        std::fflush(m_statsFile);
    }
    return 1;
}

// Holds m_lock so no LogString writes to a file being closed; m_headerWritten keeps its value, so
// no second header follows.
void MLLogger::ReinitializeForTest(bool engineeringLog, bool debugLog) {
    std::lock_guard lock(m_lock);
    CloseFiles();
    m_engineeringLog = engineeringLog;
    m_debugLog = debugLog;
    InitLogger();
}

// The line is built in a separate buffer because text is both source and destination, and the
// result is cut to size; a null or zero-size buffer is left alone but the length still comes back.
int MLLogger::AddTimeStamp(char* text, std::size_t size) {
    if (text == nullptr || size == 0) {
        return kTimeStampLength;
    }
    const std::tm now = ml_logger_detail::local_now();
    char line[kLineRoom];
    std::snprintf(line, sizeof line, "[%02d:%02d:%02d]: %s", now.tm_hour, now.tm_min, now.tm_sec, text);
    std::snprintf(text, size, "%s", line);
    return kTimeStampLength;
}

// Under m_lock.
void MLLogger::WriteLine(const char* text) {
    char line[kLineRoom];
    std::snprintf(line, sizeof line, "%s", text);
    // AddTimeStamp's default size, kLineRoom, is exactly line's size.
    AddTimeStamp(line);
    // Flushed on each line, so reads through this handle and other readers see it at once.
    std::fprintf(m_logFile, "%s\n", line);
    std::fflush(m_logFile);
}

void MLLogger::LogString(int type, const char* text, int length) {
    // Filtered before locking, so lines of a switched-off type cost no lock; any other type,
    // kNoticeLine included, is always written.
    if (text == nullptr || length < 0 || (type == kEngineeringLine && !m_engineeringLog) ||
        (type == kDebugLine && !m_debugLog)) {
        return;
    }
    std::lock_guard lock(m_lock);
    if (m_logFile == nullptr) {
        return;
    }
    if (!m_headerWritten) {
        const std::tm now = ml_logger_detail::local_now();
        char header[kLineRoom];
        std::snprintf(header, sizeof header,
                      "----------[%02d-%02d-%04d]------------------------- Ombrix API "
                      "------------------------------------\n ",
                      now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
        WriteLine(header);
        m_headerWritten = true;
    }
    // length caps the text and strnlen stops earlier at a terminator, so a length longer than the
    // text reads no further.
    const std::string line(text, strnlen(text, static_cast<std::size_t>(length)));
    WriteLine(line.c_str());
}

void MLLogger::DFULog(const char* text) {
    if (m_statsFile != nullptr && text != nullptr) {
        std::fprintf(m_statsFile, "%s\n", text);
        std::fflush(m_statsFile);
    }
}

int MLLogger::PendingDFULog(const char* text) {
    if (m_logsDir.empty()) {
        return 0;
    }
    const auto path = EngineFolder() / ml_logger_detail::kPendingName;
    // A null text deletes the record and returns 1 even when there was none.
    if (text == nullptr) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return 1;
    }
    if (!platform::create_folders(EngineFolder(), ml_logger_detail::kFolderMode)) {
        return 0;
    }
    // "w" replaces any earlier record whole.
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return 0;
    }
    const std::size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, file) == length;
    // 1 only when every byte was written and the close succeeded.
    return (std::fclose(file) == 0 && written) ? 1 : 0;
}

bool MLLogger::ReadPendingDFUInfo(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0 || m_logsDir.empty()) {
        return false;
    }
    buffer[0] = '\0';
    std::FILE* file = std::fopen((EngineFolder() / ml_logger_detail::kPendingName).c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    // At most 1024 bytes and never more than size - 1, leaving room for the terminator; e.g. size
    // 10 reads up to 9.
    const std::size_t read =
        std::fread(buffer, 1, std::min(ml_logger_detail::kPendingReadSize, size - 1), file);
    std::fclose(file);
    buffer[read] = '\0';
    return read > 0;
}

int MLLogger::GetOfficialLogLines(char* buffer, unsigned* length, unsigned short* percentLeftOut) {
    if (buffer == nullptr || length == nullptr || percentLeftOut == nullptr) {
        return 0;
    }
    // The whole caller buffer is cleared first, even when 0 is returned later.
    std::memset(buffer, 0, *length);
    if (m_logFile == nullptr || *length == 0) {
        return 0;
    }
    const long size = ml_logger_detail::file_size(m_logFile);
    if (size <= 0) {
        return 0;
    }
    // When the log is longer than the buffer, only its last *length bytes are read; e.g. a
    // 5000-byte log and *length 1000 start at byte 4000.
    const bool cut = size > static_cast<long>(*length);
    if (std::fseek(m_logFile, cut ? size - static_cast<long>(*length) : 0, SEEK_SET) != 0) {
        return 0;
    }
    const std::size_t read = std::fread(buffer, 1, std::min<std::size_t>(*length, static_cast<std::size_t>(size)),
                                        m_logFile);
    // One byte or none counts as nothing to show. The percentage below is the share left out: 1000
    // of 5000 bytes read gives 100 - 1000 * 100 / 5000 = 80.
    if (read <= 1) {
        return 0;
    }
    *length = static_cast<unsigned>(read);
    *percentLeftOut = static_cast<unsigned short>(100 - read * 100 / static_cast<std::size_t>(size));
    if (cut) {
        // No partial first line: everything before the first line break becomes blank.
        for (std::size_t i = 0; i < read && buffer[i] != '\n'; ++i) {
            buffer[i] = ' ';
        }
    }
    // The last byte read becomes the terminator, so *length counts it while the text is one
    // character shorter; a log that ends in a line break loses only that.
    buffer[read - 1] = '\0';
    return 1;
}

void MLLogger::CheckMaximumSize() {
    if (m_logFile == nullptr || ml_logger_detail::file_size(m_logFile) <= ml_logger_detail::kMaximumLogSize) {
        return;
    }
    // The kept tail comes from GetOfficialLogLines, so it starts at a line break and lacks its
    // last byte; the file is then deleted and reopened holding only that tail and a newline.
    std::vector<char> kept(ml_logger_detail::kKeptLogSize);
    unsigned length = ml_logger_detail::kKeptLogSize;
    unsigned short leftOut = 0;
    const bool haveText = GetOfficialLogLines(kept.data(), &length, &leftOut) == 1;
    std::fclose(m_logFile);
    const auto path = EngineFolder() / ml_logger_detail::kEngineLogName;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    m_logFile = std::fopen(path.c_str(), "a+");
    if (m_logFile == nullptr) {
        return;
    }
    if (haveText) {
        // strnlen stops at the terminator that replaced the tail's last byte.
        std::fwrite(kept.data(), 1, strnlen(kept.data(), length), m_logFile);
    }
    std::fputc('\n', m_logFile);
    std::fflush(m_logFile);
}

// A null bytes pointer gives "[]" whatever count says; text past outSize - 1 characters is
// dropped.
void MLLogger::OutputToBuffer(const unsigned char* bytes, unsigned char count, char* out, unsigned outSize) {
    if (out == nullptr || outSize == 0) {
        return;
    }
    std::memset(out, 0, outSize);
    std::string text = "[";
    char piece[8];
    for (unsigned i = 0; bytes != nullptr && i < count; ++i) {
        std::snprintf(piece, sizeof piece, " %02x ", bytes[i]);
        text += piece;
    }
    text += "]";
    std::snprintf(out, outSize, "%s", text.c_str());
}

} // namespace legacy
