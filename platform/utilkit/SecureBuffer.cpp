/*
 * Clamps write-offset advances: with length 8 and offset 6, advancing by 5 moves the offset only
 * to 8.
 */
#include "platform/utilkit/SecureBuffer.h"

#include <algorithm>

namespace thekogans::util {

void SecureBuffer::AdvanceWriteOffset(std::size_t count) {
    m_writeOffset += std::min(count, GetDataAvailableForWriting());
}

} // namespace thekogans::util
