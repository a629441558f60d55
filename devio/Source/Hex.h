#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "devio/Source/Types.h"

namespace devio {

// The value of one hexadecimal digit ('0'-'9', 'A'-'F', 'a'-'f'), or -1 for any other code.
int hexValue(int c);

// Bytes from pairs of hexadecimal digits, read two characters at a time from the start. A pair that
// is not two digits gives nothing and shifts nothing; a last unpaired character is ignored.
std::vector<Byte> toBin(const std::string& text);

// Two upper-case digits per byte, no separator.
std::string toHex(std::vector<Byte> bytes);

// The bytes as quoted text when there are more than 3 and all are printable (0x20 to 0x7F), else toHex.
std::string toTextOrHex(std::vector<Byte> bytes);

// Upper-case hexadecimal digits without prefix or leading zeros; with a width, zero-filled to at least
// that many digits (a longer value is not cut).
std::string to_hex(unsigned int value);
std::string to_hex(unsigned int value, unsigned int width);

// Two lower-case digits per byte, separated by one space.
std::string hex_bytes_lowercase(const unsigned char* data, size_t length);

// A copy of the text with every character at positions from (included) to to (excluded) replaced by
// '-', except NUL characters and spaces.
std::string redact(const std::string& text, size_t from, size_t to);

} // namespace devio
