#pragma once

// What the chart wrappers (chart_base.cpp, trace_chart.cpp, series_map.cpp,
// chart_export.cpp) share; only they include it, so QCustomPlot stays
// behind them.

#include <QString>
#include <QWidget>

#include <qcustomplot.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "conversion/map_cells.h"

namespace quorvel {

// The hover readout is redrawn on every mouse move; on a layer of its own it
// is, without the series under it. A saved image leaves every layer of this
// name out.
inline const QString kReadoutLayer = QStringLiteral("readout");

// The whole title of a chart whose title on screen is elided: the
// QCPTextElement's property, which a saved picture draws.
inline constexpr char kFullTitleProperty[] = "quorvelFullTitle";

// Room kept between two neighbouring tick labels, in pixels.
constexpr double kTickLabelGap = 4;

// Tick labels with the regional decimal separator. The plot formats with the
// C locale ('.', no group separators); only the separator differs. `Base` is
// QCPAxisTicker or QCPAxisTickerLog.
//
// Given its axis (SetAxis), the ticks are thinned until no label runs into
// its neighbour at the axis' length and tick font: every second tick kept,
// else every third, …, so that the steps stay even (the one at zero kept
// where there is one). Ticks past Break() (a lin-log axis' decades) are
// thinned apart from those before it, and a tick after it that would run
// into the last one before it goes. The length is the one of the layout
// before (the plot lays out after it asks for ticks): the chart replots
// once more when that changed.
template <class Base>
class SeparatorTickerOf : public Base {
public:
    explicit SeparatorTickerOf(char separator) : separator_(separator) {}
    void SetAxis(QCPAxis* axis) { axis_ = axis; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override
    {
        Base::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
        if (axis_ && tickLabels && tickLabels->size() == ticks.size() && ticks.size() > 1)
            Thin(ticks, *tickLabels);
    }

protected:
    // Where a second group of ticks begins (none: +inf).
    virtual double Break() const { return std::numeric_limits<double>::infinity(); }

    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override
    {
        QString text = Base::getTickLabel(tick, locale, formatChar, precision);
        if (separator_ != '.')
            text.replace(u'.', QChar::fromLatin1(separator_));
        return text;
    }

private:
    void Thin(QVector<double>& ticks, QVector<QString>& labels) const
    {
        const bool horizontal = axis_->orientation() == Qt::Horizontal;
        const QRect rect = axis_->axisRect()->rect();
        // Not laid out yet: nothing to measure against.
        if ((horizontal ? rect.width() : rect.height()) < 20)
            return;
        const QFontMetricsF metrics(axis_->tickLabelFont());
        const auto n = ticks.size();
        std::vector<double> centre(static_cast<std::size_t>(n));
        std::vector<double> half(static_cast<std::size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i);
            centre[at] = axis_->coordToPixel(ticks[i]);
            half[at] = (horizontal ? metrics.horizontalAdvance(labels[i]) : metrics.height()) / 2;
        }
        const auto apart = [&](std::size_t a, std::size_t b) {
            return std::abs(centre[b] - centre[a]) >= half[a] + half[b] + kTickLabelGap;
        };
        // Kept: every k-th of [first, last) counted from `anchor`, the
        // smallest k whose labels stand apart.
        const auto thinned = [&](std::size_t first, std::size_t last, std::size_t anchor) {
            std::vector<std::size_t> kept;
            for (std::size_t k = 1; k <= last - first; ++k) {
                kept.clear();
                for (std::size_t i = first; i < last; ++i) {
                    if ((i + k * (last - first) - anchor) % k == 0)
                        kept.push_back(i);
                }
                bool ok = true;
                for (std::size_t i = 1; i < kept.size() && ok; ++i)
                    ok = apart(kept[i - 1], kept[i]);
                if (ok)
                    break;
            }
            return kept;
        };
        const double edge = Break();
        std::size_t split = 0;
        while (split < centre.size() && ticks[static_cast<qsizetype>(split)] <= edge)
            ++split;
        std::size_t zero = 0;
        for (std::size_t i = 1; i < split; ++i) {
            if (std::abs(ticks[static_cast<qsizetype>(i)]) < std::abs(ticks[static_cast<qsizetype>(zero)]))
                zero = i;
        }
        std::vector<std::size_t> kept = split > 0 ? thinned(0, split, zero) : std::vector<std::size_t>();
        for (const std::size_t i : split < centre.size() ? thinned(split, centre.size(), split) : std::vector<std::size_t>()) {
            if (kept.empty() || apart(kept.back(), i))
                kept.push_back(i);
        }
        if (kept.size() == centre.size())
            return;
        QVector<double> keptTicks;
        QVector<QString> keptLabels;
        for (const std::size_t i : kept) {
            keptTicks.push_back(ticks[static_cast<qsizetype>(i)]);
            keptLabels.push_back(labels[static_cast<qsizetype>(i)]);
        }
        ticks = std::move(keptTicks);
        labels = std::move(keptLabels);
    }

    char separator_;
    QCPAxis* axis_ = nullptr;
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

    double Break() const override { return until_ * (1 + 1e-9); }

private:
    double until_;
};

// A ticker of ours for `axis`, its labels thinned to stand apart there.
template <class Ticker, class... Args>
QSharedPointer<QCPAxisTicker> TickerFor(QCPAxis* axis, Args... args)
{
    QSharedPointer<Ticker> ticker(new Ticker(args...));
    ticker->SetAxis(axis);
    return ticker;
}

}  // namespace quorvel
