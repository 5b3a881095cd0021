/*
 * Builds the title and text of a modal error box; ShowErrorBox adds no full stop itself, so
 * ErrorBoxText has to be called first.
 */
#include "window/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace quorvel {

QString ApplicationTitle(const QString& programFileName)
{
    // A name without a '.' is taken whole; "a.b.exe" gives "a".
    QString title = programFileName.section(u'.', 0, 0);
    if (title.size() > 1)
        title = title.left(1) + title.mid(1).toLower();
    return title;
}

QString ApplicationTitle()
{
    return ApplicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString ErrorBoxText(const QString& message)
{
    // back() needs a non-empty string, so the emptiness test comes first.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace quorvel
