#include "window/locale.h"

#include <QLocale>

#include "conversion/decimal_separator.h"

namespace quorvel {

char DecimalSeparatorFrom(const QString& localeDecimalPoint)
{
    // The conversion works on single bytes; a separator such as U+066B
    // cannot stand in a field, so such locales read and write '.'.
    if (localeDecimalPoint.size() == 1 && localeDecimalPoint.front().unicode() < 0x80 &&
        IsDecimalSeparatorAllowed(static_cast<char>(localeDecimalPoint.front().unicode())))
        return static_cast<char>(localeDecimalPoint.front().unicode());
    return '.';
}

char WindowDecimalSeparator()
{
    return DecimalSeparatorFrom(QLocale::system().decimalPoint());
}

}  // namespace quorvel
