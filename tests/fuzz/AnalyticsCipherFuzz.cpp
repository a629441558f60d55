// The bytes of an event file as the event store's cipher reads them, from memory and from a stream.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "AnalyticsSupport.h"
#include "vorlat/encryption/cipher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silence_analytics_log();
    fuzzsupport::set_store_password(fuzzsupport::fuzz_store_password());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestr::vorlat::encryption::cipher cipher;
    cipher.init();
    try {
        cipher.try_decrypt(data, size);
    } catch (const std::exception&) {
    }
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    try {
        cipher.decrypt(stream);
    } catch (const std::exception&) {
    }
    return 0;
}
