/*
 * Keeps items in a map keyed by account alone, all under one mutex. Each call is counted and its
 * query kept before any forced failure is returned, so tests also see calls that failed.
 */
#include "platform/keychain/MemoryKeychain.h"

namespace platform::keychain {

using thekogans::util::SecureString;

Status MemoryKeychain::record(int& calls, const Query& query, bool write) {
    ++calls;
    m_lastQuery = query;
    // Writes always get the forced status, and reads get it unless only writes were set to fail.
    // With no failure forced, m_failure is kSuccess and every call goes on.
    return write || !m_failWritesOnly ? m_failure : kSuccess;
}

Status MemoryKeychain::copy_matching(const Query& query, SecureString& data) {
    std::lock_guard lock(m_mutex);
    if (Status failure = record(m_copies, query, false); failure != kSuccess) {
        return failure;
    }
    auto found = m_items.find(query.account);
    if (found == m_items.end()) {
        return kItemNotFound;
    }
    data = found->second;
    return kSuccess;
}

Status MemoryKeychain::add(const Query& query, const SecureString& data) {
    std::lock_guard lock(m_mutex);
    if (Status failure = record(m_adds, query, true); failure != kSuccess) {
        return failure;
    }
    // emplace leaves an existing item untouched, so a second add keeps the first data.
    return m_items.emplace(query.account, data).second ? kSuccess : kDuplicateItem;
}

Status MemoryKeychain::update(const Query& query, const SecureString& data) {
    std::lock_guard lock(m_mutex);
    if (Status failure = record(m_updates, query, true); failure != kSuccess) {
        return failure;
    }
    auto found = m_items.find(query.account);
    if (found == m_items.end()) {
        return kItemNotFound;
    }
    found->second = data;
    return kSuccess;
}

void MemoryKeychain::fail_with(Status status, Calls calls) {
    std::lock_guard lock(m_mutex);
    m_failure = status;
    // Any value other than writes makes reads fail too.
    m_failWritesOnly = calls == Calls::writes;
}

int MemoryKeychain::copy_calls() const {
    std::lock_guard lock(m_mutex);
    return m_copies;
}

int MemoryKeychain::add_calls() const {
    std::lock_guard lock(m_mutex);
    return m_adds;
}

int MemoryKeychain::update_calls() const {
    std::lock_guard lock(m_mutex);
    return m_updates;
}

Query MemoryKeychain::last_query() const {
    std::lock_guard lock(m_mutex);
    return m_lastQuery;
}

} // namespace platform::keychain
