#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/utilkit/SecureAllocator.h"

namespace thekogans::util {

// A byte buffer for secrets, on SecureAllocator memory (wiped when released). Its readable bytes lie
// between the read and the write offset; writing appends at the write offset.
class SecureBuffer {
public:
    explicit SecureBuffer(std::size_t length = 0) : m_bytes(length) {}

    std::size_t GetLength() const { return m_bytes.size(); }
    std::size_t GetDataAvailableForReading() const { return m_writeOffset - m_readOffset; }
    std::size_t GetDataAvailableForWriting() const { return m_bytes.size() - m_writeOffset; }
    const std::uint8_t* GetReadPtr() const { return m_bytes.data() + m_readOffset; }
    std::uint8_t* GetWritePtr() { return m_bytes.data() + m_writeOffset; }
    // Counts `count` more written bytes, at most up to the length.
    void AdvanceWriteOffset(std::size_t count);

private:
    std::vector<std::uint8_t, stdSecureAllocator<std::uint8_t>> m_bytes;
    std::size_t m_readOffset = 0;
    std::size_t m_writeOffset = 0;
};

} // namespace thekogans::util
