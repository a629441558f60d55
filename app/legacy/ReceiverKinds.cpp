/*
 * Defines four receiver kinds on top of CReceiver. Each kind gives its receivers numbered display
 * names and calls Stop in its own destructor. Names come from one snprintf helper, with a separate
 * atomic counter per kind, so numbers only rise across the process and are never handed out twice.
 * The ML kind unpairs a device by writing the lock register with the device index. It takes a
 * device's notifications only when the enumerator's device at that index is a wireless device
 * already known to be HID++ 1.0. The Cindral kind opens or closes its own lock register depending
 * on whether a timeout is given.
 */
#include <atomic>
#include <cstdio>
#include <string>

#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/Receiver.h"
#include "app/legacy/WirelessDevice.h"

namespace legacy {

namespace receiver_kinds_detail {

constexpr std::uint8_t kRegLock = 0xB2;
constexpr std::uint8_t kRegCindralLock = 0x70;
constexpr ML_WIRELESSTYPE kMLType = 4;
constexpr ML_WIRELESSTYPE kGamingType = 9;

// Each class numbers the receivers it names, from 0.
std::string numbered(const char* format, std::atomic<int>& counter) {
    // The buffer holds ML_TEXT_FIELD bytes, and snprintf cuts a longer name short and terminates
    // it, so the result has at most ML_TEXT_FIELD - 1 characters.
    char name[ML_TEXT_FIELD];
    // The post-increment on the atomic is a single fetch-and-add, so receivers made at the same
    // moment on different threads still get different numbers; the first receiver of a kind is
    // [0], the next [1].
    std::snprintf(name, sizeof name, format, counter++);
    return name;
}

std::atomic<int> g_mlNames{0};
std::atomic<int> g_gamingNames{0};
std::atomic<int> g_velqaNames{0};
std::atomic<int> g_cindralNames{0};

} // namespace receiver_kinds_detail

CMLReceiver::CMLReceiver(devio::IOHIDDeviceRef device, ML_WIRELESSTYPE wirelessType)
    : CReceiver(std::move(device), wirelessType) {}

// Each kind stops its threads while its own overrides still stand.
CMLReceiver::~CMLReceiver() {
    Stop();
}

std::string CMLReceiver::MakeName() {
    // Only the ML wireless type gets a name; a CMLReceiver built with any other type returns an
    // empty string and uses no number from the counter.
    return WirelessType() == receiver_kinds_detail::kMLType
               ? receiver_kinds_detail::numbered("Ombrix receiver [%d]", receiver_kinds_detail::g_mlNames)
               : std::string();
}

ML_STATUS CMLReceiver::UnpairDeviceAtIndex(std::uint8_t index) {
    // The device index goes in the second of the three bytes; the first and third are fixed.
    const std::uint8_t unpair[3] = {0x03, index, 0x00};
    return SetRegister(receiver_kinds_detail::kRegLock, 3, unpair, nullptr);
}

// Only a HID++ 1.0 device's notifications carry these sub-ids; another device's byte 2 is a feature
// index.
bool CMLReceiver::TakesDeviceNotification(std::uint8_t index) {
    // The receiver's own index never names a paired device, so notifications at that index are not
    // treated as a device's.
    if (index == kReceiverIndex) {
        return false;
    }
    // The device is looked up through the enumerator by this receiver's handle and the index; if
    // no device is found, or it is not a CWirelessDevice, the cast yields null and the answer is
    // false.
    const DeviceHold device(Singleton<CEnumerator>::Instance().FindDevice(Handle(), index));
    const auto* wireless = dynamic_cast<const CWirelessDevice*>(device.get());
    // KnownProtocolVersion does not query the device, so a device whose protocol has not been
    // probed yet is not counted as HID++ 1.0 here.
    return wireless != nullptr && wireless->KnownProtocolVersion() == CWirelessDevice::kHidpp10;
}

CMLGamingReceiver::CMLGamingReceiver(devio::IOHIDDeviceRef device)
    : CMLReceiver(std::move(device), receiver_kinds_detail::kGamingType) {}

CMLGamingReceiver::~CMLGamingReceiver() {
    Stop();
}

std::string CMLGamingReceiver::MakeName() {
    return receiver_kinds_detail::numbered("Gaming Ombrix receiver [%d]",
                                           receiver_kinds_detail::g_gamingNames);
}

CVelqaReceiver::CVelqaReceiver(devio::IOHIDDeviceRef device, ML_WIRELESSTYPE wirelessType)
    : CReceiver(std::move(device), wirelessType) {}

CVelqaReceiver::~CVelqaReceiver() {
    Stop();
}

std::string CVelqaReceiver::MakeName() {
    // All three types share g_velqaNames, so their numbers form one sequence: a Narvel receiver
    // followed by a Velqa receiver gets [0] and then [1]. Any other type gets an empty name and
    // uses no number.
    switch (WirelessType()) {
    case 2:
        return receiver_kinds_detail::numbered("Narvel receiver [%d]", receiver_kinds_detail::g_velqaNames);
    case 3:
        return receiver_kinds_detail::numbered("Velqa receiver [%d]", receiver_kinds_detail::g_velqaNames);
    case 10:
        return receiver_kinds_detail::numbered("Velqa ROM receiver [%d]",
                                               receiver_kinds_detail::g_velqaNames);
    default:
        return {};
    }
}

// Every Cindral receiver is built with wireless type 0.
CCindralReceiver::CCindralReceiver(devio::IOHIDDeviceRef device) : CReceiver(std::move(device), 0) {}

CCindralReceiver::~CCindralReceiver() {
    Stop();
}

std::string CCindralReceiver::MakeName() {
    return receiver_kinds_detail::numbered("Cindral receiver [%d]", receiver_kinds_detail::g_cindralNames);
}

// The time is not sent: the register only opens or closes.
ML_STATUS CCindralReceiver::WriteLock(unsigned timeoutSeconds) {
    // A timeout of 0 sends the close payload and any other value sends the open payload; the two
    // payloads differ only in their first byte.
    const std::uint8_t close[3] = {0x01, 0x01, 0x00};
    const std::uint8_t open[3] = {0x02, 0x01, 0x00};
    return SetRegister(receiver_kinds_detail::kRegCindralLock, 3, timeoutSeconds == 0 ? close : open,
                       nullptr);
}

} // namespace legacy
