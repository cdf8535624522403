/*
 * Opens only two kinds of target on the desktop: https addresses that parse strictly and have a
 * host, and existing files inside the resource folder, opened by their canonical path. Everything
 * else is logged in red and refused. The opener is a replaceable function kept in one static.
 */
#include "operations/net/url_helper.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/file_utils.h"
#include "foundation/util/string_format.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <utility>

namespace {

const QString HttpsScheme = QStringLiteral("https:");

TDesktopOpener& CurrentOpener() {
    static TDesktopOpener Opener;
    return Opener;
}

bool OpenOnDesktop(const QUrl& Url) {
    const TDesktopOpener& Opener = CurrentOpener();
    // An empty opener falls back to QDesktopServices.
    return Opener ? Opener(Url) : QDesktopServices::openUrl(Url);
}

bool IsHttpsAddress(const QUrl& Url) {
    return Url.isValid() && Url.scheme() == QStringLiteral("https") && !Url.host().isEmpty();
}

// Inside the resource folder after links and ".." are resolved.
bool IsProgramFile(const QString& Path) {
    if (MyResourceDir.isEmpty())
        return false;
    const QFileInfo File(Path);
    const QString Canonical = File.canonicalFilePath();
    const QString Folder = QFileInfo(MyResourceDir).canonicalFilePath();
    // The trailing slash keeps a sibling folder that shares the prefix from matching. A missing
    // file has an empty canonical path and fails the check.
    return File.isFile() && !Folder.isEmpty() && Canonical.startsWith(WithTrailingSlash(Folder));
}

}  // namespace

TDesktopOpener SetDesktopOpener(TDesktopOpener Opener) {
    return std::exchange(CurrentOpener(), std::move(Opener));
}

bool OpenURL(const QString& Address) {
    if (AsciiLowerCase(Address).startsWith(HttpsScheme)) {
        const QUrl Url(Address, QUrl::StrictMode);
        if (!IsHttpsAddress(Url)) {
            LogAddLnRed("Not opened: the web address is not valid.");
            return false;
        }
        return OpenOnDesktop(Url);
    }
    if (!IsProgramFile(Address)) {
        LogAddLnRed("Not opened: only https addresses and the program's own files are opened.");
        return false;
    }
    // The canonical path opened here is the one just checked, not the text given.
    return OpenOnDesktop(QUrl::fromLocalFile(QFileInfo(Address).canonicalFilePath()));
}
