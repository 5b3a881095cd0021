/*
 * Remembers one folder per FolderKey in the settings: done() stores it on acceptance and StartIn()
 * falls back to it, so FolderKey has to be set before StartIn() runs.
 */
#include "window/checked_file_dialog.h"

#include <QDir>
#include <QFileInfo>

#include "window/settings.h"

namespace quorvel {

QString CheckedFileDialog::RememberedFolder() const
{
    if (FolderKey.isEmpty())
        return {};
    return Settings().value(QStringLiteral("folders/") + FolderKey).toString();
}

void CheckedFileDialog::StartIn(const QString& exportPath)
{
    QString folder = exportPath.isEmpty() ? QString() : QFileInfo(exportPath).absolutePath();
    // This also covers a folder that no longer exists; the second check then applies the same test
    // to the remembered one.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = RememberedFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    setDirectory(folder);
}

void CheckedFileDialog::done(int result)
{
    // Returning before the folder is stored keeps a refused acceptance from being remembered.
    // Cancelling never asks CanClose.
    if (result == QDialog::Accepted && CanClose && !CanClose())
        return;
    if (result == QDialog::Accepted && !FolderKey.isEmpty()) {
        const QString file = selectedFiles().value(0);
        if (!file.isEmpty())
            Settings().setValue(QStringLiteral("folders/") + FolderKey, QFileInfo(file).absolutePath());
    }
    QFileDialog::done(result);
}

}  // namespace quorvel
