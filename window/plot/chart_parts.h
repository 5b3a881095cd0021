#pragma once

// What the chart wrappers (chart_base.cpp, trace_chart.cpp, series_map.cpp,
// chart_export.cpp) share; only they include it, so QCustomPlot stays
// behind them.

#include <QString>
#include <QWidget>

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

}  // namespace quorvel
