#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdlib>

#include "conversion/number_text.h"

namespace quorvel {

// Lets the queued redraws and layouts happen.
inline void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Pixels of `image` within a small distance of `color`: the edges of an
// antialiased line blend into the background, its middle does not.
inline int CountNear(const QImage& image, const QColor& color, int tolerance = 24)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (std::abs(qRed(line[x]) - color.red()) + std::abs(qGreen(line[x]) - color.green()) +
                    std::abs(qBlue(line[x]) - color.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

inline QString RealText(double value, char separator)
{
    return QString::fromStdString(RealToText(value, separator));
}

}  // namespace quorvel
