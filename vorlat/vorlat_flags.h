#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>

#include "platform/utilkit/SecureAllocator.h"
#include "vorlat/flags.h"
#include "vorlat/vorlat_logging.h"

namespace kestr::vorlat {

// The types a flag can be read or written as.
template <typename T>
concept flag_number = std::is_same_v<T, short> || std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
                      std::is_same_v<T, unsigned int> || std::is_same_v<T, long> ||
                      std::is_same_v<T, unsigned long> || std::is_same_v<T, long long> ||
                      std::is_same_v<T, unsigned long long>;
template <typename T>
concept flag_value = flag_number<T> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>;

// One stored value; storing replaces the whole record. A secure text is wiped before it is released.
struct flag_value_type {
    enum : std::int32_t { bool_kind = 0, number_kind = 1, text_kind = 2 };

    flag_value_type() = default;
    flag_value_type(flag_value_type&& other) noexcept { *this = std::move(other); }
    flag_value_type& operator=(flag_value_type&& other) noexcept;
    flag_value_type(const flag_value_type&) = delete;
    flag_value_type& operator=(const flag_value_type&) = delete;
    ~flag_value_type() { thekogans::util::WipeSecureString(secure_text); }

    // A bool, or a number widened to 64 bits (signed types sign-extended, unsigned zero-extended).
    std::uint64_t slot = 0;
    std::string text;
    thekogans::util::SecureString secure_text;
    std::int32_t kind = bool_kind;
    bool secure = false;
};

template <typename Flag>
const char* flag_type_name();

// A store of numbered settings of one kind, under one lock. Both sets are fixed at construction.
template <typename Flag>
class vorlat_flags {
public:
    vorlat_flags(std::set<Flag> protected_flags, std::set<Flag> secure_flags)
        : protected_flags(std::move(protected_flags)), secure_flags(std::move(secure_flags)) {}
    virtual ~vorlat_flags() = default;

    // True with the value when the flag holds one of T's kind; otherwise `value` is untouched. A
    // secure text reads back whole, zero bytes included.
    template <flag_value T>
    bool get_flag_value(Flag flag, T& value) const {
        std::lock_guard guard(lock);
        auto found = values.find(flag);
        if (found == values.end() || found->second.kind != kind_of<T>()) {
            return false;
        }
        const flag_value_type& stored = found->second;
        if constexpr (std::is_same_v<T, std::string>) {
            value = stored.secure ? std::string(stored.secure_text.data(), stored.secure_text.size()) : stored.text;
        } else if constexpr (std::is_same_v<T, bool>) {
            value = stored.slot != 0;
        } else {
            value = static_cast<T>(stored.slot);
        }
        return true;
    }

    void set_flag_value(Flag flag, bool value) {
        std::lock_guard guard(lock);
        vorlat_logging::info("Setting flag (flag_type is %s) %d to %s.\n", flag_type_name<Flag>(),
                             static_cast<int>(flag), value ? "true" : "false");
        flag_value_type record;
        record.slot = value ? 1 : 0;
        record.kind = flag_value_type::bool_kind;
        values[flag] = std::move(record);
    }

    // A secure flag's text is copied into wiped memory and the caller's text is zeroed and emptied.
    void set_flag_value(Flag flag, std::string&& value) { store_text(flag, value); }
    void set_flag_value(Flag flag, const std::string& value) {
        std::string copy = value;
        store_text(flag, copy);
    }
    // A C string would otherwise be taken for a bool.
    void set_flag_value(Flag flag, const char* value) = delete;

    template <flag_number T>
    void set_flag_value_num(Flag flag, const T& value) {
        std::lock_guard guard(lock);
        const std::string format = std::string("Setting flag (flag_type is %s) %d to %") + conversion<T>() + ".\n";
        vorlat_logging::info(format.c_str(), flag_type_name<Flag>(), static_cast<int>(flag), value);
        flag_value_type record;
        if constexpr (std::is_signed_v<T>) {
            record.slot = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        } else {
            record.slot = static_cast<std::uint64_t>(value);
        }
        record.kind = flag_value_type::number_kind;
        values[flag] = std::move(record);
    }

    bool is_protected(Flag flag) const { return protected_flags.contains(flag); }

protected:
    // Whether the flag holds `value` as T's kind, compared at T's width (texts in full).
    template <flag_value T>
    bool holds(Flag flag, const T& value) const {
        T stored{};
        return get_flag_value(flag, stored) && stored == value;
    }

    // The option store's path form: the path's text as a plain text.
    void store_path(Flag flag, const boost::filesystem::path& path) {
        std::lock_guard guard(lock);
        vorlat_logging::info("Setting flag (flag_type is %s) %d to \"%s\".\n", flag_type_name<Flag>(),
                             static_cast<int>(flag), path.string().c_str());
        flag_value_type record;
        record.text = path.string();
        record.kind = flag_value_type::text_kind;
        values[flag] = std::move(record);
    }

private:
    template <typename T>
    static constexpr std::int32_t kind_of() {
        if constexpr (std::is_same_v<T, bool>) {
            return flag_value_type::bool_kind;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return flag_value_type::text_kind;
        } else {
            return flag_value_type::number_kind;
        }
    }

    // The printf conversion of T with its length modifier.
    template <flag_number T>
    static constexpr const char* conversion() {
        if constexpr (std::is_same_v<T, short>) {
            return "hd";
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            return "hu";
        } else if constexpr (std::is_same_v<T, int>) {
            return "d";
        } else if constexpr (std::is_same_v<T, unsigned int>) {
            return "u";
        } else if constexpr (std::is_same_v<T, long>) {
            return "ld";
        } else if constexpr (std::is_same_v<T, unsigned long>) {
            return "lu";
        } else if constexpr (std::is_same_v<T, long long>) {
            return "lld";
        } else {
            return "llu";
        }
    }

    // Takes `value`: a secure flag's text goes to wiped memory and `value` is wiped afterwards.
    void store_text(Flag flag, std::string& value) {
        std::lock_guard guard(lock);
        const bool secure = secure_flags.contains(flag);
        vorlat_logging::info("Setting flag (flag_type is %s) %d to \"%s\" (secure: %d).\n", flag_type_name<Flag>(),
                             static_cast<int>(flag), secure ? "<secure>" : value.c_str(), secure ? 1 : 0);
        flag_value_type record;
        record.kind = flag_value_type::text_kind;
        record.secure = secure;
        if (secure) {
            record.secure_text.assign(value.data(), value.size());
            thekogans::util::WipeString(value);
        } else {
            record.text = std::move(value);
        }
        values[flag] = std::move(record);
    }

    const std::set<Flag> protected_flags;
    const std::set<Flag> secure_flags;
    mutable std::mutex lock;
    std::map<Flag, flag_value_type> values; // guarded by lock
};

inline flag_value_type& flag_value_type::operator=(flag_value_type&& other) noexcept {
    if (this != &other) {
        thekogans::util::WipeSecureString(secure_text);
        slot = other.slot;
        text = std::move(other.text);
        secure_text = std::move(other.secure_text);
        kind = other.kind;
        secure = other.secure;
        thekogans::util::WipeSecureString(other.secure_text);
    }
    return *this;
}

template <>
inline const char* flag_type_name<option_flag>() {
    return "kestr::vorlat::option_flag";
}
template <>
inline const char* flag_type_name<status_flag>() {
    return "kestr::vorlat::status_flag";
}
template <>
inline const char* flag_type_name<telemetry_flag>() {
    return "kestr::vorlat::telemetry_flag";
}

} // namespace kestr::vorlat
