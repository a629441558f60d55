/*
 * Hands out the single MacOSUtil instance and a shortcut to its Bluetooth lock.
 */
#include "devio/Source/MacOS/MacOSUtil.h"

namespace devio {

MacOSUtil* MacOSUtil::instance() {
    static MacOSUtil m_inst;
    return &m_inst;
}

std::mutex& bluetooth_api_mutex() {
    return MacOSUtil::instance()->bluetooth_api_mutex();
}

} // namespace devio
