#include "kestr/concurrent/utils.h"

#include <pthread.h>
#include <string>

namespace kestr::concurrent::utils {

namespace {
constexpr std::size_t kMaxThreadName = 15;
}

void setThreadName(const char* name) {
    if (!name) {
        return;
    }
    std::string cut(name);
    cut.resize(std::min(cut.size(), kMaxThreadName));
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

} // namespace kestr::concurrent::utils
