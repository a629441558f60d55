#include "support/OpenedUrls.h"

#include <QDesktopServices>

namespace testsupport {

namespace {

// The web pages, and the pages shipped with the program.
const char* const kSchemes[] = {"http", "https", "file"};

} // namespace

OpenedUrls::OpenedUrls() {
    for (const char* scheme : kSchemes) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
}

OpenedUrls::~OpenedUrls() {
    for (const char* scheme : kSchemes) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

void OpenedUrls::open(const QUrl& url) {
    m_urls.append(url.toString());
}

} // namespace testsupport
