/*
 * Picks one translation catalogue for the interface and installs it, trying candidates in order of
 * preference. The host-preferred language from the UI settings comes first, then each of the
 * system's UI languages in order, then the English catalogue. Every candidate is loaded into the
 * same m_translator. The first one that both loads and installs ends the search.
 */
#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include "app/MainWidget.h"
#include "app/MainWidgetRecords.h"
#include "app/SystemLocale.h"

using namespace main_widget_records;

namespace main_widget_language_detail {

const QString kTranslationsFolder = QStringLiteral(":/translations");
const QString kTranslationSuffix = QStringLiteral(".qm");
// Simplified Chinese, whatever region follows, has one catalogue: zh_CN.
const QString kSimplifiedChinese = QStringLiteral("zh-Hans");
const QString kSimplifiedChineseCatalogue = QStringLiteral("zh-CN");

bool loadCatalogue(QTranslator& translator, const QString& language) {
    // Qt searches the embedded translations folder for a ".qm" file named after one of the
    // locale's UI language forms. It returns false when none matches.
    return translator.load(QLocale(language), QString(), QString(), kTranslationsFolder, kTranslationSuffix);
}

} // namespace main_widget_language_detail

void MainWidget::setTranslatorLocale() {
    const QString hostLanguage = QString::fromStdString(m_uiSetting.getHostLanguage());
    if (!hostLanguage.isEmpty()) {
        const QByteArray name = hostLanguage.toUtf8();
        DFU_TRACE(kTag, kInfo, "Trying to load translation of host-preferred language: %s.\n", name.constData());
        if (main_widget_language_detail::loadCatalogue(m_translator, hostLanguage)) {
            DFU_TRACE(kTag, kInfo, "Installing translation of host-preferred language: %s.\n", name.constData());
            if (QCoreApplication::installTranslator(&m_translator)) {
                DFU_TRACE(kTag, kInfo, "Using translation of host-preferred language: %s.\n", name.constData());
                return;
            }
        }
    }

    const QStringList languages = SystemLocale::uiLanguages();
    for (const QString& language : languages) {
        DFU_TRACE(kTag, kInfo, "UI language: %s.\n", language.toUtf8().constData());
    }
    // The loop variable is taken by value so that the Simplified Chinese rewrite changes only this
    // copy, not the list.
    for (QString language : languages) {
        DFU_TRACE(kTag, kInfo, "Trying to load translation of language: %s.\n", language.toUtf8().constData());
        // For example, "zh-Hans-HK" contains "zh-Hans", so it is looked up as "zh-CN".
        if (language.contains(main_widget_language_detail::kSimplifiedChinese)) {
            DFU_TRACE(kTag, kDebug, "Patching language %s to %s.\n", language.toUtf8().constData(),
                      main_widget_language_detail::kSimplifiedChineseCatalogue.toUtf8().constData());
            language = main_widget_language_detail::kSimplifiedChineseCatalogue;
        }
        const QByteArray name = language.toUtf8();
        if (main_widget_language_detail::loadCatalogue(m_translator, language)) {
            DFU_TRACE(kTag, kInfo, "Installing translation of language: %s.\n", name.constData());
            if (QCoreApplication::installTranslator(&m_translator)) {
                DFU_TRACE(kTag, kInfo, "Using translation of language: %s.\n", name.constData());
                return;
            }
        }
    }

    // This is reached when no host or system language has a catalogue that loads and installs. If
    // English fails too, no translator is installed and tr() returns the source ids.
    DFU_TRACE(kTag, kInfo, "Resorting to English language.\n");
    if (m_translator.load(QString::fromLatin1(kEnglishCatalogue))) {
        QCoreApplication::installTranslator(&m_translator);
    }
}
