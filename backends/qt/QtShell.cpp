/*
 * Parses the UTF-8 address in strict mode, so a malformed one is not repaired.
 */
#include "QtShell.h"

#include <QDesktopServices>
#include <QUrl>

namespace qtbackend {

bool QtShell::ShellExecute(std::uint32_t, const std::string& address)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

} // namespace qtbackend
