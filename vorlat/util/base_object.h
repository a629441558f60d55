#pragma once

#include <memory>

#include "kestr/util/src/non_copyable.h"

namespace kestr::vorlat::util {

using kestr::util::non_copyable;

class base_object : public non_copyable {
public:
    virtual ~base_object() = default;
};

template <typename T>
class enable_shared_from_this : public std::enable_shared_from_this<T> {};

// Owned by a std::shared_ptr; hands out weak references to itself.
template <typename T>
class shared_object : public base_object, public enable_shared_from_this<T> {};

} // namespace kestr::vorlat::util
