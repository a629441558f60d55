#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

namespace kestr::util::crypto {

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256(const std::string& data);
// The same for a file's contents; empty when the file cannot be opened or read to its end.
std::string sha256(boost::filesystem::path file);
// A short non-cryptographic hash (djb2 with XOR) as lower-case hexadecimal without leading zeros.
std::string to_hash(const std::string& data);

} // namespace kestr::util::crypto
