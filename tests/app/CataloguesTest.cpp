/*
 * Checks the compiled translation catalogues against the English catalogue's XML source. The
 * English catalogue must carry each sampled text, and every language must translate each id while
 * keeping its placeholders, anchors and brand names. Placeholders are compared as sorted distinct
 * sets, so their order and repeats may change, while anchors keep their counts.
 */
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>
#include <QXmlStreamReader>
#include <algorithm>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace catalogues_test {

using Message = std::pair<QString, QString>; // id, English text

// The ids and English texts, from the English catalogue's source.
std::vector<Message> englishMessages() {
    QFile file(QStringLiteral(DFU_ENGLISH_CATALOGUE_SOURCE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    std::vector<Message> messages;
    QString id;
    while (!reader.atEnd()) {
        reader.readNext();
        // Each translation element is paired with the id of the source element read last before
        // it.
        if (reader.isStartElement() && reader.name() == QLatin1String("source")) {
            id = reader.readElementText();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("translation")) {
            messages.emplace_back(id, reader.readElementText());
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return messages;
}

QStringList found(const QString& text, const QString& pattern, bool distinct) {
    QStringList all;
    auto match = QRegularExpression(pattern).globalMatch(text);
    while (match.hasNext()) {
        all << match.next().captured(0);
    }
    // Sorting makes the comparison ignore order: "%2 of %1" and "%1 of %2" both give ["%1", "%2"].
    all.sort();
    if (distinct) {
        all.removeDuplicates();
    }
    return all;
}

TEST(Catalogues, EnglishHoldsEveryIdWithItsText) {
    const auto messages = englishMessages();
    // The count pins the catalogue's size, so an id added to or lost from the source fails here.
    EXPECT_EQ(messages.size(), 77u);
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/translations/en.qm")));
    const Message samples[] = {
        {"dfu-progress-label", "%1%"},
        {"loading-update-tool", "Loading Kestrane Quillmere"},
        {"no-other-devices-to-update-text",
         "Click \"CLOSE\" to exit the application or \"RESCAN\" if you want to rescan for Kestrane devices."},
        {"seconds-text", "SECONDS"},
    };
    for (const auto& [id, text] : samples) {
        EXPECT_EQ(english.translate("MainWidget", id.toUtf8().constData()), text) << id.toStdString();
    }
}

TEST(Catalogues, EveryLanguageTranslatesEachIdKeepingPlaceholdersAnchorsAndNames) {
    const auto messages = englishMessages();
    const char* const brandNames[] = {"Kestrane", "Quillmere", "Panora"};
    for (const char* language : {"de", "en", "es", "fr", "it", "ja", "ko", "zh_CN"}) {
        SCOPED_TRACE(language);
        QTranslator catalogue;
        ASSERT_TRUE(catalogue.load(QStringLiteral(":/translations/%1.qm").arg(QLatin1String(language))));
        for (const auto& [id, english] : messages) {
            SCOPED_TRACE(id.toStdString());
            // Ids are looked up in the MainWidget context. A missing entry comes back empty, and a
            // text equal to its id is caught as untranslated.
            const QString text = catalogue.translate("MainWidget", id.toUtf8().constData());
            EXPECT_FALSE(text.isEmpty());
            EXPECT_NE(text, id);
            EXPECT_EQ(found(text, QStringLiteral("%\\d"), true), found(english, QStringLiteral("%\\d"), true));
            // Links are compared with repeats kept, so each anchor must appear as often as it does
            // in English.
            EXPECT_EQ(found(text, QStringLiteral("href=#\\w+"), false),
                      found(english, QStringLiteral("href=#\\w+"), false));
            for (const char* name : brandNames) {
                // A brand name is required only where the English text has it.
                if (english.contains(QLatin1String(name))) {
                    EXPECT_TRUE(text.contains(QLatin1String(name))) << name;
                }
            }
        }
    }
}

} // namespace catalogues_test
