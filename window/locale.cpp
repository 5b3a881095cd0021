#include "window/locale.h"

#include <QLocale>

namespace quorvel {

char DecimalSeparatorFrom(const QString& localeDecimalPoint)
{
    // The conversion works on single bytes; a separator such as U+066B
    // cannot stand in a field, so such locales read and write '.'.
    if (localeDecimalPoint.size() == 1 && localeDecimalPoint.front().unicode() < 0x80)
        return static_cast<char>(localeDecimalPoint.front().unicode());
    return '.';
}

char WindowDecimalSeparator()
{
    return DecimalSeparatorFrom(QLocale::system().decimalPoint());
}

}  // namespace quorvel
