#pragma once

// What the chart wrappers (chart_base.cpp, trace_chart.cpp, series_map.cpp,
// chart_export.cpp) share; only they include it, so QCustomPlot stays
// behind them.

#include <QString>
#include <QWidget>

#include <qcustomplot.h>

#include <cmath>

#include "conversion/map_cells.h"

namespace quorvel {

// The hover readout is redrawn on every mouse move; on a layer of its own it
// is, without the series under it. A saved image leaves every layer of this
// name out.
inline const QString kReadoutLayer = QStringLiteral("readout");

// Tick labels with the regional decimal separator. The plot formats with the
// C locale ('.', no group separators); only the separator differs. `Base` is
// QCPAxisTicker or QCPAxisTickerLog.
template <class Base>
class SeparatorTickerOf : public Base {
public:
    explicit SeparatorTickerOf(char separator) : separator_(separator) {}

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override
    {
        QString text = Base::getTickLabel(tick, locale, formatChar, precision);
        if (separator_ != '.')
            text.replace(u'.', QChar::fromLatin1(separator_));
        return text;
    }

private:
    char separator_;
};
using SeparatorTicker = SeparatorTickerOf<QCPAxisTicker>;
using SeparatorLogTicker = SeparatorTickerOf<QCPAxisTickerLog>;

// Ticks of a lin-log time axis: the linear ticks up to T, then each decade
// after it, labelled with their times.
class LinLogTicker : public SeparatorTicker {
public:
    LinLogTicker(char separator, double until) : SeparatorTicker(separator), until_(until) {}

protected:
    int getSubTickCount(double) override { return 0; }
    QVector<double> createTickVector(double, const QCPRange& range) override
    {
        QVector<double> ticks;
        if (range.lower < until_) {
            const QCPRange linear(range.lower, std::min(range.upper, until_));
            for (const double tick : QCPAxisTicker::createTickVector(getTickStep(linear), linear)) {
                if (tick <= until_ * (1 + 1e-9))
                    ticks.push_back(tick);
            }
        }
        const double last = LinLogTime(range.upper, until_);
        for (double decade = std::pow(10.0, std::floor(std::log10(until_)) + 1); decade <= last; decade *= 10) {
            const double x = LinLogX(decade, until_);
            if (x >= range.lower && (ticks.isEmpty() || x > ticks.back()))
                ticks.push_back(x);
        }
        return ticks;
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override
    {
        // Exactly the decade's number, not exp(ln(...)) a last bit off.
        double time = LinLogTime(tick, until_);
        if (tick > until_)
            time = std::pow(10.0, std::round(std::log10(time)));
        return SeparatorTicker::getTickLabel(time, locale, formatChar, precision);
    }

private:
    double until_;
};

}  // namespace quorvel
