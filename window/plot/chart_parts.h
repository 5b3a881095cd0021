#pragma once

// What the two chart wrappers (trace_chart.cpp, series_map.cpp) share; only
// they include it, so QCustomPlot stays behind them.

#include <QString>
#include <QWidget>

#include <utility>

#include <qcustomplot.h>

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

// A chart changed while its window is hidden is drawn when it shows: "OK"
// with the plot window closed costs nothing there. After a change: drawn
// now when `owner` is visible, else `stale` is set for ReplotIfStale.
inline void ReplotWhenShown(const QWidget& owner, QCustomPlot& plot, bool& stale)
{
    if (owner.isVisible())
        plot.replot(QCustomPlot::rpQueuedReplot);
    else
        stale = true;
}

// From the owner's showEvent.
inline void ReplotIfStale(QCustomPlot& plot, bool& stale)
{
    if (std::exchange(stale, false))
        plot.replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace quorvel
