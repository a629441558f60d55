#pragma once

#include <optional>
#include <vector>

#include "devio/Source/Types.h"

namespace devio {

// The receivers the library drives as receiver buses, keyed by (bus type, product id). Every list of
// receivers in the library reads this one table; a later use adds a column here rather than a list
// of its own.
class ReceiverTable {
public:
    struct Row {
        BusType bus_type;
        int pid;
        int slots; // pairing slots of the receiver
    };

    static const std::vector<Row>& rows();
    // The slot count of a listed receiver; none for any other device.
    static std::optional<int> slots(BusType bus_type, int pid);
};

} // namespace devio
