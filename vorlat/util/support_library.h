#pragma once

// The support library's digests, identifiers and file opening, under the analytics library's names.
#include "kestr/util/src/crypto.h"
#include "kestr/util/src/platform.h"
#include "kestr/util/src/uuid.h"

namespace kestr::vorlat::util::crypto {
using kestr::util::crypto::sha256;
using kestr::util::crypto::to_hash;
} // namespace kestr::vorlat::util::crypto

namespace kestr::vorlat::util::uuid {
using kestr::util::uuid::generate_random_uuid;
using kestr::util::uuid::generate_random_uuid_string;
using kestr::util::uuid::string_to_uuid;
using kestr::util::uuid::uuid_to_string;
} // namespace kestr::vorlat::util::uuid

namespace kestr::vorlat::util::platform {
using kestr::util::platform::fopen;
} // namespace kestr::vorlat::util::platform
