#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace testsupport {

// Stands in for the user's browser: while it lives, the web and file addresses handed to
// QDesktopServices are recorded here instead of opened.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls();
    ~OpenedUrls() override;

    QStringList urls() const { return m_urls; }

public slots:
    void open(const QUrl& url);

private:
    QStringList m_urls;
};

} // namespace testsupport
