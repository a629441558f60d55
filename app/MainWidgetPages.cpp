// The window's arrangement, its look, and the page of each wizard state.
#include "app/MainWidget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>
#include <optional>

#include "app/DfuPushButton.h"
#include "app/DraggableTitle.h"
#include "app/ImageSet.h"
#include "app/MacPermissions.h"
#include "app/MainWidgetRecords.h"
#include "app/PlatformHelpers.h"
#include "app/ScalableImage.h"
#include "app/ScreenArea.h"
#include "app/SpinnerImage.h"

using namespace main_widget_records;

namespace main_widget_pages_detail {

// This is the size the window asks for. fitToScreen may cut it to fit the screen's available area.
constexpr QSize kWindowSize(1000, 680);
constexpr int kTitleHeight = 24;
constexpr QPoint kBadgePosition(82, 0);
constexpr QRect kProgressGeometry(0, 54, 124, 50);
constexpr int kTextWidth = 624;
constexpr QSize kButtonMinimum(120, 50);
constexpr int kButtonSpacing = 8;
constexpr int kHeaderSpacing = 10;
constexpr int kButtonRowSpacing = 25;
constexpr int kImageTextSpacing = 35;
constexpr QMargins kContentMargins(0, 16, 0, 16);
constexpr const char* kContentStyle = "QWidget { background-color: transparent; }";
constexpr const char* kTitle = "KESTRANE QUILLMERE";
constexpr const char* kJapaneseTitle = "TAVRINDO QUILLMERE";

// The device info's transport is compared with this value to choose the BLE wording of the
// connection-failure text.
constexpr int kTransportBle = 2;
// This stays in the timeout text when the device info cannot be read.
constexpr int kDefaultDfuControlTimeout = 30;
constexpr const char* kMacName = "Mac";
// The style sheet fills %1 and the catalogue text fills %2.
constexpr const char* kStyleWrapper = "<style>%1</style>%2";

// Only the system locale's country is tested, not its language. This choice selects both the
// window title and the header wording at start-up.
bool isJapaneseSystem() {
    return QLocale::system().country() == QLocale::Japan;
}

// resetPage hid the button. Here it gets its translated text together with the catalogue id, and
// is shown again.
void showButton(DfuPushButton* button, const QString& text, const char* id) {
    button->setText(text, id);
    button->show();
}

// The body's format follows its catalogue text.
void setBody(QLabel* body, const QString& text) {
    // For example, "Press <b>Continue</b>" is shown as rich text with bold. In plain text the tags
    // would appear as written.
    body->setTextFormat(Qt::mightBeRichText(text) ? Qt::RichText : Qt::PlainText);
    body->setText(text);
}

// A device name comes from the device: in a rich text it is escaped so that it cannot add markup,
// in a plain one it is shown as it is. Both placeholders are filled in one pass, so that a name
// holding "%2" is not filled in again.
void setBodyNaming(QLabel* body, const QString& text, const QString& name,
                   const std::optional<QString>& second = std::nullopt) {
    const bool rich = Qt::mightBeRichText(text);
    const QString shownName = rich ? name.toHtmlEscaped() : name;
    body->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    // For example, the text "%1 waits %2" with the name "K%2" and the second value "30" becomes
    // "K%2 waits 30".
    body->setText(second ? text.arg(shownName, *second) : text.arg(shownName));
}

} // namespace main_widget_pages_detail

// The pages' view of the target, defaults included.
struct MainWidget::PageTarget {
    // This holds the name the device reports, or a translated default name when none can be read.
    QString deviceName;
    // This is always a translated default name and never the device's own name, so a header can
    // fill it in with arg() directly.
    QString kindName;
    int dfuControlTimeout = main_widget_pages_detail::kDefaultDfuControlTimeout;
    // The value stays 0 unless the device info was read.
    unsigned transport = 0;
    // When true, the update-ready page shows the interrupted wording and image.
    bool inBootloader = false;
};

// This scoped guard sets a wait cursor and disables the widget. It then repaints and handles
// pending events, so the disabled look appears before the guarded work blocks the event loop.
MainWidget::Busy::Busy(QWidget* widget) : m_widget(widget) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_widget->setEnabled(false);
    m_widget->repaint();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Qt keeps override cursors on a stack, so this restore pairs with the one set in the constructor.
MainWidget::Busy::~Busy() {
    m_widget->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

// The order of steps matters. The window is fitted first, so width() gives the fitted width for
// the title bar. Widgets are parented before the layout is built. The colour theme is applied
// after the version label exists, because it styles that label. The translator is installed last.
void MainWidget::InitUI() {
    // Linked from archives, the embedded files register only when named.
    Q_INIT_RESOURCE(page_images);
    Q_INIT_RESOURCE(app_resources);
    fitToScreen();
    const QString title = QString::fromLatin1(main_widget_pages_detail::isJapaneseSystem()
                                                  ? main_widget_pages_detail::kJapaneseTitle
                                                  : main_widget_pages_detail::kTitle);

    const auto style = m_uiSetting.getCurrentStylesheet();
    m_titleBar->setParent(this);
    m_titleBar->setStyleSheet(style->appTitleLabelStylesheet());
    m_titleBar->setText(title);
    m_titleBar->setAlignment(Qt::AlignHCenter);
    // The title bar spans the fitted window. refitToFrame resizes it again whenever the frame
    // changes.
    m_titleBar->setFixedSize(width(), main_widget_pages_detail::kTitleHeight);

    m_spinner->setFixedSize(kSpinnerSize);
    m_spinner->setParent(m_contentWidget);
    m_circleImage->setParent(m_contentWidget);
    // The badge and the progress label sit at fixed positions over the content widget, outside any
    // layout.
    m_circleImage->setGeometry(QRect(main_widget_pages_detail::kBadgePosition, kCircleImageSize));
    m_progressLabel->setParent(m_contentWidget);
    m_progressLabel->setGeometry(main_widget_pages_detail::kProgressGeometry);
    m_progressLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    for (QLabel* label : {m_bodyLabel, m_headerLabel}) {
        label->setFixedWidth(main_widget_pages_detail::kTextWidth);
        label->setWordWrap(true);
    }

    // This label is a child of the window itself, not of the content widget. refitToFrame
    // re-places it through placeVersionLabel.
    m_versionLabel = new QLabel(this);
    m_versionLabel->setWordWrap(true);
    m_versionLabel->setStyleSheet(style->versionLabelStylesheet());
    m_versionLabel->setText(QStringLiteral("v %1").arg(QString::fromStdString(GetAppVersion())));
    m_versionLabel->adjustSize();

    // The casts give the initializer list a single element type.
    for (QPushButton* button :
         {static_cast<QPushButton*>(m_leftButton), static_cast<QPushButton*>(m_rightButton)}) {
        button->setMinimumSize(main_widget_pages_detail::kButtonMinimum);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    // Unlike the left and right buttons, the extra button has no minimum size.
    m_extraButton->setMinimumSize(0, 0);
    m_extraButton->setFocusPolicy(Qt::StrongFocus);
    // The list needs an explicit type because labels and buttons are different widget types.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_headerLabel, m_bodyLabel, m_leftButton, m_rightButton}) {
        widget->setParent(m_contentWidget);
    }

    buildContentLayout();
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->setSpacing(0);
    windowLayout->addWidget(m_titleBar, 0, Qt::AlignHCenter);
    // The title bar sits on top and the content widget is centred below it. There are no margins
    // or spacing.
    windowLayout->addWidget(m_contentWidget, 0, Qt::AlignCenter);

    setDefaultColorTheme();
    // The badge is raised above its siblings so that the spinner and layout widgets do not cover
    // it.
    m_circleImage->raise();

    // This translator is loaded but never installed. It stays separate from m_translator, which
    // setTranslatorLocale installs.
    if (m_englishTranslator.load(QString::fromLatin1(kEnglishCatalogue))) {
        DFU_TRACE(kTag, kInfo, "English translator for analytics is loaded.\n");
    }
    setTranslatorLocale();
}

void MainWidget::fitToScreen() {
    const QRect area = ScreenArea::available(*this);
    const QWindow* window = windowHandle();
    // Before the native window exists there is no handle, so the frame is taken as zero.
    // m_fittedFrame records the frame used, so refitToFrame can tell when real margins differ.
    m_fittedFrame = window != nullptr ? window->frameMargins() : QMargins();
    const ScreenArea::Placement placement =
        ScreenArea::place(main_widget_pages_detail::kWindowSize, area, m_fittedFrame, devicePixelRatioF());
    setFixedSize(placement.size);
    // When place gives no frame position, the window stays where it is.
    if (placement.framePosition) {
        move(*placement.framePosition);
    }
    // The trace is written only when the placement cut the window below its requested size.
    if (size() != main_widget_pages_detail::kWindowSize) {
        DFU_TRACE(kTag, kInfo,
                  "The window is cut to %dx%d to fit the screen's available area of %dx%d with a frame of "
                  "%d, %d, %d and %d pixels.\n",
                  width(), height(), area.width(), area.height(), m_fittedFrame.left(), m_fittedFrame.top(),
                  m_fittedFrame.right(), m_fittedFrame.bottom());
    }
}

void MainWidget::refitToFrame() {
    const QWindow* window = windowHandle();
    // The method returns early when there is no native window yet or the margins equal those
    // already used, so repeated calls do nothing.
    if (window == nullptr || window->frameMargins() == m_fittedFrame) {
        return;
    }
    fitToScreen();
    m_titleBar->setFixedSize(width(), main_widget_pages_detail::kTitleHeight);
    placeVersionLabel();
}

// The layout is a row with the image column on the left, a gap, then the text column. The text
// column holds the header, body and button row. Layouts made without a parent are owned by the
// layout they are added to. The outer row is owned by m_contentWidget through setLayout.
void MainWidget::buildContentLayout() {
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setAlignment(Qt::AlignLeft);
    buttonRow->addWidget(m_leftButton);
    buttonRow->addSpacing(main_widget_pages_detail::kButtonSpacing);
    buttonRow->addWidget(m_rightButton);
    buttonRow->addWidget(m_extraButton);

    auto* imageColumn = new QVBoxLayout;
    imageColumn->setContentsMargins(0, 0, 0, 0);
    imageColumn->setAlignment(Qt::AlignTop);
    imageColumn->addWidget(m_spinner);

    auto* textColumn = new QVBoxLayout;
    textColumn->setAlignment(Qt::AlignTop);
    textColumn->addWidget(m_headerLabel);
    textColumn->addSpacing(main_widget_pages_detail::kHeaderSpacing);
    textColumn->addWidget(m_bodyLabel);
    textColumn->addSpacing(main_widget_pages_detail::kButtonRowSpacing);
    textColumn->addLayout(buttonRow);

    auto* contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(main_widget_pages_detail::kContentMargins);
    contentRow->setAlignment(Qt::AlignTop);
    contentRow->addLayout(imageColumn);
    contentRow->addSpacing(main_widget_pages_detail::kImageTextSpacing);
    contentRow->addLayout(textColumn);

    // Children of the content widget that set no background of their own are drawn transparent.
    m_contentWidget->setStyleSheet(QString::fromLatin1(main_widget_pages_detail::kContentStyle));
    m_contentWidget->setLayout(contentRow);
    m_contentWidget->show();
}

void MainWidget::setDefaultColorTheme() {
    setToolbarButtons(this);
    // The host name is given to the settings before the colour and the style sheet are read from
    // them.
    m_uiSetting.setHostName(m_commandLine.host.toStdString(), true);
    const QString colour = QString::fromStdString(m_uiSetting.getBackgroundColor());
    // For example, a colour of "#123456" gives "QFrame { background-color: #123456; }".
    setStyleSheet(QStringLiteral("QFrame { background-color: %1; }").arg(colour));
    // The badge's text is drawn in the window's background colour.
    m_circleImage->setStyleSheet(
        QStringLiteral("QLabel { margin: 0; background-color: transparent; color: %1; }").arg(colour));
    const auto style = m_uiSetting.getCurrentStylesheet();
    m_titleBar->setStyleSheet(style->appTitleLabelStylesheet());
    m_progressLabel->setStyleSheet(style->dfuProgressLabelStylesheet());
    m_headerLabel->setStyleSheet(style->headerStylesheet());
    m_bodyLabel->setStyleSheet(style->textLabelStylesheet());
    m_leftButton->setStyleSheet(style->buttonDefaultStyleSheet(colour.toStdString()));
    m_rightButton->setStyleSheet(style->buttonDefaultStyleSheet(colour.toStdString()));
    // The extra button gets the hidden style sheet, while the left and right buttons get the
    // default one.
    m_extraButton->setStyleSheet(style->buttonHiddenStyleSheet());
    m_versionLabel->setStyleSheet(style->versionLabelStylesheet());
}

// The device map is checked before the receiver map. A device in neither map sets the type to 0.
void MainWidget::updateDeviceType(DFU_DEVICE device) {
    if (m_deviceMap.contains(device)) {
        m_currentDeviceType = m_deviceMap.value(device).deviceType;
    } else if (m_receiverMap.contains(device)) {
        m_currentDeviceType = kTypeReceiver;
    } else {
        m_currentDeviceType = 0;
    }
}

// Any type other than keyboard, including receivers and 0, gets the mouse image. The interrupted
// image is used only outside the skipped-devices pass.
QString MainWidget::updateReadyImage(bool interrupted) const {
    const bool keyboard = m_currentDeviceType == kTypeKeyboard;
    if (interrupted && !m_skippedDevicesPass) {
        return m_imageSet->getImageName(keyboard ? ImageKeyboardUpdateInterrupted
                                                 : ImageMouseUpdateInterrupted);
    }
    return m_imageSet->getImageName(keyboard ? ImageKeyboard : ImageMouse);
}

// readPageTarget must run before buildPage, because it may change m_currentDeviceType, which
// buildPage reads.
void MainWidget::updateUIForState(AppState state) {
    resetPage(state);
    const PageTarget target = readPageTarget();
    buildPage(state, target);
    finishPage(state);
}

void MainWidget::resetPage(AppState state) {
    // The height is set to 0 here and fixed to the new text's size hint in finishPage, so a short
    // text does not keep the previous page's height.
    m_bodyLabel->setFixedSize(main_widget_pages_detail::kTextWidth, 0);
    m_leftButton->hide();
    m_rightButton->hide();
    // In these states the spinner widget shows no image content. Some of them turn the spinner
    // itself back on.
    const bool noContent = state == AppStatePlugReceiver || state == AppStateUpdatingKeyboard ||
                           state == AppStateUpdatingReceiver || state == AppStateAppIsStarting;
    m_spinner->showContent(!noContent);
    m_circleImage->hide();
    m_progressLabel->hide();
    // The spinner starts hidden on every page. Only pages that call showSpinner(true) or
    // showProgressStart show it.
    m_spinner->showSpinner(false);
}

MainWidget::PageTarget MainWidget::readPageTarget() {
    PageTarget target;
    target.deviceName = tr("default-keyboard-name");
    target.kindName = target.deviceName;
    DFU_DEVICE device = m_currentDevice;
    // With no current device and exactly one known device, that device is used. With zero, or two
    // or more, devices the page uses default names.
    if (!device && m_deviceMap.size() == 1) {
        device = m_deviceMap.firstKey();
    }
    // Without a device, only deviceName becomes the mouse default for a mouse type. kindName keeps
    // the keyboard default.
    if (!device) {
        if (m_currentDeviceType == kTypeMouse) {
            target.deviceName = tr("default-mouse-name");
        }
        return target;
    }
    // This overwrites m_currentDeviceType with the type of the chosen device.
    updateDeviceType(device);
    if (m_currentDeviceType == kTypeMouse) {
        target.kindName = tr("default-mouse-name");
    }
    DFU_DEVICEINFO info{};
    // When the info cannot be read, transport, bootloader and timeout keep their defaults. Only
    // the name falls back to the mouse default for a mouse.
    if (m_dfu->GetDeviceInfo(device, &info) == DFU_STATUS_OK) {
        // The record's name field need not be terminated.
        target.deviceName = QString::fromUtf8(
            info.deviceName, static_cast<int>(qstrnlen(info.deviceName, sizeof info.deviceName)));
        target.transport = info.transport;
        target.inBootloader = info.isBootloader;
        target.dfuControlTimeout = info.dfuControlTimeout;
    } else if (m_currentDeviceType == kTypeMouse) {
        target.deviceName = tr("default-mouse-name");
    }
    return target;
}

// The main image is loaded into the spinner widget, which also draws the spinner.
void MainWidget::showMainImage(ImageCollection image) {
    m_spinner->load(m_imageSet->getImageName(image));
}

void MainWidget::showBadge(ImageCollection image) {
    m_circleImage->load(m_imageSet->getImageName(image));
    m_circleImage->show();
}

// A null id leaves that button hidden, as resetPage left it.
void MainWidget::showButtons(const char* left, const char* right) {
    if (left != nullptr) {
        main_widget_pages_detail::showButton(m_leftButton, tr(left), left);
    }
    if (right != nullptr) {
        main_widget_pages_detail::showButton(m_rightButton, tr(right), right);
    }
}

void MainWidget::showProgressStart() {
    m_spinner->showSpinner(true);
    // The catalogue text must hold a %1, which starts at 0.
    m_progressLabel->setText(tr("dfu-progress-label").arg(0));
    m_progressLabel->show();
}

// The keyboard wording and images apply only to the keyboard type. Every other type, including
// receivers, gets the mouse ones.
void MainWidget::buildPage(AppState state, const PageTarget& target) {
    const bool keyboard = m_currentDeviceType == kTypeKeyboard;
    switch (state) {
    case AppStateWelcome:
        buildWelcomePage();
        break;
    case AppStateDetectingDevices:
        m_headerLabel->setText(tr("detecting-devices-header"));
        main_widget_pages_detail::setBody(m_bodyLabel, tr("detecting-devices-text"));
        showMainImage(ImageSearching);
        m_spinner->showSpinner(true);
        // A busy override cursor is pushed here. It stays until a matching restore pops it.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        break;
    case AppStateUnplugReceivers:
        m_headerLabel->setText(tr("unplug-receivers-header"));
        main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("unplug-receivers-text"),
                                                QString::fromLatin1(main_widget_pages_detail::kMacName));
        showMainImage(ImageReceiver);
        showBadge(ImageOne);
        showButtons("cancel-button", "continue-button");
        // Continue is shown but disabled. Neither resetPage nor showButtons enables it again.
        m_rightButton->setEnabled(false);
        break;
    case AppStatePlugReceiver:
        m_headerLabel->setText(tr("plug-receivers-header"));
        buildPlugReceiverBody();
        m_spinner->showSpinner(true);
        showButtons("cancel-button", "continue-button");
        m_rightButton->setEnabled(false);
        // The analytics data is sent each time this page is built.
        SendEnumerationDataToAnalytics();
        break;
    case AppStateDevicesUpToDate:
        buildEndPage("devices-up-to-date-header", "devices-up-to-date-text", nullptr);
        break;
    case AppStateKeyboardUpdateReady:
        buildUpdateReadyPage(target);
        break;
    case AppStateTurnDeviceOnOff:
    case AppStateTurnDeviceOnOffWithTimeout:
        m_headerLabel->setText(
            tr(keyboard ? "turn-device-off-and-on-header" : "turn-mouse-off-and-on-header"));
        if (state == AppStateTurnDeviceOnOff) {
            main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("turn-device-off-and-on-text"),
                                                    target.deviceName);
        } else {
            // The timeout number fills the text's second placeholder in the same pass as the name.
            main_widget_pages_detail::setBodyNaming(
                m_bodyLabel, tr("turn-device-off-and-on-with-timeout-text"), target.deviceName,
                QString::number(target.dfuControlTimeout));
        }
        showMainImage(ImageTurnOffAndOn);
        showButtons("skip-device-button", nullptr);
        break;
    case AppStateLowBattery:
        m_headerLabel->setText(tr(keyboard ? "low-battery-header" : "mouse-low-battery-header"));
        main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("low-battery-text"), target.deviceName);
        showMainImage(ImageBatteryLow);
        showButtons("continue-button", nullptr);
        break;
    case AppStateUpdatingKeyboard:
        // The header fills its placeholder from the catalogue name, while the body fills its
        // placeholder with the device's name.
        m_headerLabel->setText(tr("updating-device-header").arg(target.kindName));
        main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("updating-device-text"), target.deviceName);
        showProgressStart();
        break;
    case AppStateDeviceConnectionFailure:
        buildConnectionFailurePage(target);
        break;
    case AppStateReceiverConnectionFailure:
        m_headerLabel->setText(tr("device-connection-failure-header"));
        main_widget_pages_detail::setBody(m_bodyLabel, tr("receiver-connection-failure-text"));
        showMainImage(ImageConnect);
        showBadge(ImageWrong);
        showButtons("skip-device-button", "support-page-button");
        break;
    case AppStateDfuControlTimeout:
        m_headerLabel->setText(tr("device-off-on-timeout-header"));
        main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("device-off-on-timeout-text"),
                                                target.deviceName);
        showMainImage(ImageTurnOffAndOn);
        showBadge(ImageTimeout);
        showButtons("retry-button", "skip-device-button");
        break;
    case AppStateSkipDeviceUpdateConfirmation:
        m_headerLabel->setText(tr("device-update-skip-confirmation-header"));
        main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("device-update-skip-confirmation-text"),
                                                target.deviceName);
        showMainImage(keyboard ? ImageKeyboard : ImageMouse);
        showBadge(ImageAreYouSure);
        showButtons("update-button", "do-not-update-button");
        break;
    case AppStateReceiverUpdateReady:
        m_headerLabel->setText(tr("receiver-update-ready-header"));
        main_widget_pages_detail::setBody(m_bodyLabel, tr("receiver-update-ready-text"));
        showMainImage(ImageReceiver);
        showButtons("update-button", "do-not-update-button");
        break;
    case AppStateUpdatingReceiver:
        m_headerLabel->setText(tr("updating-receiver-header"));
        main_widget_pages_detail::setBody(m_bodyLabel, tr("updating-receiver-text"));
        showProgressStart();
        break;
    case AppStateDeviceUpdateSucceeded:
        buildEndPage("update-succeeded-header", "update-succeeded-text", nullptr);
        break;
    case AppStateCurrentDeviceUpdateSuccess:
        m_headerLabel->setText(
            tr(keyboard ? "keyboard-update-succeeded-header" : "mouse-update-succeeded-header"));
        main_widget_pages_detail::setBody(m_bodyLabel, tr("device-update-succeeded-text"));
        showMainImage(keyboard ? ImageKeyboard : ImageMouse);
        showButtons("next-button", nullptr);
        break;
    case AppStateNoOtherDevicesToUpdate:
        buildEndPage("no-other-devices-to-update-header", "no-other-devices-to-update-text", "rescan-button");
        break;
    case AppStateNoDeviceFoundToUpdate:
        buildEndPage("no-device-found-to-update-header", "no-device-found-to-update-text", "rescan-button");
        break;
    case AppStateAppIsStarting: {
        QString header = tr("loading-update-tool");
        if (main_widget_pages_detail::isJapaneseSystem()) {
            // On Japanese systems, only the exactly capitalised word is swapped, matching the
            // title chosen in InitUI.
            header.replace(QStringLiteral("Kestrane"), QStringLiteral("Tavrindo"), Qt::CaseSensitive);
        }
        m_headerLabel->setText(header);
        m_spinner->showSpinner(true);
        break;
    }
    case AppStateEnableMacPermissions:
        buildMacPermissionsPage();
        break;
    default:
        // The pages that pass on at once keep what the previous page showed.
        break;
    }
}

void MainWidget::buildWelcomePage() {
    // Hosted by Panora, the page uses its own header, text and button pair.
    const bool panora = m_commandLine.host == kHostPanora;
    m_headerLabel->setText(tr(panora ? "welcome-header-panora" : "welcome-header"));
    main_widget_pages_detail::setBody(m_bodyLabel, tr(panora ? "welcome-text-panora" : "welcome-text"));
    showMainImage(ImagePanora);
    showBadge(ImageSettings);
    if (panora) {
        showButtons("start-button", "exit-button");
    } else {
        showButtons("continue-button", "close-button");
    }
}

// A null right id leaves only the Close button visible.
void MainWidget::buildEndPage(const char* header, const char* body, const char* right) {
    m_headerLabel->setText(tr(header));
    main_widget_pages_detail::setBody(m_bodyLabel, tr(body));
    showMainImage(ImagePanora);
    showBadge(ImageTick);
    showButtons("close-button", right);
}

// The skipped pass takes priority over the bootloader case. In that pass the image is also the
// plain one, even for a device in its bootloader.
void MainWidget::buildUpdateReadyPage(const PageTarget& target) {
    if (m_skippedDevicesPass) {
        m_headerLabel->setText(tr("device-update-skipped-header"));
        main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("device-update-skipped-text"),
                                                target.deviceName);
        showBadge(ImageSkipped);
    } else if (target.inBootloader) {
        m_headerLabel->setText(tr("device-update-interrupted-header"));
        main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("device-update-interrupted-text"),
                                                target.deviceName);
    } else {
        m_headerLabel->setText(tr("device-update-ready-header").arg(target.kindName));
        main_widget_pages_detail::setBodyNaming(m_bodyLabel, tr("device-update-ready-text"),
                                                target.deviceName);
    }
    m_spinner->load(updateReadyImage(target.inBootloader));
    showButtons("update-button", "do-not-update-button");
}

void MainWidget::buildConnectionFailurePage(const PageTarget& target) {
    m_headerLabel->setText(tr("device-connection-failure-header"));
    // Any transport value other than kTransportBle gets the ordinary wording.
    const bool ble = target.transport == main_widget_pages_detail::kTransportBle;
    // For a type that is neither keyboard nor mouse, the image and body text stay as the previous
    // page set them.
    if (m_currentDeviceType == kTypeKeyboard) {
        showMainImage(ImageKeyboardCommunication);
        main_widget_pages_detail::setBodyNaming(
            m_bodyLabel, tr(ble ? "wake-up-your-ble-device-text" : "wake-up-your-device-text"),
            target.deviceName);
    } else if (m_currentDeviceType == kTypeMouse) {
        showMainImage(ImageMouseCommunication);
        main_widget_pages_detail::setBodyNaming(
            m_bodyLabel, tr(ble ? "wake-up-your-ble-mouse-text" : "wake-up-your-mouse-text"),
            target.deviceName);
    }
    showBadge(ImageWrong);
    showButtons("skip-device-button", "support-page-button");
}

// The label's style sheet goes into a leading style element, so its rules apply when the text is
// rendered as rich text.
QString MainWidget::wrappedInTextStyle(const QString& text) {
    return QString::fromLatin1(main_widget_pages_detail::kStyleWrapper)
        .arg(m_uiSetting.getCurrentStylesheet()->textLabelStylesheet(), text);
}

void MainWidget::buildPlugReceiverBody() {
    // Before Catalina, the plain text is shown with no permission check and no style wrapper.
    if (!IsMacOsCatalinaOrAbove()) {
        main_widget_pages_detail::setBody(m_bodyLabel, tr("plug-receivers-text"));
        return;
    }
    const MissingMacPermissions missing = missingMacPermissions();
    const char* id = "plug-receivers-text";
    // Both missing gives the combined text. Otherwise the text names whichever permission is
    // missing. With none missing, the default text is still wrapped.
    if (missing.bluetooth && missing.input) {
        id = "plug-receivers-bigsur-permissions-text";
    } else if (missing.input) {
        id = "plug-receivers-bigsur-input-text";
    } else if (missing.bluetooth) {
        id = "plug-receivers-bigsur-bluetooth-text";
    }
    main_widget_pages_detail::setBody(m_bodyLabel, wrappedInTextStyle(tr(id)));
}

void MainWidget::buildMacPermissionsPage() {
    // Before Catalina, or with no permission missing, the header and body keep what the previous
    // page showed. Only the buttons change.
    if (IsMacOsCatalinaOrAbove()) {
        m_headerLabel->setText(tr("mac-permissions-header"));
        const MissingMacPermissions missing = missingMacPermissions();
        const char* id = nullptr;
        if (missing.bluetooth && missing.input) {
            id = "mac-permissions-all-text";
        } else if (missing.input) {
            id = "mac-permissions-input-text";
        } else if (missing.bluetooth) {
            id = "mac-permissions-bluetooth-text";
        }
        if (id != nullptr) {
            main_widget_pages_detail::setBody(m_bodyLabel, wrappedInTextStyle(tr(id)));
        }
    }
    showButtons("continue-button", "close-button");
}

void MainWidget::finishPage(AppState state) {
    // The body is fixed to the size hint of the text it now holds, undoing the zero height set in
    // resetPage.
    m_bodyLabel->setFixedSize(m_bodyLabel->sizeHint());
    m_headerLabel->adjustSize();
    m_bodyLabel->adjustSize();
    // Only the connection-failure page shows the extra button and gives it focus. Every other page
    // hides it and focuses the left button.
    if (state == AppStateDeviceConnectionFailure) {
        m_extraButton->show();
        m_extraButton->setFocus(Qt::OtherFocusReason);
    } else {
        m_extraButton->hide();
        m_leftButton->setFocus(Qt::OtherFocusReason);
    }
    m_contentWidget->adjustSize();
    // The content widget is fixed to its layout's hint, so it grows or shrinks with each page and
    // the window layout keeps it centred.
    m_contentWidget->setFixedSize(m_contentWidget->layout()->sizeHint());
}
