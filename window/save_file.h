#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// Writes `bytes` to `path` all or nothing: the bytes go to a file beside the
// target, which replaces it only once they are all written and synced, so a
// failure halfway (a full disk, a folder without write permission) leaves an
// existing file exactly as it was. Throws Error("Cannot create file <path>")
// on any failure. The table and the plot's images are saved through it.
void SaveAllOrNothing(const QString& path, const QByteArray& bytes);

}  // namespace quorvel
