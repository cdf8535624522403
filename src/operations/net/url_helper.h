#pragma once

// Hands web addresses to the browser and the program's own files (its manuals) to the desktop's
// default application. Nothing goes through a shell, and nothing else is opened: an address from
// a server or a file could otherwise start any program the desktop associates with it.

#include <QString>
#include <QUrl>

#include <functional>

// Opens a URL on the desktop; true when the desktop took it.
using TDesktopOpener = std::function<bool(const QUrl&)>;

// Installs the opener (tests record the calls) and returns the one it replaces; an empty function
// restores QDesktopServices::openUrl.
TDesktopOpener SetDesktopOpener(TDesktopOpener Opener);

// An https address (any case of the scheme) goes to the browser as given. Any other text is
// taken as a file path and opened only when it names an existing file inside the program's
// resource folder. False when the text was refused or the desktop did not take it.
bool OpenURL(const QString& Address);
