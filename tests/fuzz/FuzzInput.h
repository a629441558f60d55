#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// The fuzzer's bytes, taken from the front piece by piece: choices, lengths, then the payload.
// Past the end every read gives zeros or nothing, so a short input still runs to the end.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(data ? size : 0) {}

    bool empty() const { return m_at >= m_size; }
    std::size_t remaining() const { return m_size - m_at; }

    std::uint8_t byte() { return empty() ? 0 : m_data[m_at++]; }

    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t taken = std::min(count, remaining());
        std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + taken);
        m_at += taken;
        return out;
    }

    std::vector<std::uint8_t> rest() { return bytes(remaining()); }

    std::string text(std::size_t count) {
        const auto piece = bytes(count);
        return {piece.begin(), piece.end()};
    }

    std::string rest_text() { return text(remaining()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace fuzzsupport
