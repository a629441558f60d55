/*
 * Returns the languages given to setUiLanguages while one is held, otherwise asks
 * QLocale::system() afresh on each call. An empty list that has been set is held and returned as
 * empty; it does not fall back to the system's languages.
 */
#include "app/SystemLocale.h"

#include <QLocale>

namespace system_locale_detail {

std::optional<QStringList> g_uiLanguages; // GUI thread only

} // namespace system_locale_detail

QStringList SystemLocale::uiLanguages() {
    return system_locale_detail::g_uiLanguages ? *system_locale_detail::g_uiLanguages
                                               : QLocale::system().uiLanguages();
}

void SystemLocale::setUiLanguages(std::optional<QStringList> languages) {
    system_locale_detail::g_uiLanguages = std::move(languages);
}
