#pragma once

#include <QString>

namespace quorvel {

// The regional decimal separator as the conversion takes it: one ASCII
// character, '.' when the locale's separator is anything else.
char DecimalSeparatorFrom(const QString& localeDecimalPoint);

// DecimalSeparatorFrom(QLocale::system().decimalPoint()), read anew on each
// call so that a change of the user's settings is seen by the next command.
// (The batch command reads the same settings without Qt: SystemDecimalSeparator.)
char WindowDecimalSeparator();

}  // namespace quorvel
