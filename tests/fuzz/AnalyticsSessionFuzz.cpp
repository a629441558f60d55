// The analytics session index "session.json", loaded at start-up and then used: its active events
// marked pending and the pending jobs removed again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AnalyticsSupport.h"
#include "FuzzHome.h"
#include "vorlat/aggregator/serialized_session_data.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silence_analytics_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestr::vorlat::aggregator::serialized_session_data;
    const auto file = fuzzsupport::home().data() / "session.json";
    fuzzsupport::write_file(file, data, size);
    auto index = serialized_session_data::create_instance(file.string());
    if (auto batch = index->mark_events_pending(index, "fuzz")) {
        std::vector<std::pair<std::string, std::string>> jobs;
        for (const auto& [job, batches] : batch->pending.jobs) {
            for (const auto& group : batches.groups) {
                jobs.emplace_back(job, group.first);
            }
        }
        for (const auto& [job, group] : jobs) {
            index->remove_pending_events(job, group);
        }
    }
    return 0;
}
