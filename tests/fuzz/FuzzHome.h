#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "support/TemporaryHome.h"

namespace fuzzsupport {

// The process's stand-in home folder: HOME and XDG_* point into it from the first call (made while
// the program starts, see FuzzHome.cpp) until the process ends, so no input reaches the real home.
inline const testsupport::TemporaryHome& home() {
    static const testsupport::TemporaryHome instance;
    return instance;
}

// Replaces the file with the bytes, creating its folders.
inline void write_file(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    if (size > 0) {
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
}

} // namespace fuzzsupport
