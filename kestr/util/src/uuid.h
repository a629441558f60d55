#pragma once

#include <boost/uuid/uuid.hpp>
#include <string>

namespace kestr::util::uuid {

// A random version-4 UUID from the operating system's random source.
boost::uuids::uuid generate_random_uuid();
std::string generate_random_uuid_string();
// 36 characters, lower-case, 8-4-4-4-12.
std::string uuid_to_string(boost::uuids::uuid value);
// The nil UUID for any text that is not a UUID; never throws.
boost::uuids::uuid string_to_uuid(const std::string& text);

} // namespace kestr::util::uuid
