/*
 * Holds the process-wide store under one mutex, so any thread may install or fetch it. Each caller
 * gets its own shared pointer, which keeps a replaced store alive.
 */
#include "platform/keychain/Keychain.h"

#include <mutex>

namespace platform::keychain {

namespace {
std::mutex g_mutex;
std::shared_ptr<Keychain> g_installed; // guarded by g_mutex
} // namespace

void install_keychain(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(g_mutex);
    g_installed = std::move(keychain);
}

std::shared_ptr<Keychain> installed_keychain() {
    std::lock_guard lock(g_mutex);
    return g_installed;
}

} // namespace platform::keychain
