/*
 * A base class that deletes copying for every class derived from it.
 */
#pragma once

namespace kestr::util {

class non_copyable {
protected:
    non_copyable() = default;
    ~non_copyable() = default;

public:
    non_copyable(const non_copyable&) = delete;
    non_copyable& operator=(const non_copyable&) = delete;
};

} // namespace kestr::util
