#pragma once

#include <memory>
#include <string>

#include "platform/utilkit/SecureAllocator.h"

namespace kestr::util {

using secure_string = thekogans::util::SecureString;

// One named secret of the application, kept in the platform's secure store. The value is loaded at
// construction and saved whenever a different one is set; failures of the store are logged (never
// the value) and leave an empty or unsaved value, they do not throw.
class secure_storage {
public:
    // Throws std::invalid_argument unless the key is made of a-z and '_' only: it names the item.
    explicit secure_storage(const std::string& key);
    virtual ~secure_storage();
    secure_storage(const secure_storage&) = delete;
    secure_storage& operator=(const secure_storage&) = delete;

    // Empty when there is no item or it could not be read.
    secure_string value() const;
    void set_value(secure_string&& value);
    void set_value(const secure_string& value);
    // Takes the text up to its first zero byte.
    void set_value(const std::string& value);

private:
    class impl;
    std::unique_ptr<impl> m_impl;
};

} // namespace kestr::util
