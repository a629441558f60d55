#pragma once

#include <memory>

#include "platform/adapters/Adapters.h"

namespace testsupport {

// Network-adapter changes made by the test: installed as the process's producer while it lives;
// fire() tells every subscriber that an adapter changed, on the test's thread.
class FakeAdapters : public thekogans::stream::Adapters {
public:
    static std::shared_ptr<FakeAdapters> install() {
        thekogans::stream::Adapters::Reset();
        auto adapters = std::make_shared<FakeAdapters>();
        thekogans::stream::Adapters::InstallIfNone(adapters);
        return adapters;
    }

    void fire() {
        thekogans::stream::AdapterAddresses adapter;
        adapter.name = "test0";
        adapter.index = 1;
        Notify(Change::changed, adapter, adapter);
    }
};

} // namespace testsupport
