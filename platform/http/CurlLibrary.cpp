#include "platform/http/CurlLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace platform::http {

namespace {

// The library's run-time name, the one its package installs for programs.
constexpr const char* kLibraryName = "libcurl.so.4";
constexpr size_t kErrorSize = 512;

template <typename Function>
bool bind(void* handle, const char* name, Function& function, std::string& failure) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (function == nullptr) {
        failure = std::string(kLibraryName) + " has no " + name;
        return false;
    }
    return true;
}

} // namespace

bool CurlLibrary::load(std::string& failure) {
    // Kept for the rest of the process, as a library bound at start-up would be.
    void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        failure = reason ? reason : std::string(kLibraryName) + " could not be loaded";
        return false;
    }
    return bind(handle, "curl_global_init", global_init, failure) &&
           bind(handle, "curl_easy_init", easy_init, failure) &&
           bind(handle, "curl_easy_cleanup", easy_cleanup, failure) &&
           bind(handle, "curl_easy_setopt", easy_setopt, failure) &&
           bind(handle, "curl_easy_perform", easy_perform, failure) &&
           bind(handle, "curl_easy_getinfo", easy_getinfo, failure) &&
           bind(handle, "curl_easy_strerror", easy_strerror, failure) &&
           bind(handle, "curl_slist_append", slist_append, failure) &&
           bind(handle, "curl_slist_free_all", slist_free_all, failure);
}

CurlLibrary& CurlLibrary::instance() {
    static CurlLibrary library;
    return library;
}

const char* CurlLibrary::error() {
    // Empty once the library is loaded and initialised. A plain array, so that it outlives the
    // process's other statics.
    static char failure[kErrorSize] = {};
    static const bool tried = [] {
        std::string reason;
        CurlLibrary& library = instance();
        if (library.load(reason)) {
            library.global_init(CURL_GLOBAL_DEFAULT);
        } else {
            std::snprintf(failure, sizeof failure, "%s", reason.c_str());
        }
        return true;
    }();
    (void)tried;
    return failure;
}

const CurlLibrary* CurlLibrary::get() {
    return *error() == '\0' ? &instance() : nullptr;
}

} // namespace platform::http
