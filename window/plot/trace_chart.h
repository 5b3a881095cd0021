#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "window/plot/chart_base.h"

class QCPAbstractPlottable;
class QCPItemRect;
class QCPItemStraightLine;
class QCPItemTracer;
class QCPTextElement;

namespace quorvel {

// One chart: a series of (x, y) points joined by a line, with axis titles, a
// title, an optional marker (a vertical line and a point at one x), a
// readout of the point nearest the mouse, rectangle-drag zoom, and PNG or
// PDF export. Double-click or Home shows the whole series again. With no
// points it shows a hint instead. The plotting library stays inside the
// charts of this folder (this one, the map and the chart export); nothing
// outside window/plot/ includes it.
class TraceChart : public ChartBase {
    Q_OBJECT
public:
    explicit TraceChart(QWidget* parent = nullptr);
    ~TraceChart() override;

    // The title, elided with "…" to the chart's width; the whole of it
    // shows as the tooltip over the title then (TitleToolTip).
    void SetTitle(const QString& title);
    // The title as drawn, and the tooltip over it: the whole title while
    // the drawn one is elided, else empty.
    QString ShownTitle() const;
    QString TitleToolTip() const;
    void SetAxisTitles(const QString& x, const QString& y);
    // The x and the y axis' titles.
    QStringList AxisTitles() const;
    // The separator of the numbers the readout and the tick labels show.
    void SetDecimalSeparator(char separator);

    // Replaces the series and shows all of it. The points keep their order:
    // x need not grow (a clock set back), though the line is drawn fastest
    // when it does.
    void SetPoints(const std::vector<double>& xs, const std::vector<double>& ys);
    void SetMarker(double x, double y);

    // More curves beside the series (pinned traces, the peak column's
    // trace), each in its colour, with a legend naming them and the series
    // (`seriesName`); no legend without them. Kept until set again.
    struct Curve {
        std::vector<double> xs;
        std::vector<double> ys;
        QString name;
        QColor color;
    };
    void SetCurves(const std::vector<Curve>& curves, const QString& seriesName);
    // A fitted curve over the series, in its own colour; in the legend as
    // `name` ("exp1 fit: k = 0.50 ± 0.012 1/s") unless that is empty. Empty
    // points take it away. Kept until set again or Clear.
    void SetFitCurve(const std::vector<double>& xs, const std::vector<double>& ys, const QString& name = {});
    std::vector<QPointF> FitCurvePoints() const;
    QColor FitColor() const;
    // Logarithmic axes (singular values, times over decades); points at or
    // below zero on such an axis are out of view.
    void SetLogAxes(bool x, bool y);
    // The x axis as time: linear; logarithmic (as SetLogAxes); or lin-log,
    // linear up to `linearUntil` (> 0) around time zero, where the fast part
    // of a decay starts, and logarithmic after it, each decade as wide as
    // ln 10 times that span, so the axis bends without a kink. Every time
    // stays in view. Points(), Marker(), the readout and RangeDragged keep
    // speaking in times.
    enum class TimeScale { Linear, Log, LinLog };
    void SetTimeScale(TimeScale scale, double linearUntil = 1);
    TimeScale GetTimeScale() const;
    double LinearUntil() const { return linearUntil_; }
    // Where time t stands on the x axis' own scale (t itself but lin-log).
    double AxisX(double t) const;
    // The x axis' tick labels as last drawn.
    QStringList XTickLabels() const;
    // The value axis' ticks as last drawn. A short value axis takes fewer
    // (FitTickCount).
    std::vector<double> YTicks() const;
    // The legend shows even without curves beside the series (a chart of
    // components, each named, one of them the series).
    void SetLegendAlways(bool always);
    // Where the legend sits inside the plot, and its entries in one row (a
    // thin strip over a small chart) instead of one column. Unless set, the
    // legend takes the corner of the plot that the curves cross least.
    void SetLegendPlace(Qt::Alignment corner, bool oneRow);
    Qt::Alignment LegendCorner() const;
    // This chart's time axis follows `leader`'s: the same range, whatever
    // the leader zooms to (a residuals chart under its trace).
    void FollowXAxisOf(TraceChart* leader);

    // A drag with Shift held marks a span of x instead of zooming: shaded
    // while the mouse moves, RangeDragged(from, to), from < to, on release.

    // The legend's entries, top down; empty when it is hidden.
    QStringList LegendNames() const;
    // No points, no marker, and `hint` in the middle of the chart.
    void Clear(const QString& hint);

    // The series as the chart holds it, in order, every point.
    std::vector<QPointF> Points() const;
    std::optional<QPointF> Marker() const;
    QString Title() const;
    QColor CurveColor() const;

    // Where the point (x, y) of the current view lies in this widget.
    QPointF PositionOf(QPointF point) const;
    // The readout for the mouse at `position` (widget coordinates): the
    // nearest shown point's x and y as "time = 1,5   lambda = 9" in the
    // separator's format. Empty when no point is in view.
    QString ReadoutAt(QPointF position);

    // The axes' ranges shown, x in times.
    std::pair<double, double> XRange() const;
    std::pair<double, double> YRange() const;
    // Each tick label of the x or the y axis as last drawn: its centre's
    // pixel along the axis and its text; and the font they are drawn in.
    std::vector<std::pair<double, QString>> TickLabels(Qt::Orientation axis) const;
    QFont TickFont() const;
    // The legend's font and its entries', and where it stands in the widget.
    std::vector<QFont> LegendFonts() const;
    QRect LegendRect() const;

    // Shows the whole series (and the marker) again.
    void ResetView();

signals:
    void RangeDragged(double from, double to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void HideReadout() override;

private:
    void RebuildLegend();
    void ElideTitle();
    void PlaceLegend();
    void SetTicker();
    void FitTickCount();
    double TimeOf(double axisX) const;
    std::vector<double> OnAxis(const std::vector<double>& times) const;

    QCPTextElement* title_;
    QCPAbstractPlottable* series_ = nullptr;
    std::vector<QCPAbstractPlottable*> curves_;
    QCPAbstractPlottable* fit_ = nullptr;
    TraceChart* leader_ = nullptr;
    QCPItemRect* dragBand_;
    std::optional<double> dragFrom_;  // where a Shift drag began
    QCPItemStraightLine* markerLine_;
    QCPItemTracer* markerPoint_;
    QCPItemTracer* readoutPoint_;
    QString fullTitle_;
    QString seriesName_;
    QString fitName_;
    char separator_ = '.';
    double linearUntil_ = 0;  // > 0: a lin-log time axis, linear up to it
    bool autoLegend_ = true;
    bool logX_ = false;
    bool logY_ = false;
    bool legendAlways_ = false;
    bool replotting_ = false;  // between beforeReplot and afterReplot
};

}  // namespace quorvel
