#pragma once

#include <cstddef>
#include <memory>
#include <string>

// A file of the temporary folder that holds bytes handed to another component by path; readable by
// its owner only, and removed when the object goes.
class TemporaryFile {
public:
    // A new file under the temporary folder holding exactly `length` bytes of `data`; null when it
    // cannot be made or written (nothing is left behind).
    static std::unique_ptr<TemporaryFile> create(const char* data, std::size_t length);

    // Takes over the file at `path`.
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    const std::string m_path;
};
