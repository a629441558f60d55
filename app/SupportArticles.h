#pragma once

#include <QUrl>

// The support articles the wizard opens in the user's browser.
enum class SupportArticle {
    SupportPage,      // behind the connection-failure pages' support button
    SupportedDevices, // the list of supported devices, linked from the page texts
};

// The article's address: the program's user default of the article ("SupportPageURL",
// "SupportedDevicesURL") when it holds a web address, else a placeholder.
QUrl supportArticleUrl(SupportArticle article);

// The help page shipped in the bundle (share/help/device-access.html beside the executable's folder)
// that gives the commands installing the udev rule which lets the user open the maker's devices.
QUrl deviceAccessHelpPage();
