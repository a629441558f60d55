#include "app/SystemLocale.h"

#include <QLocale>

namespace {

std::optional<QStringList> g_uiLanguages; // GUI thread only

} // namespace

QStringList SystemLocale::uiLanguages() {
    return g_uiLanguages ? *g_uiLanguages : QLocale::system().uiLanguages();
}

void SystemLocale::setUiLanguages(std::optional<QStringList> languages) {
    g_uiLanguages = std::move(languages);
}
