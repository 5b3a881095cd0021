#include "window/save_file.h"

#include <QSaveFile>

#include "conversion/error.h"

namespace quorvel {

void SaveAllOrNothing(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes beside the target and renames on commit. The flush is
    // checked on its own: commit() (Qt 6.4) renames even when its own flush
    // failed, and on a full disk an empty file would replace the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw Error("Cannot create file " + path.toStdString());
}

}  // namespace quorvel
