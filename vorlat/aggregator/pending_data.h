#pragma once

#include <memory>
#include <mutex>

#include "vorlat/aggregator/session_records.h"

namespace kestr::vorlat::aggregator {

// One batch handed out for sending: one or more jobs with their groups. The batch builder holds
// `lock` while it reads the batch's files; the index fills it before anyone else sees it.
class pending_data {
public:
    static std::shared_ptr<pending_data> create_instance() { return std::make_shared<pending_data>(); }

    bool empty() const { return pending.empty(); }

    std::mutex lock;
    internal_session_data::pending pending;
};

} // namespace kestr::vorlat::aggregator
