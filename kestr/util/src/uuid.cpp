/*
 * Thin wrappers over boost's UUID generator, formatting and parsing; each random UUID comes from a
 * fresh generator.
 */
#include "kestr/util/src/uuid.h"

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <stdexcept>

namespace kestr::util::uuid {

boost::uuids::uuid generate_random_uuid() {
    boost::uuids::random_generator generator;
    return generator();
}

std::string generate_random_uuid_string() {
    return uuid_to_string(generate_random_uuid());
}

std::string uuid_to_string(boost::uuids::uuid value) {
    return boost::uuids::to_string(value);
}

boost::uuids::uuid string_to_uuid(const std::string& text) {
    try {
        // string_generator throws std::runtime_error on malformed text; catching it turns any bad
        // input into the nil UUID.
        return boost::uuids::string_generator()(text);
    } catch (const std::runtime_error&) {
        return boost::uuids::nil_uuid();
    }
}

} // namespace kestr::util::uuid
