#include "app/SupportArticles.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ExecutableFolder.h"
#include "app/MainWidgetRecords.h"
#include "platform/defaults/UserDefaults.h"

using namespace main_widget_records;

namespace support_articles_detail {

struct ArticleAddress {
    const char* key;
    const char* placeholder;
};

// Below the bundle's folder.
constexpr const char* kDeviceAccessHelpPage = "share/help/device-access.html";

// By SupportArticle. No address of the maker's is built into the program.
constexpr ArticleAddress kArticleAddresses[] = {
    {"SupportPageURL", "https://support.kestrane.example/quillmere"},
    {"SupportedDevicesURL", "https://support.kestrane.example/quillmere/supported-devices"},
};

// The address reaches the desktop's opener, which would also run a file or another program's
// scheme: only a web page is opened.
bool isWebAddress(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

} // namespace support_articles_detail

QUrl supportArticleUrl(SupportArticle article) {
    const support_articles_detail::ArticleAddress& address =
        support_articles_detail::kArticleAddresses[static_cast<std::size_t>(article)];
    const std::optional<std::string> configured = platform::UserDefaults::standard().read_string(address.key);
    if (configured) {
        const QUrl url(QString::fromStdString(*configured), QUrl::StrictMode);
        if (support_articles_detail::isWebAddress(url)) {
            return url;
        }
        DFU_TRACE(kTag, kError, "The user default %s is not a web address and is ignored: %s\n", address.key,
                  configured->c_str());
    }
    return QUrl(QString::fromLatin1(address.placeholder));
}

QUrl deviceAccessHelpPage() {
    const std::filesystem::path bundle = ExecutableFolder::get().parent_path();
    return QUrl::fromLocalFile(
        QString::fromStdString((bundle / support_articles_detail::kDeviceAccessHelpPage).string()));
}
