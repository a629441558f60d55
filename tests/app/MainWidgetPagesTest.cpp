/*
 * Checks what the main window shows for each application state: header and body text, main picture
 * and badge, button ids and texts, focus and the busy cursor. It also checks window sizing against
 * the screen, busy-guard nesting, device names kept out of markup, the permission texts chosen by
 * system version, and the brand word under a Japanese locale. PagesTest builds on WizardTest and
 * loads its own English catalogue to derive the expected texts. makeShownWindow builds and shows a
 * window for a host, and target() adds devices and may set a current device through the scripted
 * DFU API. leavePrevious plants marker texts and a marker picture, so a page that leaves them
 * alone can be detected. A test always calls target(), then leavePrevious(), then showPage(), then
 * reads the widgets.
 */
#include <QApplication>
#include <QScreen>
#include <QTextDocument>
#include <QTranslator>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "app/MacPermissions.h"
#include "app/ScreenArea.h"
#include "app/Stylesheet.h"
#include "devio/Source/MacOS/OperatingSystemVersion.h"
#include "support/Eventually.h"
#include "tests/app/WizardFixture.h"

namespace main_widget_pages_test {

using testsupport::WizardTest;

// Marker text for both labels. A row with a null header or body expects it to survive showPage.
constexpr const char* kBefore = "left by the previous page";
// Marker picture for the spinner. A row with a null main expects this path afterwards.
const QString kPreviousImage = QStringLiteral(":/Images/one_2x.png");

// The device setup target() builds. The kinds differ in the number passed to addDevice, the
// transport and bootloader flag in the scripted record, and whether a current device is set.
enum class Target {
    None,     // no current device, an empty map
    OneInMap, // no current device, one keyboard in the map
    TwoInMap, // no current device, two devices in the map
    Keyboard,
    Mouse,
    Receiver,
    BleKeyboard,
    BleMouse,
    Bootloader,  // a keyboard in its bootloader
    SkippedPass, // the same, during the pass through skipped devices
    Timeout8,    // a keyboard whose DFU-control time-out reads 8
    NoRecord,    // a current mouse whose record cannot be read
};

// Builds the scripted info record. transport, bootloader and dfuControlTimeout go in as given;
// e.g. Timeout8 passes 8, which then shows up in the time-out text.
testsupport::DeviceRecord record(const char* name, unsigned transport, bool bootloader, int timeout) {
    testsupport::DeviceRecord record;
    record.deviceName = name;
    record.transport = transport;
    record.bootloader = bootloader;
    record.dfuControlTimeout = timeout;
    return record;
}

// The window with English texts, before any page is built.
class PagesTest : public WizardTest {
protected:
    // Expected texts come from this catalogue, not the window's, so they do not depend on the
    // language the window chose.
    PagesTest() { english.load(QStringLiteral(":/translations/en.qm")); }

    // An id the catalogue lacks comes back as the id itself, the same way translate() would leave
    // it.
    QString text(const char* id) const {
        const QString translated = english.translate("MainWidget", id);
        return translated.isEmpty() ? QString::fromLatin1(id) : translated;
    }

    // For example, image("tick") is ":/Images/tick_2x.png", or ":/Images/tick_2x_white.png" when
    // white was set for the dark host.
    QString image(const char* stem) const {
        return QStringLiteral(":/Images/%1_2x%2.png")
            .arg(QLatin1String(stem), white ? QStringLiteral("_white") : QString());
    }

    // Sets white as a side effect, so image() must be called after the row's window is made. The
    // window is shown and made active so that isVisible and focusWidget give meaningful answers.
    std::unique_ptr<MainWidgetProbe> makeShownWindow(const char* host = "") {
        ParsedCommandLineData commandLine;
        commandLine.host = QString::fromLatin1(host);
        white = commandLine.host == kHostOstraDark;
        auto window = makeWindow(commandLine);
        window->show();
        QApplication::setActiveWindow(window.get());
        return window;
    }

    // None, OneInMap and TwoInMap return early and set no current device; every other kind breaks
    // out to setCurrentDevice. OneInMap still gives the scripted API a record for its device.
    void target(MainWidgetProbe& window, Target kind) {
        const auto device = testsupport::makeStandInDevice();
        switch (kind) {
        case Target::None:
            return;
        case Target::OneInMap:
            window.addDevice(device, 2);
            dfu->setDevice(device, record("Keys One", 3, false, 30));
            return;
        case Target::TwoInMap:
            window.addDevice(device, 2);
            window.addDevice(testsupport::makeStandInDevice(), 3);
            return;
        case Target::Keyboard:
            window.addDevice(device, 2);
            dfu->setDevice(device, record("Keys One", 3, false, 30));
            break;
        case Target::Mouse:
            window.addDevice(device, 3);
            dfu->setDevice(device, record("Point Two", 3, false, 30));
            break;
        case Target::Receiver:
            window.addReceiver(device);
            dfu->setDevice(device, record("Radio", 4, false, 30));
            break;
        case Target::BleKeyboard:
            window.addDevice(device, 2);
            dfu->setDevice(device, record("Keys One", 2, false, 30));
            break;
        case Target::BleMouse:
            window.addDevice(device, 3);
            dfu->setDevice(device, record("Point Two", 2, false, 30));
            break;
        case Target::Bootloader:
        case Target::SkippedPass:
            window.addDevice(device, 2);
            dfu->setDevice(device, record("Keys One", 3, true, 30));
            // Bootloader and SkippedPass share one setup; only SkippedPass turns the
            // skipped-devices pass on.
            window.setSkippedDevicesPass(kind == Target::SkippedPass);
            break;
        case Target::Timeout8:
            window.addDevice(device, 2);
            dfu->setDevice(device, record("Keys One", 3, false, 8));
            break;
        case Target::NoRecord:
            window.addDevice(device, 3);
            // Makes GetDeviceInfo fail, so no record can be read. The matching page row expects
            // "mouse" and a time-out of 30 in the body.
            dfu->setCode("GetDeviceInfo", DFU_STATUS_INVALID_DEVICE);
            break;
        }
        window.setCurrentDevice(device);
    }

    // What the previous page left, so that a page that keeps it can be told apart.
    void leavePrevious(MainWidgetProbe& window) {
        // Header, body and picture all get markers so each can be checked separately as kept or
        // replaced.
        window.headerLabel()->setText(kBefore);
        window.bodyLabel()->setText(kBefore);
        window.spinner()->load(kPreviousImage);
    }

    QTranslator english;
    bool white = false;
};

// header and body are catalogue ids. headerArg only chooses between default-mouse-name (when it is
// "mouse") and default-keyboard-name. bodyArg and bodySecond are filled in as plain text.
struct PageRow {
    AppState state;
    Target target;
    const char* host;
    const char* header;     // id; null: unchanged
    const char* headerArg;  // the text's %1
    const char* body;       // id; null: unchanged
    const char* bodyArg;    // the text's %1
    const char* bodySecond; // the text's %2
    const char* main;       // stem; null: unchanged
    const char* badge;      // stem; null: hidden
    const char* left;       // id; null: hidden
    const char* right;      // id; null: hidden
};

TEST_F(PagesTest, EachPageShowsItsTextsPicturesAndButtons) {
    // Names the texts take: the record's, or the catalogue's defaults.
    const char* keys = "Keys One";
    const char* point = "Point Two";
    // Without the English catalogue, text() would return bare ids and the rows would not be
    // checking real texts.
    ASSERT_EQ(text("close-button").toStdString(), "CLOSE");
    // A null header, body or main expects the marker left by leavePrevious. A null badge or button
    // expects it hidden. For example, AppStateFindUpdateableKeyboard and AppStateUnknown change
    // nothing and show no badge or button.
    const PageRow rows[] = {
        {AppStateWelcome, Target::None, "panora", "welcome-header-panora", nullptr, "welcome-text-panora",
         nullptr, nullptr, "panora", "settings", "start-button", "exit-button"},
        {AppStateWelcome, Target::None, "NONE", "welcome-header", nullptr, "welcome-text", nullptr, nullptr,
         "panora", "settings", "continue-button", "close-button"},
        {AppStateWelcome, Target::None, "ostrad", "welcome-header", nullptr, "welcome-text", nullptr, nullptr,
         "panora", "settings", "continue-button", "close-button"},
        {AppStateDetectingDevices, Target::None, "", "detecting-devices-header", nullptr,
         "detecting-devices-text", nullptr, nullptr, "searching", nullptr, nullptr, nullptr},
        {AppStateUnplugReceivers, Target::Receiver, "", "unplug-receivers-header", nullptr,
         "unplug-receivers-text", "Mac", nullptr, "receiver", "one", "cancel-button", "continue-button"},
        {AppStateDevicesUpToDate, Target::None, "ostrad", "devices-up-to-date-header", nullptr,
         "devices-up-to-date-text", nullptr, nullptr, "panora", "tick", "close-button", nullptr},
        {AppStateKeyboardUpdateReady, Target::Keyboard, "", "device-update-ready-header", "keyboard",
         "device-update-ready-text", keys, nullptr, "keyboard", nullptr, "update-button",
         "do-not-update-button"},
        {AppStateKeyboardUpdateReady, Target::Mouse, "", "device-update-ready-header", "mouse",
         "device-update-ready-text", point, nullptr, "mouse", nullptr, "update-button",
         "do-not-update-button"},
        {AppStateKeyboardUpdateReady, Target::OneInMap, "", "device-update-ready-header", "keyboard",
         "device-update-ready-text", keys, nullptr, "keyboard", nullptr, "update-button",
         "do-not-update-button"},
        {AppStateKeyboardUpdateReady, Target::Bootloader, "", "device-update-interrupted-header", nullptr,
         "device-update-interrupted-text", keys, nullptr, "keyboardUpdateInterrupted", nullptr,
         "update-button", "do-not-update-button"},
        {AppStateKeyboardUpdateReady, Target::SkippedPass, "", "device-update-skipped-header", nullptr,
         "device-update-skipped-text", keys, nullptr, "keyboard", "skipped", "update-button",
         "do-not-update-button"},
        {AppStateTurnDeviceOnOff, Target::Keyboard, "", "turn-device-off-and-on-header", nullptr,
         "turn-device-off-and-on-text", keys, nullptr, "turnOffAndOn", nullptr, "skip-device-button",
         nullptr},
        {AppStateTurnDeviceOnOff, Target::Mouse, "", "turn-mouse-off-and-on-header", nullptr,
         "turn-device-off-and-on-text", point, nullptr, "turnOffAndOn", nullptr, "skip-device-button",
         nullptr},
        {AppStateTurnDeviceOnOff, Target::TwoInMap, "", "turn-mouse-off-and-on-header", nullptr,
         "turn-device-off-and-on-text", "keyboard", nullptr, "turnOffAndOn", nullptr, "skip-device-button",
         nullptr},
        {AppStateTurnDeviceOnOffWithTimeout, Target::Timeout8, "", "turn-device-off-and-on-header", nullptr,
         "turn-device-off-and-on-with-timeout-text", keys, "8", "turnOffAndOn", nullptr, "skip-device-button",
         nullptr},
        {AppStateTurnDeviceOnOffWithTimeout, Target::NoRecord, "", "turn-mouse-off-and-on-header", nullptr,
         "turn-device-off-and-on-with-timeout-text", "mouse", "30", "turnOffAndOn", nullptr,
         "skip-device-button", nullptr},
        {AppStateLowBattery, Target::Keyboard, "", "low-battery-header", nullptr, "low-battery-text", keys,
         nullptr, "batteryLow", nullptr, "continue-button", nullptr},
        {AppStateLowBattery, Target::Mouse, "", "mouse-low-battery-header", nullptr, "low-battery-text",
         point, nullptr, "batteryLow", nullptr, "continue-button", nullptr},
        {AppStateUpdatingKeyboard, Target::Mouse, "", "updating-device-header", "mouse",
         "updating-device-text", point, nullptr, nullptr, nullptr, nullptr, nullptr},
        {AppStateDeviceConnectionFailure, Target::Keyboard, "", "device-connection-failure-header", nullptr,
         "wake-up-your-device-text", keys, nullptr, "keyboardCommunication", "wrong", "skip-device-button",
         "support-page-button"},
        {AppStateDeviceConnectionFailure, Target::BleKeyboard, "", "device-connection-failure-header",
         nullptr, "wake-up-your-ble-device-text", keys, nullptr, "keyboardCommunication", "wrong",
         "skip-device-button", "support-page-button"},
        {AppStateDeviceConnectionFailure, Target::Mouse, "", "device-connection-failure-header", nullptr,
         "wake-up-your-mouse-text", point, nullptr, "mouseCommunication", "wrong", "skip-device-button",
         "support-page-button"},
        {AppStateDeviceConnectionFailure, Target::BleMouse, "", "device-connection-failure-header", nullptr,
         "wake-up-your-ble-mouse-text", point, nullptr, "mouseCommunication", "wrong", "skip-device-button",
         "support-page-button"},
        {AppStateDeviceConnectionFailure, Target::Receiver, "", "device-connection-failure-header", nullptr,
         nullptr, nullptr, nullptr, nullptr, "wrong", "skip-device-button", "support-page-button"},
        {AppStateReceiverConnectionFailure, Target::Receiver, "", "device-connection-failure-header", nullptr,
         "receiver-connection-failure-text", nullptr, nullptr, "connect", "wrong", "skip-device-button",
         "support-page-button"},
        {AppStateDfuControlTimeout, Target::Keyboard, "", "device-off-on-timeout-header", nullptr,
         "device-off-on-timeout-text", keys, nullptr, "turnOffAndOn", "timeout", "retry-button",
         "skip-device-button"},
        {AppStateSkipDeviceUpdateConfirmation, Target::Keyboard, "", "device-update-skip-confirmation-header",
         nullptr, "device-update-skip-confirmation-text", keys, nullptr, "keyboard", "areYouSure",
         "update-button", "do-not-update-button"},
        {AppStateSkipDeviceUpdateConfirmation, Target::Mouse, "ostrad",
         "device-update-skip-confirmation-header", nullptr, "device-update-skip-confirmation-text", point,
         nullptr, "mouse", "areYouSure", "update-button", "do-not-update-button"},
        {AppStateReceiverUpdateReady, Target::Receiver, "", "receiver-update-ready-header", nullptr,
         "receiver-update-ready-text", nullptr, nullptr, "receiver", nullptr, "update-button",
         "do-not-update-button"},
        {AppStateUpdatingReceiver, Target::Receiver, "", "updating-receiver-header", nullptr,
         "updating-receiver-text", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {AppStateDeviceUpdateSucceeded, Target::None, "", "update-succeeded-header", nullptr,
         "update-succeeded-text", nullptr, nullptr, "panora", "tick", "close-button", nullptr},
        {AppStateCurrentDeviceUpdateSuccess, Target::Keyboard, "", "keyboard-update-succeeded-header",
         nullptr, "device-update-succeeded-text", nullptr, nullptr, "keyboard", nullptr, "next-button",
         nullptr},
        {AppStateCurrentDeviceUpdateSuccess, Target::Receiver, "", "mouse-update-succeeded-header", nullptr,
         "device-update-succeeded-text", nullptr, nullptr, "mouse", nullptr, "next-button", nullptr},
        {AppStateNoOtherDevicesToUpdate, Target::None, "", "no-other-devices-to-update-header", nullptr,
         "no-other-devices-to-update-text", nullptr, nullptr, "panora", "tick", "close-button",
         "rescan-button"},
        {AppStateNoDeviceFoundToUpdate, Target::None, "panora", "no-device-found-to-update-header", nullptr,
         "no-device-found-to-update-text", nullptr, nullptr, "panora", "tick", "close-button",
         "rescan-button"},
        {AppStateAppIsStarting, Target::None, "", "loading-update-tool", nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr},
        // This system counts as 10.15: the header is set, and with nothing missing the body stays.
        {AppStateEnableMacPermissions, Target::None, "", "mac-permissions-header", nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, "continue-button", "close-button"},
        {AppStateFindUpdateableKeyboard, Target::Keyboard, "", nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr},
        {AppStateUnknown, Target::None, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr},
    };
    for (const PageRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << ", target "
                                        << static_cast<int>(row.target) << ", host '" << row.host << "'");
        // dfu is shared by all rows, so the failure a NoRecord row installs has to be reset before
        // the next row runs.
        dfu->setCode("GetDeviceInfo", DFU_STATUS_OK);
        // A fresh window per row keeps one page's widgets from carrying state into the next.
        auto window = makeShownWindow(row.host);
        target(*window, row.target);
        leavePrevious(*window);
        window->showPage(row.state);

        // For example, the Mouse row of AppStateKeyboardUpdateReady expects
        // device-update-ready-header with %1 replaced by the default-mouse-name text.
        QString header = row.header != nullptr ? text(row.header) : QString::fromLatin1(kBefore);
        if (row.headerArg != nullptr) {
            header = header.arg(
                text(row.headerArg == std::string("mouse") ? "default-mouse-name" : "default-keyboard-name"));
        }
        EXPECT_EQ(window->headerLabel()->text(), header);

        QString body = row.body != nullptr ? text(row.body) : QString::fromLatin1(kBefore);
        // Both arguments are filled in one arg() call. For Timeout8 this gives the with-timeout
        // text with "Keys One" as %1 and "8" as %2.
        if (row.bodySecond != nullptr) {
            body = body.arg(QString::fromLatin1(row.bodyArg), QString::fromLatin1(row.bodySecond));
        } else if (row.bodyArg != nullptr) {
            body = body.arg(QString::fromLatin1(row.bodyArg));
        }
        EXPECT_EQ(window->bodyLabel()->text(), body);

        EXPECT_EQ(window->spinner()->path(), row.main != nullptr ? image(row.main) : kPreviousImage);
        // The badge's path is checked only when it is shown; a hidden badge may still hold an
        // earlier picture.
        EXPECT_EQ(window->badge()->isVisible(), row.badge != nullptr);
        if (row.badge != nullptr) {
            EXPECT_EQ(window->badge()->path(), image(row.badge));
        }

        const std::pair<DfuPushButton*, const char*> buttons[] = {{window->leftButton(), row.left},
                                                                  {window->rightButton(), row.right}};
        for (const auto& [button, id] : buttons) {
            EXPECT_EQ(button->isVisible(), id != nullptr);
            if (id != nullptr) {
                // The button carries its id as well as its text, and both must agree with the row.
                EXPECT_STREQ(button->getTranslateObjectName(), id);
                EXPECT_EQ(button->text(), text(id));
            }
        }
        // Only the two receiver plug pages disable the right button; every other page leaves it
        // enabled.
        const bool waitsForEvents = row.state == AppStateUnplugReceivers || row.state == AppStatePlugReceiver;
        EXPECT_EQ(window->rightButton()->isEnabled(), !waitsForEvents);

        const bool failure = row.state == AppStateDeviceConnectionFailure;
        EXPECT_EQ(window->extraButton()->isVisible(), failure);
        // On a failure page the extra button takes focus. Otherwise focus goes to the left button,
        // but only when that button is shown.
        if (failure || row.left != nullptr) {
            EXPECT_EQ(window->focusWidget(), failure ? window->extraButton() : window->leftButton());
        }
        // Detecting devices leaves a busy override cursor (see the cursor test). It is popped here
        // so later rows do not inherit it.
        if (row.state == AppStateDetectingDevices) {
            QApplication::restoreOverrideCursor();
        }
    }
}

// The updating page clears the picture first. Each passing page must then bring back keyboard, the
// last picture loaded, while keeping the updating page's texts and hiding buttons, badge and
// progress.
TEST_F(PagesTest, PassingPagesKeepTheTextsAndShowTheLastPictureAgain) {
    for (const AppState passing :
         {AppStateFindUpdateableKeyboard, AppStateStartKeyboardUpdate, AppStateFindUpdateableReceiver,
          AppStateStartReceiverUpdate, AppStateWaitingForBleBootload, AppStateWaitingForDevioReceiverBootload,
          AppStateNoDevice}) {
        SCOPED_TRACE(passing);
        auto window = makeShownWindow();
        target(*window, Target::Keyboard);
        window->showPage(AppStateKeyboardUpdateReady);
        window->showPage(AppStateUpdatingKeyboard);
        // Confirms the picture really was cleared, so the check at the end of the loop shows it
        // being restored.
        ASSERT_TRUE(window->spinner()->pixmap(Qt::ReturnByValue).isNull());
        const QString header = window->headerLabel()->text();
        const QString body = window->bodyLabel()->text();

        window->showPage(passing);
        EXPECT_EQ(window->headerLabel()->text(), header);
        EXPECT_EQ(window->bodyLabel()->text(), body);
        EXPECT_FALSE(window->leftButton()->isVisible());
        EXPECT_FALSE(window->rightButton()->isVisible());
        EXPECT_FALSE(window->badge()->isVisible());
        EXPECT_FALSE(window->progressLabel()->isVisible());
        EXPECT_FALSE(window->spinner()->isSpinning());
        EXPECT_EQ(window->spinner()->path(), image("keyboard"));
        EXPECT_FALSE(window->spinner()->pixmap(Qt::ReturnByValue).isNull());
    }
}

TEST_F(PagesTest, UpdatingPagesStartAtNoughtPercentWithoutPicture) {
    auto window = makeShownWindow();
    window->showPage(AppStateDevicesUpToDate);
    for (const AppState updating : {AppStateUpdatingKeyboard, AppStateUpdatingReceiver}) {
        SCOPED_TRACE(updating);
        // 57% is planted before each updating page to show that entering the page resets it to 0%.
        window->progressLabel()->setText("57%");
        window->showPage(updating);
        EXPECT_EQ(window->progressLabel()->text().toStdString(), "0%");
        EXPECT_TRUE(window->progressLabel()->isVisible());
        EXPECT_TRUE(window->spinner()->isSpinning());
        EXPECT_TRUE(window->spinner()->pixmap(Qt::ReturnByValue).isNull());
    }
}

// Entering the detection page twice and leaving it once must leave no override cursor, so a
// repeated entry cannot stack a second cursor.
TEST_F(PagesTest, TheDetectionPagesBusyCursorIsRestoredOncePerEntry) {
    auto window = makeShownWindow();
    window->SwitchToState(AppStateDetectingDevices);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    window->SwitchToState(AppStateDetectingDevices);
    window->SwitchToState(AppStateWelcome);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PagesTest, ADeviceNameNeverBecomesMarkup) {
    // Contains a link to #bt_privacy and a bare ampersand, either of which would be reinterpreted
    // if the name were pasted into rich text.
    const char* name = "<a href=#bt_privacy>x</a> & Co";
    auto window = makeShownWindow();
    const auto device = testsupport::makeStandInDevice();
    window->addDevice(device, 2);
    dfu->setDevice(device, record(name, 3, false, 30));
    window->setCurrentDevice(device);
    for (const AppState state : {AppStateTurnDeviceOnOff, AppStateLowBattery, AppStateDfuControlTimeout}) {
        SCOPED_TRACE(state);
        window->showPage(state);
        const QLabel* body = window->bodyLabel();
        QTextDocument shown;
        // A rich body is parsed as HTML, so the name must have been escaped for its literal text
        // to reappear; a plain body is taken as it is.
        if (body->textFormat() == Qt::RichText) {
            shown.setHtml(body->text());
        } else {
            EXPECT_EQ(body->textFormat(), Qt::PlainText);
            shown.setPlainText(body->text());
        }
        EXPECT_TRUE(shown.toPlainText().contains(QString::fromLatin1(name)))
            << shown.toPlainText().toStdString();
        // The parsed document must hold no link, so the name's anchor never became one.
        EXPECT_FALSE(shown.toHtml().contains(QStringLiteral("href=\"#bt_privacy\"")));
    }
    // These two pages still use rich text, which shows the check above is not passing just because
    // every body is plain.
    for (const AppState rich : {AppStateDetectingDevices, AppStateReceiverConnectionFailure}) {
        SCOPED_TRACE(rich);
        window->showPage(rich);
        EXPECT_EQ(window->bodyLabel()->textFormat(), Qt::RichText);
    }
    // AppStateDetectingDevices pushed a busy cursor, which is popped here.
    QApplication::restoreOverrideCursor();
}

TEST_F(PagesTest, ANameIsFilledInOnceAndReadNoFurtherThanItsField) {
    auto window = makeShownWindow();
    const auto device = testsupport::makeStandInDevice();
    window->addDevice(device, 2);
    window->setCurrentDevice(device);

    // The name's %2 must survive: the time-out page fills %1 and %2 in one pass, so text inside
    // the name is not scanned again.
    dfu->setDevice(device, record("Keys %2", 3, false, 8));
    window->showPage(AppStateTurnDeviceOnOffWithTimeout);
    EXPECT_TRUE(window->bodyLabel()->text().contains(QStringLiteral("Keys %2 device")))
        << window->bodyLabel()->text().toStdString();

    // A name that fills its whole field, with no terminator after it.
    testsupport::DeviceRecord full = record("", 3, false, 30);
    // The name fills the whole field with no terminator. The bytes after it are set to B, so
    // reading past the field would append Bs to the name.
    full.deviceName.assign(sizeof(DFU_DEVICEINFO::deviceName), 'A');
    full.reservedFill = 'B';
    dfu->setDevice(device, full);
    window->showPage(AppStateLowBattery);
    // Exactly the field's length of As is expected, with no B.
    const QString name(static_cast<int>(sizeof(DFU_DEVICEINFO::deviceName)), QLatin1Char('A'));
    EXPECT_EQ(window->bodyLabel()->text(), text("low-battery-text").arg(name));
}

TEST_F(PagesTest, PermissionPagesFollowTheSystemVersionAndItsAnswers) {
    struct Version {
        int major;
        int minor;
    };
    // Both tables are indexed [inputMissing][bluetoothMissing]. The null at [0][0] means nothing
    // is missing and the permission body stays as planted.
    const char* plugTexts[2][2] = {
        {"plug-receivers-text", "plug-receivers-bigsur-bluetooth-text"},
        {"plug-receivers-bigsur-input-text", "plug-receivers-bigsur-permissions-text"}};
    const char* permissionTexts[2][2] = {{nullptr, "mac-permissions-bluetooth-text"},
                                         {"mac-permissions-input-text", "mac-permissions-all-text"}};
    const QString style = Stylesheet().textLabelStylesheet();
    auto window = makeShownWindow();
    for (const Version version : {Version{10, 14}, Version{10, 15}, Version{11, 0}}) {
        // Reports whether the pretend version is at least the one asked for, comparing (major,
        // minor) pairs in order. For example, 10.15 against 11.0 gives false.
        devio::set_operating_system_version_query([version](int major, int minor, int) {
            return std::make_pair(version.major, version.minor) >= std::make_pair(major, minor);
        });
        // 10.14 is the only version here before 10.15; it gets the plain plug text and leaves the
        // permission page's labels unchanged.
        const bool catalina = version.major > 10 || version.minor >= 15;
        for (const int bluetooth : {0, 1, 2}) {
            for (const int input : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << version.major << "." << version.minor << " bluetooth "
                                                << bluetooth << " input " << input);
                MacPermissionSources::install({[bluetooth] { return bluetooth; }, [input] { return input; }});
                // Bluetooth counts as missing only when its source answers 2, input when its
                // source answers 1 or 2.
                const bool bluetoothMissing = bluetooth == 2;
                const bool inputMissing = input != 0;

                window->showPage(AppStatePlugReceiver);
                const QString plug =
                    text(catalina ? plugTexts[inputMissing][bluetoothMissing] : "plug-receivers-text");
                EXPECT_EQ(window->bodyLabel()->text(),
                          catalina ? QStringLiteral("<style>%1</style>%2").arg(style, plug) : plug);

                // The permission page may leave its labels alone, so fresh markers are planted
                // after the plug page has set the body.
                leavePrevious(*window);
                window->showPage(AppStateEnableMacPermissions);
                const char* permission = catalina ? permissionTexts[inputMissing][bluetoothMissing] : nullptr;
                EXPECT_EQ(window->headerLabel()->text(),
                          catalina ? text("mac-permissions-header") : QString::fromLatin1(kBefore));
                EXPECT_EQ(window->bodyLabel()->text(),
                          permission != nullptr
                              ? QStringLiteral("<style>%1</style>%2").arg(style, text(permission))
                              : QString::fromLatin1(kBefore));
                // Both buttons show on every version and for every pair of answers.
                EXPECT_TRUE(window->leftButton()->isVisible());
                EXPECT_TRUE(window->rightButton()->isVisible());
            }
        }
    }
    // Clears both overrides so later tests see the default version query and permission sources.
    devio::set_operating_system_version_query(nullptr);
    MacPermissionSources::install({});
}

// With no permission sources installed, the plug and permission texts here depend only on whether
// the maker's receiver node opens.
TEST_F(PagesTest, OnThisSystemThePermissionPagesAreStyledAndAskForInputOnlyWhileAMakerNodeIsRefused) {
    const QString style = Stylesheet().textLabelStylesheet();
    const auto wrapped = [&style](const QString& text) {
        return QStringLiteral("<style>%1</style>%2").arg(style, text);
    };
    // One node in the scripted device tree stands for the maker's receiver; it is dev_node(0)
    // below.
    hidraw.tree.add({}); // the maker's receiver
    auto window = makeShownWindow();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the node is refused" : "the node opens");
        // EACCES makes opening the node fail; 0 lets it open.
        hidraw.opener->fail_open(hidraw.tree.dev_node(0), refused ? EACCES : 0);
        window->showPage(AppStatePlugReceiver);
        EXPECT_EQ(window->bodyLabel()->text(),
                  wrapped(text(refused ? "plug-receivers-bigsur-input-text" : "plug-receivers-text")));
        leavePrevious(*window);
        window->showPage(AppStateEnableMacPermissions);
        EXPECT_EQ(window->headerLabel()->text(), text("mac-permissions-header"));
        EXPECT_EQ(window->bodyLabel()->text(),
                  refused ? wrapped(text("mac-permissions-input-text")) : QString::fromLatin1(kBefore));
    }
}

// The room a window finds on its screen, for a scope.
class ScreenRoom {
public:
    // Installs a source reporting a room of the given size at the origin for any widget, keeping
    // the previous source. The destructor puts the previous one back.
    explicit ScreenRoom(QSize room)
        : m_previous(ScreenArea::set([room](const QWidget&) { return QRect(QPoint(0, 0), room); })) {}
    ~ScreenRoom() { ScreenArea::set(m_previous); }
    // Copying is deleted so the previous source is restored exactly once.
    ScreenRoom(const ScreenRoom&) = delete;
    ScreenRoom& operator=(const ScreenRoom&) = delete;

private:
    ScreenArea::Source m_previous;
};

// On a screen with room for it (the windowless platform's own screen is smaller).
TEST_F(PagesTest, TheLayoutIsFixedWithTheBadgeAboveThePicture) {
    const ScreenRoom room(QSize(1920, 1050));
    auto window = makeShownWindow();
    // Equal minimum and maximum sizes fix the window at 1000x680.
    EXPECT_EQ(window->minimumSize(), QSize(1000, 680));
    EXPECT_EQ(window->maximumSize(), QSize(1000, 680));
    EXPECT_EQ(window->titleBar()->text().toStdString(), "KESTRANE QUILLMERE");
    EXPECT_EQ(window->titleBar()->size(), QSize(1000, 24));
    EXPECT_EQ(window->versionLabel()->parentWidget(), window.get());
    EXPECT_EQ(window->versionLabel()->text().toStdString(), "v 3.2.276959");
    const QRect version = window->versionLabel()->geometry();
    // right() + 1 is the label's exclusive edge, so this places it 12 pixels from the right edge
    // and 6 from the bottom.
    EXPECT_EQ(version.right() + 1 + 12, 1000);
    EXPECT_EQ(version.bottom() + 1 + 6, 680);

    window->showPage(AppStateDevicesUpToDate);
    EXPECT_EQ(window->badge()->geometry(), QRect(82, 0, 58, 58));
    EXPECT_EQ(window->spinner()->geometry().topLeft(), QPoint(0, 16));
    // (100, 30) lies inside both the badge and the picture. childAt returning the badge shows the
    // badge is stacked above the picture.
    EXPECT_EQ(window->contentWidget()->childAt(100, 30), window->badge());
    EXPECT_LE(window->headerLabel()->width(), 624);
    EXPECT_LE(window->bodyLabel()->width(), 624);

    // The longer time-out text must make the content area taller than the up-to-date page did.
    const int shortHeight = window->contentWidget()->height();
    target(*window, Target::Keyboard);
    window->showPage(AppStateTurnDeviceOnOffWithTimeout);
    EXPECT_GT(window->contentWidget()->height(), shortHeight);
}

// High-DPI scaling follows the screen's density: a 1920x1080 screen at 157 dpi has room for
// 1176x661 device-independent pixels. The side whose frame does not fit is cut until it does (the
// windowless platform frames a shown window with 2 pixels on each side) and the frame is placed
// in the room; the title bar and the version label follow the window's edges.
TEST_F(PagesTest, AWindowTooLargeForItsScreenIsCutToTheScreensAvailableArea) {
    struct Row {
        QSize room;
        QSize window;
    };
    // Each row pairs a room with the expected window size. 800x600 less 2 pixels of frame on each
    // side gives 796x596. 1176x661 cuts only the height, to 657. 1004x684 fits exactly, and an
    // empty room leaves 1000x680.
    const Row rows[] = {
        {QSize(1176, 661), QSize(1000, 657)},
        {QSize(900, 1000), QSize(896, 680)},
        {QSize(800, 600), QSize(796, 596)},
        {QSize(1004, 684), QSize(1000, 680)},
        {QSize(), QSize(1000, 680)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.room.width() << "x" << row.room.height());
        const ScreenRoom room(row.room);
        auto window = makeShownWindow();
        ASSERT_EQ(window->windowHandle()->frameMargins(), QMargins(2, 2, 2, 2));
        EXPECT_EQ(window->minimumSize(), row.window);
        EXPECT_EQ(window->maximumSize(), row.window);
        EXPECT_EQ(window->size(), row.window);
        // An empty room gives no rectangle to check against, so only the size is compared.
        if (!row.room.isEmpty()) {
            EXPECT_TRUE(QRect(QPoint(0, 0), row.room).contains(window->frameGeometry()))
                << window->frameGeometry().x() << "," << window->frameGeometry().y();
        }
        // The title bar takes the cut width, and the version label keeps its 12 and 6 pixel
        // margins from the cut edges.
        EXPECT_EQ(window->titleBar()->size(), QSize(row.window.width(), 24));
        const QRect version = window->versionLabel()->geometry();
        EXPECT_EQ(version.right() + 1 + 12, row.window.width());
        EXPECT_EQ(version.bottom() + 1 + 6, row.window.height());
    }
}

// The windowless platform's own screen, 800x600, framed as above: the whole frame is on it.
TEST_F(PagesTest, TheFramedWindowLiesOnItsScreen) {
    auto window = makeShownWindow();
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
    const QRect version = window->versionLabel()->geometry();
    // The version label stays 6 pixels above whatever height the window ended with on this screen.
    EXPECT_EQ(version.bottom() + 1 + 6, window->height());
}

TEST_F(PagesTest, NestedBusyGuardsUndoWhatEachDid) {
    auto window = makeShownWindow();
    bool handled = false;
    // Queued here so the test can see whether making a guard handles pending events.
    QMetaObject::invokeMethod(
        window.get(), [&handled] { handled = true; }, Qt::QueuedConnection);
    {
        // Making the outer guard runs the queued call.
        MainWidget::Busy outer(window.get());
        EXPECT_TRUE(handled);
        {
            MainWidget::Busy inner(window.get());
            // While the inner guard lives, the window is disabled.
            EXPECT_FALSE(window->isEnabled());
        }
        // Once the inner guard ends, the window is enabled again while the outer guard still holds
        // a wait cursor. Ending the outer guard leaves no override cursor.
        EXPECT_TRUE(window->isEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A system whose country is Japan: the locale is read from the environment when first asked.
class JapaneseSystem {
public:
    // Set when the object is built; the comment above says the locale is read when first asked.
    JapaneseSystem() { ::setenv("LC_ALL", "ja_JP.UTF-8", 1); }
};

// Base classes construct in declaration order, so JapaneseSystem, listed first, sets LC_ALL before
// PagesTest and its window exist.
class JapanesePagesTest : private JapaneseSystem, public PagesTest {};

// Under this locale the title bar and the starting page's header use the alternate brand word,
// while the up-to-date page's header keeps the usual one.
TEST_F(JapanesePagesTest, TheBrandWordChangesOnlyOnTheStartPageAndTheTitle) {
    auto window = makeShownWindow();
    EXPECT_EQ(window->titleBar()->text().toStdString(), "TAVRINDO QUILLMERE");
    window->showPage(AppStateAppIsStarting);
    const QString starting = window->headerLabel()->text();
    EXPECT_TRUE(starting.contains(QStringLiteral("Tavrindo"))) << starting.toStdString();
    EXPECT_FALSE(starting.contains(QStringLiteral("Kestrane")));
    window->showPage(AppStateDevicesUpToDate);
    EXPECT_TRUE(window->headerLabel()->text().contains(QStringLiteral("Kestrane")))
        << window->headerLabel()->text().toStdString();
}

} // namespace main_widget_pages_test
