#pragma once

#include <QString>
#include <QStringList>
#include <cstring>

#include "app/logging/xLog.h"
#include "app/update/DFUTypes.h"

// A level-2 line of the window under the function text of the handler it belongs to, whichever
// helper of the handler writes it.
#define TRACE_AS(function, ...)                                                                              \
    do {                                                                                                     \
        if (::dfu::GetLoggingEnabled()) {                                                                    \
            ::dfu::xTrace2a(::main_widget_records::kTag, ::main_widget_records::kInfo, (function),           \
                            __VA_ARGS__);                                                                    \
        }                                                                                                    \
    } while (0)

// What the window's source files share for their trace lines and for reading the update core's
// records.
namespace main_widget_records {

inline constexpr const char* kTag = "MainWidget";
inline constexpr unsigned kError = 0;
inline constexpr unsigned kInfo = 2;
inline constexpr unsigned kDebug = 3;

// What the wizard works on (`m_currentDeviceType`): receivers, or devices of the catalogue's types.
inline constexpr unsigned kTypeReceiver = 1;
inline constexpr unsigned kTypeKeyboard = 2;
inline constexpr unsigned kTypeMouse = 3;

// How long the wizard waits for a BLE device to come back in its bootloader.
inline constexpr int kBleBootloaderWaitMs = 30000;

// A handle as the "%p" of a trace line.
inline const void* handle(const DFU_DEVICE& device) {
    return device.get();
}

// A fixed-size text field of a record, which the update core need not have terminated.
template <std::size_t Size>
QString fieldText(const char (&field)[Size]) {
    return QString::fromLatin1(field, static_cast<int>(strnlen(field, Size)));
}

struct FirmwareVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
};

// A device's "major.minor.build" in hexadecimal; a field that does not read counts 0. False unless
// the text has exactly three fields.
inline bool readFirmwareVersion(const QString& text, FirmwareVersion& version) {
    const QStringList fields = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (fields.size() != 3) {
        return false;
    }
    version = {fields[0].toUInt(nullptr, 16), fields[1].toUInt(nullptr, 16), fields[2].toUInt(nullptr, 16)};
    return true;
}

} // namespace main_widget_records
