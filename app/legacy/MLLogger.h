#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace legacy {

// The engine's own files below the user's Logs folder: the engine log (time-stamped lines, read
// back through ML_GetEngineLog), the pending-update record that an interrupted update leaves behind,
// and the optional engineering statistics file.
class MLLogger {
public:
    // Line types written only while their switch is on.
    static constexpr int kEngineeringLine = 4;
    static constexpr int kDebugLine = 8;
    // A line always written: what a user or support needs to know about an update.
    static constexpr int kNoticeLine = 1;
    // Room of a time-stamped line, terminator included.
    static constexpr std::size_t kLineRoom = 1024;
    static constexpr int kTimeStampLength = 12;

    MLLogger();
    ~MLLogger();
    MLLogger(const MLLogger&) = delete;
    MLLogger& operator=(const MLLogger&) = delete;

    // Opens the files; 0 when the engine log cannot be opened, else 1.
    int InitLogger();
    void LogString(int type, const char* text, int length);
    // Prefixes text (a buffer of `size`) with "[hh:mm:ss]: ", cut to fit; answers the prefix length.
    int AddTimeStamp(char* text, std::size_t size = kLineRoom);
    void DFULog(const char* text);
    // With a text: the pending-update record becomes it; without: the record is deleted.
    int PendingDFULog(const char* text);
    // Up to 1024 bytes of the record, terminated; true when any byte was read.
    bool ReadPendingDFUInfo(char* buffer, std::size_t size);
    // The end of the engine log into buffer (*length bytes), no partial first line; 1, or 0.
    int GetOfficialLogLines(char* buffer, unsigned* length, unsigned short* percentLeftOut);
    void CheckMaximumSize();
    // "[ 0a  0b ]": each byte as " %02x ", cut to outSize, always terminated.
    static void OutputToBuffer(const unsigned char* bytes, unsigned char count, char* out, unsigned outSize);
    static void OutputDebugString(const char*) {}

    // Tests only: sets the switches and opens the files again, closing open ones first.
    void ReinitializeForTest(bool engineeringLog, bool debugLog);

private:
    void CloseFiles();
    std::filesystem::path EngineFolder() const;
    void WriteLine(const char* text);

    std::FILE* m_statsFile = nullptr;
    std::FILE* m_logFile = nullptr;
    std::filesystem::path m_logsDir; // empty: no Logs folder
    bool m_headerWritten = false;    // guarded by m_lock
    bool m_debugLog = false;
    bool m_engineeringLog = false;
    std::mutex m_lock; // serialises LogString
};

} // namespace legacy
