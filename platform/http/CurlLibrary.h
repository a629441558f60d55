#pragma once

#include <curl/curl.h>

#include <string>

namespace platform::http {

// The entry points of libcurl this client uses, looked up in the library when the first request
// is made rather than bound when the program starts: a run that sends nothing never loads the
// library nor the TLS, name-service and authentication libraries it brings in.
class CurlLibrary {
public:
    // The library, loaded and initialised on the first call; null when it cannot be loaded (error()
    // then says why).
    static const CurlLibrary* get();
    static const char* error();

    CURLcode (*global_init)(long flags) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL* handle) = nullptr;
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*easy_perform)(CURL* handle) = nullptr;
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode code) = nullptr;
    curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
    void (*slist_free_all)(curl_slist* list) = nullptr;

private:
    CurlLibrary() = default;
    // Trivially destructible, so that requests on other threads may still use it while the
    // process's statics end.
    static CurlLibrary& instance();
    // False, with the reason in `failure`, when the library or one of its entry points is missing.
    bool load(std::string& failure);
};

} // namespace platform::http
