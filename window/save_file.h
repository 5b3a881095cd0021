#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// Writes `bytes` to `path` all or nothing, as io/atomic_file.h promises: a
// failure halfway (a full disk, a folder without write permission) leaves an
// existing file exactly as it was. Throws Error("Cannot create file <path>")
// with the system's reason on any failure. The table, the reports and the
// plot's images are saved through it.
void SaveAllOrNothing(const QString& path, const QByteArray& bytes);

}  // namespace quorvel
