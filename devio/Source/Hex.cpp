/*
 * Converts between bytes and hexadecimal or printable text, plus formatting of integers and byte
 * buffers, and blanking part of a string for logs. toBin reads digit pairs through hexValue, toHex
 * and toTextOrHex write upper-case digits, and the stream-based helpers handle widths and lower
 * case.
 */
#include "devio/Source/Hex.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace devio {

namespace hex_detail {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr std::size_t kShortestText = 4;
constexpr Byte kFirstPrintable = 0x20;
constexpr Byte kLastPrintable = 0x7F;
constexpr char kRedacted = '-';

bool looks_like_text(const std::vector<Byte>& bytes) {
    // Needs at least four bytes, all within 0x20 to 0x7F inclusive; an empty vector is never text.
    return bytes.size() >= kShortestText && std::all_of(bytes.begin(), bytes.end(), [](Byte b) {
               return b >= kFirstPrintable && b <= kLastPrintable;
           });
}

} // namespace hex_detail

int hexValue(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::vector<Byte> toBin(const std::string& text) {
    std::vector<Byte> bytes;
    // Pairs are read at fixed even offsets, so "1G2A" skips "1G" and still reads "2A" as 0x2A.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexValue(static_cast<unsigned char>(text[i]));
        const int low = hexValue(static_cast<unsigned char>(text[i + 1]));
        if (high >= 0 && low >= 0) {
            bytes.push_back(static_cast<Byte>(high * 16 + low));
        }
    }
    return bytes;
}

std::string toHex(std::vector<Byte> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const Byte b : bytes) {
        // The high nibble indexes the digit table first, so 0x3F becomes "3F".
        text += hex_detail::kUpperDigits[b >> 4];
        text += hex_detail::kUpperDigits[b & 0x0F];
    }
    return text;
}

std::string toTextOrHex(std::vector<Byte> bytes) {
    if (!hex_detail::looks_like_text(bytes)) {
        return toHex(std::move(bytes));
    }
    std::string text = "\"";
    text.append(bytes.begin(), bytes.end());
    text += '"';
    return text;
}

std::string to_hex(unsigned int value) {
    std::ostringstream out;
    out << std::hex << std::uppercase << value;
    return out.str();
}

std::string to_hex(unsigned int value, unsigned int width) {
    std::ostringstream out;
    out << std::hex << std::uppercase << std::right << std::setfill('0') << std::setw(static_cast<int>(width))
        << value;
    return out.str();
}

std::string hex_bytes_lowercase(const unsigned char* data, size_t length) {
    std::ostringstream out;
    out << std::hex << std::setfill('0');
    for (size_t i = 0; i < length; ++i) {
        if (i > 0) {
            out << ' ';
        }
        // setw applies only to the next output, so it is set again for every byte to keep 0x05 as
        // "05".
        out << std::setw(2) << static_cast<unsigned>(data[i]);
    }
    return out.str();
}

std::string redact(const std::string& text, size_t from, size_t to) {
    std::string result = text;
    const size_t end = std::min(to, result.size());
    // A `from` at or past the clamped end leaves the text unchanged.
    for (size_t p = from; p < end; ++p) {
        if (result[p] != '\0' && result[p] != ' ') {
            result[p] = hex_detail::kRedacted;
        }
    }
    return result;
}

} // namespace devio
