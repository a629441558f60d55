#pragma once

#include <string>

// Ids read back from the store name folders and files: only their own forms are taken.
namespace kestr::vorlat::aggregator::store_ids {

// 64 lower-case hexadecimal digits (a SHA-256 digest).
bool is_group_id(const std::string& id);
// A lower-case UUID text, 8-4-4-4-12 (file, item and job ids).
bool is_uuid(const std::string& id);

} // namespace kestr::vorlat::aggregator::store_ids
