#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// Where a restored file goes below the target folder, from names the server gives: the device
// folder's native path becomes folders below the target ("/home/u/Pictures" gives
// "home/u/Pictures", "C:\Users\u" gives "C/Users/u"), the file keeps its name. A name that
// could lead anywhere else is refused: empty, "." or "..", holding a path separator (a file
// name) or a control character. Nothing here touches the disk.
namespace RestorePlace {

// The folders below the target for a device folder, or none (with the reason) when a part of
// it is refused.
std::optional<QStringList> folders(const QString &deviceFolder, QString *why = nullptr);
// Whether a server file name may be a file's name below the target.
bool isAcceptableName(const QString &name, QString *why = nullptr);
// The name a restored copy gets when a different file holds its place: "a.jpg" restored on
// 2026-12-25 becomes "a (restored 2026-12-25).jpg", the second such "a (restored 2026-12-25
// 2).jpg" (attempt 2), and so on.
QString restoredName(const QString &name, const QDate &date, int attempt = 1);
// The hidden name a download is written to, beside its final place, until it is whole.
QString partialName(const QString &name);

} // namespace RestorePlace
