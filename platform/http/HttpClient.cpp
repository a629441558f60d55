/*
 * Runs one blocking GET or POST per call on a fresh libcurl easy handle. perform loads the library
 * through CurlLibrary, sets the options, collects the body through append_body and polls the
 * caller's abandon through check_abandon. The header list, handle and error buffer live until
 * perform returns, since libcurl reads them during the transfer. A failure leaves status 0 and an
 * empty body, with error and error_message set.
 */
#include "platform/http/HttpClient.h"

#include <memory>

#include "platform/http/CurlLibrary.h"

namespace platform::http {

namespace {

struct EasyDeleter {
    const CurlLibrary* curl;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct ListDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

size_t append_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    // Returning the full count keeps the transfer going; any other count makes libcurl stop it
    // with a write error.
    return size * count;
}

int check_abandon(void* request, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& abandon = static_cast<const Request*>(request)->abandon;
    // A non-zero return makes libcurl abort the transfer; an empty abandon never does.
    return abandon && abandon() ? 1 : 0;
}

// Only the caller's headers travel: curl's own "Accept" and "Expect" are removed.
std::unique_ptr<curl_slist, ListDeleter> header_list(const CurlLibrary& curl, const Request& request) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        list = curl.slist_append(list, (name + ": " + value).c_str());
    }
    // A header given with no value removes libcurl's own header of that name.
    list = curl.slist_append(list, "Accept:");
    list = curl.slist_append(list, "Expect:");
    return std::unique_ptr<curl_slist, ListDeleter>(list, ListDeleter{&curl});
}

Response perform(const Request& request, bool post) {
    Response response;
    const CurlLibrary* curl = CurlLibrary::get();
    if (curl == nullptr) {
        response.error = CURLE_FAILED_INIT;
        response.error_message = CurlLibrary::error();
        return response;
    }
    std::unique_ptr<CURL, EasyDeleter> handle(curl->easy_init(), EasyDeleter{curl});
    if (!handle) {
        response.error = CURLE_FAILED_INIT;
        response.error_message = curl->easy_strerror(CURLE_FAILED_INIT);
        return response;
    }
    CURL* easy = handle.get();
    char error_buffer[CURL_ERROR_SIZE] = {};
    auto headers = header_list(*curl, request);
    curl->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    // No signals are used for timeouts, since the call may run on any thread.
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, &response.text);
    // Progress calls are off by default; without this line the abandon check never runs.
    curl->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, check_abandon);
    curl->easy_setopt(easy, CURLOPT_XFERINFODATA, &request);
    if (post) {
        curl->easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl does not copy the body. It stays valid because perform holds the request by
        // reference until it returns.
        curl->easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode code = curl->easy_perform(easy);
    if (code != CURLE_OK) {
        response.error = static_cast<int>(code);
        response.error_message = error_buffer[0] ? error_buffer : curl->easy_strerror(code);
        // Whatever part of the body arrived before the failure is dropped.
        response.text.clear();
        return response;
    }
    long status = 0;
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

} // namespace

Response get(const Request& request) {
    return perform(request, false);
}

Response post(const Request& request) {
    return perform(request, true);
}

} // namespace platform::http
