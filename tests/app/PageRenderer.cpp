// Draws every wizard page of each look in each language into PNG files, for a person to look at,
// each from a fresh window as a user reaches it, and checks that each file has the window's size, text
// in its header and body areas, no disabled button but the ones the page disables, and the language
// of its folder: each window picks its catalogue from the user's languages, as the program does.
//   DFU_PAGES_DIR    the folder to write into (default: "pages" in the temporary home)
//   DFU_PAGES_LOOKS  the looks to draw, comma-separated (default: none,panora,ostral,ostrad)
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QSet>
#include <QTranslator>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/SystemLocale.h"
#include "tests/app/WizardFixture.h"

namespace {

using testsupport::WizardTest;

// English first: the other languages' pages are checked against its texts.
const QString kEnglish = QStringLiteral("en");
const QStringList kLanguages = {kEnglish, "de", "es", "fr", "it", "ja", "ko", "zh_CN"};
const QStringList kLooks = {"none", "panora", "ostral", "ostrad"};
constexpr AppState kFirstPage = AppStateWelcome;
constexpr AppState kLastPage = AppStateEnableMacPermissions;
// Qt's PNG quality 80 is zlib's level 1, its fastest that still compresses: the files come out a
// little larger and are written much faster than at the default level.
constexpr int kPngQuality = 80;

enum class Target { Keyboard, Mouse, Receiver };

// The pages that read the target's kind, drawn again for the mouse and the receiver.
// The pages that keep the header or body of the page before them, each after the page a user comes
// from. The start page is the first: its body stays empty.
const std::map<std::pair<AppState, Target>, AppState> kShownAfter = {
    {{AppStateFindUpdateableKeyboard, Target::Keyboard}, AppStateDetectingDevices},
    {{AppStateStartKeyboardUpdate, Target::Keyboard}, AppStateKeyboardUpdateReady},
    {{AppStateDeviceConnectionFailure, Target::Receiver}, AppStateReceiverUpdateReady},
    {{AppStateFindUpdateableReceiver, Target::Keyboard}, AppStateDetectingDevices},
    {{AppStateStartReceiverUpdate, Target::Keyboard}, AppStateReceiverUpdateReady},
    {{AppStateWaitingForBleBootload, Target::Keyboard}, AppStateKeyboardUpdateReady},
    {{AppStateWaitingForDevioReceiverBootload, Target::Keyboard}, AppStateReceiverUpdateReady},
    {{AppStateNoDevice, Target::Keyboard}, AppStateDetectingDevices},
    {{AppStateEnableMacPermissions, Target::Keyboard}, AppStateWelcome},
};
// The pages whose CONTINUE waits for the update events to enable it.
const std::set<AppState> kDisabledContinue = {AppStateUnplugReceivers, AppStatePlugReceiver};

const std::vector<std::pair<AppState, Target>> kVariants = {
    {AppStateKeyboardUpdateReady, Target::Mouse},
    {AppStateTurnDeviceOnOff, Target::Mouse},
    {AppStateTurnDeviceOnOffWithTimeout, Target::Mouse},
    {AppStateLowBattery, Target::Mouse},
    {AppStateUpdatingKeyboard, Target::Mouse},
    {AppStateDeviceConnectionFailure, Target::Mouse},
    {AppStateDeviceConnectionFailure, Target::Receiver},
    {AppStateSkipDeviceUpdateConfirmation, Target::Mouse},
    {AppStateCurrentDeviceUpdateSuccess, Target::Mouse},
    {AppStateCurrentDeviceUpdateSuccess, Target::Receiver},
};

QStringList fromEnvironment(const char* name, const QStringList& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? QString::fromLocal8Bit(value).split(',') : fallback;
}

testsupport::DeviceRecord record(const char* name) {
    testsupport::DeviceRecord record;
    record.deviceName = name;
    record.transport = DFU_TRANSPORT_RECEIVER;
    record.dfuControlTimeout = 30;
    return record;
}

// More than one colour in the area: something is written there.
bool hasText(const QImage& page, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom() && y < page.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < page.width(); ++x) {
            colours.insert(page.pixel(x, y));
            if (colours.size() > 1) {
                return true;
            }
        }
    }
    return false;
}

class PageRenderer : public WizardTest {
protected:
    PageRenderer() { hidraw.tree.add({}); } // the maker's receiver

    ~PageRenderer() override { SystemLocale::setUiLanguages(std::nullopt); }

    void drawLook(const QString& look, const QDir& folder) {
        m_englishTexts.clear();
        for (const QString& language : kLanguages) {
            SCOPED_TRACE(language.toStdString());
            // The user's language, as LANGUAGE=de gives it; each window installs its catalogue.
            SystemLocale::setUiLanguages(QStringList{QString(language).replace('_', '-')});
            m_language = language;
            ASSERT_TRUE(m_catalogue.load(QStringLiteral(":/translations/%1.qm").arg(language)));
            const QDir pages(folder.filePath(look + "/" + language));
            ASSERT_TRUE(pages.mkpath("."));
            for (int state = kFirstPage; state <= kLastPage; ++state) {
                drawPage(look, static_cast<AppState>(state), Target::Keyboard, pages);
                for (const auto& [variant, target] : kVariants) {
                    if (variant == state) {
                        drawPage(look, variant, target, pages);
                    }
                }
            }
        }
    }

    // The page's texts are those of its folder's language: each button's label is its catalogue's,
    // and no header or body is the English page's (no two catalogues share one).
    void checkLanguage(MainWidgetProbe& window, const QString& name) {
        for (const DfuPushButton* button : {window.leftButton(), window.rightButton()}) {
            if (button->isVisible()) {
                EXPECT_EQ(button->text().toStdString(),
                          m_catalogue.translate("MainWidget", button->getTranslateObjectName()).toStdString())
                    << button->getTranslateObjectName();
            }
        }
        const QStringList texts = {window.headerLabel()->text(), window.bodyLabel()->text()};
        if (m_language == kEnglish) {
            m_englishTexts[name] = texts;
            return;
        }
        const QStringList english = m_englishTexts.value(name);
        ASSERT_EQ(english.size(), texts.size()) << "drawn in English first";
        EXPECT_NE(texts[0].toStdString(), english[0].toStdString());
        EXPECT_TRUE(texts[1].isEmpty() || texts[1] != english[1]) << texts[1].toStdString();
    }

    // A fresh window of the look, shown, with the targets the pages name.
    std::unique_ptr<MainWidgetProbe> makeShownWindow(const QString& look) {
        ParsedCommandLineData commandLine;
        commandLine.host = look == "none" ? QString() : look;
        auto window = makeWindow(commandLine);
        addTargets(*window);
        window->show();
        QApplication::setActiveWindow(window.get());
        return window;
    }

    void addTargets(MainWidgetProbe& window) {
        window.addDevice(keyboard, 2);
        window.addDevice(mouse, 3);
        window.addReceiver(receiver);
        dfu->setDevice(keyboard, record("K860 Keyboard"));
        dfu->setDevice(mouse, record("M720 Mouse"));
        dfu->setDevice(receiver, record("Radio Receiver"));
    }

    void drawPage(const QString& look, AppState state, Target target, const QDir& pages) {
        // The permissions page comes only while the maker's receiver cannot be opened.
        hidraw.opener->fail_open(hidraw.tree.dev_node(0), state == AppStateEnableMacPermissions ? EACCES : 0);
        const auto shown = makeShownWindow(look);
        MainWidgetProbe& window = *shown;
        window.setCurrentDevice(target == Target::Keyboard ? keyboard
                                : target == Target::Mouse  ? mouse
                                                           : receiver);
        const auto before = kShownAfter.find({state, target});
        for (const AppState page : before == kShownAfter.end()
                                       ? std::vector<AppState>{state}
                                       : std::vector<AppState>{before->second, state}) {
            window.showPage(page);
            if (page == AppStateDetectingDevices) {
                QApplication::restoreOverrideCursor();
            }
        }
        QApplication::processEvents();
        const char* suffix = target == Target::Keyboard ? ""
                             : target == Target::Mouse  ? "-mouse"
                                                        : "-receiver";
        const QString name =
            QStringLiteral("%1-%2%3.png")
                .arg(static_cast<int>(state), 2, 10, QLatin1Char('0'))
                .arg(QString::fromStdString(MainWidget::getPageNameFromState(state)), suffix);
        const QString path = pages.filePath(name);
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(window.grab().save(path, "PNG", kPngQuality));
        checkLanguage(window, name);

        const QImage page(path);
        const qreal ratio = window.devicePixelRatioF();
        EXPECT_EQ(page.size(), window.size() * ratio);
        const auto area = [&window, ratio](QWidget* label) {
            const QRect shown(label->mapTo(&window, QPoint(0, 0)), label->size());
            return QRect(shown.topLeft() * ratio, shown.size() * ratio);
        };
        EXPECT_TRUE(hasText(page, area(window.headerLabel())));
        if (state != AppStateAppIsStarting) {
            EXPECT_TRUE(hasText(page, area(window.bodyLabel())));
        }
        for (const QPushButton* button : {static_cast<QPushButton*>(window.leftButton()),
                                          static_cast<QPushButton*>(window.rightButton())}) {
            EXPECT_TRUE(!button->isVisible() || button->isEnabled() ||
                        (button == window.rightButton() && kDisabledContinue.count(state) != 0))
                << button->text().toStdString();
        }
    }

    QString m_language;
    QTranslator m_catalogue;                   // the folder's language, never installed
    QMap<QString, QStringList> m_englishTexts; // the look's English header and body, by file name
    const DFU_DEVICE keyboard = testsupport::makeStandInDevice();
    const DFU_DEVICE mouse = testsupport::makeStandInDevice();
    const DFU_DEVICE receiver = testsupport::makeStandInDevice();
};

TEST_F(PageRenderer, DrawsEveryPageOfEachLookInEachLanguage) {
    const QDir folder(fromEnvironment("DFU_PAGES_DIR", {QDir::home().filePath("pages")}).first());
    for (const QString& look : fromEnvironment("DFU_PAGES_LOOKS", kLooks)) {
        SCOPED_TRACE(look.toStdString());
        ASSERT_TRUE(kLooks.contains(look));
        drawLook(look, folder);
    }
}

} // namespace
