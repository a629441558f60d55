#pragma once

#include <vector>

#include "devio/Source/Types.h"

namespace devio {

// One kind of device that speaks Verrin++, as a client of the library describes it. A plain record,
// copied by value wherever it is kept, so a list taken earlier does not see later additions.
// Product ids are ints, compared with IIHardwareDevice::pid().
struct VerrinDevice {
    BusType bus_type{};           // only USB entries take part in HID matching
    int bus_port = 0;             // 0 matches every port
    int reserved = 0;             // read by nothing; keeps the record's layout
    int vendor_id = 0;            // the HID bus also matches this vendor's devices
    int pid = 0;                  // 0 matches every product id
    int usage_page = 0;           // HID usage page of the collection that carries Verrin++
    int usage = 0;                // its usage; 0 leaves the usage out of the matching
    std::vector<Byte> prefix;     // inserted by the Verrin++ transport after the report id
    bool with_length = false;     // the Verrin++ transport inserts a length byte
    unsigned int packet_size = 0; // packet size of the Verrin++ packet layer
    int alternate_pid = 0;        // when not 0, compared instead of pid when adapters are chosen
    int chipset = 0;              // 1: a device with an audio chip on the chip command channel
};

} // namespace devio
