/*
 * Names the calling thread through pthreads after cutting the name to the length limit.
 */
#include "kestr/concurrent/utils.h"

#include <pthread.h>
#include <string>

namespace kestr::concurrent::utils {

namespace utils_detail {
constexpr std::size_t kMaxThreadName = 15;
}

void setThreadName(const char* name) {
    if (!name) {
        return;
    }
    std::string cut(name);
    // Cut here because pthread_setname_np refuses an over-long name instead of truncating it.
    cut.resize(std::min(cut.size(), utils_detail::kMaxThreadName));
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

} // namespace kestr::concurrent::utils
