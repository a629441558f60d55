#pragma once

#include <cstddef>
#include <cstdint>

namespace legacy {

// A received report, read safely: bytes past its received length read 0.
class ReportBytes {
public:
    ReportBytes(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(data ? length : 0) {}
    std::uint8_t operator[](std::size_t index) const { return index < m_length ? m_data[index] : 0; }
    std::size_t size() const { return m_length; }

private:
    const std::uint8_t* m_data;
    std::size_t m_length;
};

} // namespace legacy
