#pragma once

#include <QString>

class QWidget;

namespace quorvel {

// The title of every error box: the program file's name up to its first '.',
// with every letter after the first in lower case ("QUORVEL.exe" -> "Quorvel").
QString ApplicationTitle(const QString& programFileName);

// The title for this process, from QCoreApplication::applicationFilePath().
QString ApplicationTitle();

// The box's text: the message with a full stop added when its last character
// sorts after '.', so "Cannot open file /x/v457.asc" ends in "asc." while a
// message that already ends in '.', '!' or a space is left alone.
QString ErrorBoxText(const QString& message);

// The standard error box: error icon, one OK button, the application's title.
// Modal; returns when the user has closed it.
void ShowErrorBox(QWidget* parent, const QString& text);

}  // namespace quorvel
