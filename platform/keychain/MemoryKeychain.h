#pragma once

#include <map>
#include <mutex>

#include "platform/keychain/Keychain.h"

namespace platform::keychain {

// Test back end: items in memory, with a count of each call and a failure that can be forced.
class MemoryKeychain : public Keychain {
public:
    Status copy_matching(const Query& query, thekogans::util::SecureString& data) override;
    Status add(const Query& query, const thekogans::util::SecureString& data) override;
    Status update(const Query& query, const thekogans::util::SecureString& data) override;

    enum class Calls { all, writes };

    // Every later call of the kind answers this status (kSuccess restores normal answers); with
    // Calls::writes, reads keep working, as with a store that refuses new items.
    void fail_with(Status status, Calls calls = Calls::all);

    int copy_calls() const;
    int add_calls() const;
    int update_calls() const;
    // The last query seen by any call.
    Query last_query() const;

private:
    // Counts one call and keeps its query (m_mutex held); the forced failure, if any.
    Status record(int& calls, const Query& query, bool write);

    mutable std::mutex m_mutex; // guards everything below
    std::map<std::string, thekogans::util::SecureString> m_items;
    Status m_failure = kSuccess;
    bool m_failWritesOnly = false;
    int m_copies = 0, m_adds = 0, m_updates = 0;
    Query m_lastQuery;
};

} // namespace platform::keychain
