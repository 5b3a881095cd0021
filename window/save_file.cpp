#include "window/save_file.h"

#include <QFile>

#include "io/atomic_file.h"

namespace quorvel {

void SaveAllOrNothing(const QString& path, const QByteArray& bytes)
{
    // The writer the command and the Python module use, so that all three
    // keep one promise: the file and its folder synced before it counts as
    // saved, a symbolic link's target replaced with the link kept, the old
    // file's permissions kept, and nothing temporary left on a failure.
    AtomicFile file(QFile::encodeName(path).toStdString());
    file.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    file.Commit();
}

}  // namespace quorvel
