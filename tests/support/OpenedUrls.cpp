#include "support/OpenedUrls.h"

#include <QDesktopServices>

namespace testsupport {

namespace {

const char* const kWebSchemes[] = {"http", "https"};

} // namespace

OpenedUrls::OpenedUrls() {
    for (const char* scheme : kWebSchemes) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
}

OpenedUrls::~OpenedUrls() {
    for (const char* scheme : kWebSchemes) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

void OpenedUrls::open(const QUrl& url) {
    m_urls.append(url.toString());
}

} // namespace testsupport
