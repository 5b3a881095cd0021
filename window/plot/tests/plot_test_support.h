#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>

#include "conversion/number_text.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"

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

// The peak of `series` as "OK" finds it: the first largest value.
inline PeakTrace PeakOf(const Series& series)
{
    PeakTrace trace;
    trace.scan.recordCount = series.recordCount;
    trace.scan.valueCount = series.valueCount;
    trace.scan.records = series.records;
    const auto peak = std::max_element(series.values.begin(), series.values.end());
    const auto at = static_cast<long long>(peak - series.values.begin());
    trace.scan.peakColumn = at % series.valueCount + 1;
    trace.scan.peakRecord = at / series.valueCount + 1;
    trace.scan.peakValue = *peak;
    trace.times = series.times;
    for (long long j = 1; j <= series.records; ++j)
        trace.values.push_back(series.Value(j, trace.scan.peakColumn));
    trace.peakLabel = series.labels[static_cast<std::size_t>(trace.scan.peakColumn - 1)];
    const auto row = series.values.begin() + (trace.scan.peakRecord - 1) * series.valueCount;
    trace.peakRow.values.assign(row, row + series.valueCount);
    trace.peakRow.labels = series.labels;
    return trace;
}

inline QString RealText(double value, char separator)
{
    return QString::fromStdString(RealToText(value, separator));
}

}  // namespace quorvel
