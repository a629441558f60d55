#pragma once

#include <QStringList>
#include <optional>

// The system's interface languages, most preferred first: those of QLocale::system(), unless a
// test has set its own (any name, a script such as "zh-Hans-CN" included).
class SystemLocale {
public:
    static QStringList uiLanguages();
    // std::nullopt goes back to the system's.
    static void setUiLanguages(std::optional<QStringList> languages);
};
