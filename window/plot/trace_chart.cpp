#include "window/plot/trace_chart.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "conversion/map_cells.h"
#include "conversion/number_text.h"
#include "window/plot/chart_parts.h"

namespace quorvel {
namespace {

const QColor kCurveColor(31, 102, 170);
const QColor kMarkerColor(200, 40, 40);
const QColor kFitColor(220, 30, 30);

// Up to this many points each one is drawn as a dot on the line; more would
// run together into a thicker line.
constexpr std::size_t kMaxDottedPoints = 120;

// Room around the series so that its ends and its peak do not sit on the
// frame: a share of each axis' span.
constexpr double kViewMargin = 0.04;

// A value axis shorter than six text lines takes three ticks, not five,
// and one shorter than four lines two: the residuals' 60 to 70 pixels on a
// 1366 x 768 screen (some 4.5 lines) showed five or six labels run into
// each other, and three still touched at 44 pixels; the trace's 107 pixels
// there (7.6 lines) keep five.
constexpr int kFewTicksBelowLines = 6;
constexpr int kTwoTicksBelowLines = 4;

// Every point of the series in order, whichever plottable holds it.
template <class Visit>
void ForEachPoint(const QCPAbstractPlottable* series, Visit visit)
{
    if (const auto* graph = qobject_cast<const QCPGraph*>(series)) {
        for (const QCPGraphData& point : *graph->data())
            visit(point.key, point.value);
    } else if (const auto* curve = qobject_cast<const QCPCurve*>(series)) {
        for (const QCPCurveData& point : *curve->data())
            visit(point.key, point.value);
    }
}

QCPRange Padded(QCPRange range, bool log = false)
{
    if (log) {
        // A share of the decades spanned, on the axis' own scale.
        if (!(range.lower > 0))
            return {1e-3, 1};
        const double factor = range.upper > range.lower ? std::pow(range.upper / range.lower, kViewMargin) : 2.0;
        return {range.lower / factor, range.upper * factor};
    }
    if (range.size() > 0) {
        const double margin = range.size() * kViewMargin;
        return {range.lower - margin, range.upper + margin};
    }
    // A single value: a span around it in proportion to it.
    const double half = range.lower != 0 ? std::abs(range.lower) * 0.05 : 0.5;
    return {range.lower - half, range.upper + half};
}

}  // namespace

TraceChart::TraceChart(QWidget* parent) : ChartBase(parent)
{
    // A left drag draws a rectangle to zoom into; the wheel zooms too.
    plot_->setInteraction(QCP::iRangeZoom);
    plot_->setSelectionRectMode(QCP::srmZoom);
    // Large series: the line is drawn from a few points per pixel column
    // (the graph's adaptive sampling); the data itself keeps every point.
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    // The legend lists the curves we name, not every plottable made.
    plot_->setAutoAddPlottableToLegend(false);
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignRight | Qt::AlignTop);
    QFont legendFont = font();
    if (legendFont.pointSizeF() > 0)
        legendFont.setPointSizeF(legendFont.pointSizeF() * 0.9);
    plot_->legend->setFont(legendFont);
    plot_->legend->setBrush(QColor(255, 255, 255, 220));

    QFont titleFont = font();
    titleFont.setBold(true);
    plot_->plotLayout()->insertRow(0);
    title_ = new QCPTextElement(plot_, QString(), titleFont);
    plot_->plotLayout()->addElement(0, 0, title_);

    markerLine_ = new QCPItemStraightLine(plot_);
    markerLine_->setPen(QPen(kMarkerColor, 1, Qt::DashLine));
    markerPoint_ = new QCPItemTracer(plot_);
    markerPoint_->setStyle(QCPItemTracer::tsCircle);
    markerPoint_->setSize(9);
    markerPoint_->setPen(QPen(kMarkerColor, 2));

    QFont hintFont = font();
    if (hintFont.pointSizeF() > 0)
        hintFont.setPointSizeF(hintFont.pointSizeF() * 1.2);
    hint_->setFont(hintFont);

    dragBand_ = new QCPItemRect(plot_);
    dragBand_->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
    dragBand_->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
    dragBand_->setPen(QPen(kFitColor, 1, Qt::DotLine));
    dragBand_->setBrush(QColor(220, 30, 30, 40));
    dragBand_->setVisible(false);

    readoutPoint_ = new QCPItemTracer(plot_);
    readoutPoint_->setLayer(kReadoutLayer);
    readoutPoint_->setStyle(QCPItemTracer::tsCircle);
    readoutPoint_->setSize(8);
    readoutPoint_->setPen(QPen(Qt::black, 1.5));
    // The readout's text over its point, as the layer draws them in order.
    readout_->setLayer(QStringLiteral("main"));
    readout_->setLayer(kReadoutLayer);
    HideReadout();

    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) { ReadoutAt(event->position()); });
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this] { ResetView(); });
    connect(plot_, &QCustomPlot::beforeReplot, this, &TraceChart::ElideTitle);
    connect(plot_, &QCustomPlot::beforeReplot, this, &TraceChart::PlaceLegend);
    // Only on screen: a saved picture lays the plot out at its own size,
    // with the ticks its look sets (chart_export.cpp).
    connect(plot_, &QCustomPlot::beforeReplot, this, [this] { replotting_ = true; });
    connect(plot_, &QCustomPlot::afterLayout, this, [this] {
        if (replotting_)
            FitTickCount();
    });
    connect(plot_, &QCustomPlot::afterReplot, this, [this] { replotting_ = false; });
    SetDecimalSeparator('.');
    Clear(QString());
}

TraceChart::~TraceChart() = default;

void TraceChart::SetTitle(const QString& title)
{
    fullTitle_ = title;
    // A saved picture draws the whole title (chart_export.cpp).
    title_->setProperty(kFullTitleProperty, title);
    ElideTitle();
    Replot();
}

void TraceChart::ElideTitle()
{
    // The title element spans the plot; a few pixels stay free at its ends.
    const int room = std::max(1, plot_->width() - 8);
    title_->setText(QFontMetrics(title_->font()).elidedText(fullTitle_, Qt::ElideRight, room));
}

QString TraceChart::ShownTitle() const { return title_->text(); }

QString TraceChart::TitleToolTip() const { return title_->text() != fullTitle_ ? fullTitle_ : QString(); }

std::pair<double, double> TraceChart::XRange() const
{
    const QCPRange range = plot_->xAxis->range();
    return {TimeOf(range.lower), TimeOf(range.upper)};
}

std::pair<double, double> TraceChart::YRange() const { return {plot_->yAxis->range().lower, plot_->yAxis->range().upper}; }

std::vector<std::pair<double, QString>> TraceChart::TickLabels(Qt::Orientation orientation) const
{
    const QCPAxis* axis = orientation == Qt::Horizontal ? plot_->xAxis : plot_->yAxis;
    std::vector<std::pair<double, QString>> labels;
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> texts = axis->tickVectorLabels();
    for (qsizetype i = 0; i < std::min(ticks.size(), texts.size()); ++i)
        labels.emplace_back(axis->coordToPixel(ticks[i]), texts[i]);
    return labels;
}

QFont TraceChart::TickFont() const { return plot_->xAxis->tickLabelFont(); }

std::vector<QFont> TraceChart::LegendFonts() const
{
    std::vector<QFont> fonts{plot_->legend->font()};
    for (int i = 0; i < plot_->legend->itemCount(); ++i) {
        if (const QCPAbstractLegendItem* item = plot_->legend->item(i))
            fonts.push_back(item->font());
    }
    return fonts;
}

QRect TraceChart::LegendRect() const { return plot_->legend->outerRect(); }

void TraceChart::SetAxisTitles(const QString& x, const QString& y)
{
    plot_->xAxis->setLabel(x);
    plot_->yAxis->setLabel(y);
    Replot();
}

QStringList TraceChart::AxisTitles() const { return {plot_->xAxis->label(), plot_->yAxis->label()}; }

void TraceChart::SetDecimalSeparator(char separator)
{
    separator_ = separator;
    SetTicker();
    Replot();
}

void TraceChart::SetTicker()
{
    const auto ticker = [this](QCPAxis* axis, bool log) {
        return log ? TickerFor<SeparatorLogTicker>(axis, separator_) : TickerFor<SeparatorTicker>(axis, separator_);
    };
    plot_->xAxis->setScaleType(logX_ ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    plot_->xAxis->setTicker(linearUntil_ > 0 ? TickerFor<LinLogTicker>(plot_->xAxis, separator_, linearUntil_)
                                             : ticker(plot_->xAxis, logX_));
    plot_->yAxis->setScaleType(logY_ ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    plot_->yAxis->setTicker(ticker(plot_->yAxis, logY_));
}

void TraceChart::SetLogAxes(bool x, bool y)
{
    SetTimeScale(x ? TimeScale::Log : TimeScale::Linear);
    logY_ = y;
    SetTicker();
    if (series_)
        ResetView();
    else
        Replot();
}

QStringList TraceChart::XTickLabels() const
{
    QStringList labels;
    for (const QString& label : plot_->xAxis->tickVectorLabels())
        labels << label;
    return labels;
}

std::vector<double> TraceChart::YTicks() const
{
    const QVector<double> ticks = plot_->yAxis->tickVector();
    return {ticks.begin(), ticks.end()};
}

void TraceChart::FitTickCount()
{
    // The ticks of this replot were laid out with the count before it: a
    // change is drawn by one more replot.
    const int lines = plot_->axisRect()->height() / std::max(1, fontMetrics().height());
    const int count = lines < kTwoTicksBelowLines ? 2 : lines < kFewTicksBelowLines ? 3 : 5;
    QCPAxisTicker& ticker = *plot_->yAxis->ticker();
    if (ticker.tickCount() == count)
        return;
    ticker.setTickCount(count);
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

double TraceChart::AxisX(double t) const { return linearUntil_ > 0 ? LinLogX(t, linearUntil_) : t; }

double TraceChart::TimeOf(double axisX) const { return linearUntil_ > 0 ? LinLogTime(axisX, linearUntil_) : axisX; }

std::vector<double> TraceChart::OnAxis(const std::vector<double>& times) const
{
    if (linearUntil_ <= 0)
        return times;
    std::vector<double> xs(times);
    for (double& x : xs)
        x = LinLogX(x, linearUntil_);
    return xs;
}

TraceChart::TimeScale TraceChart::GetTimeScale() const
{
    return linearUntil_ > 0 ? TimeScale::LinLog : logX_ ? TimeScale::Log : TimeScale::Linear;
}

void TraceChart::SetTimeScale(TimeScale scale, double linearUntil)
{
    const double until = scale == TimeScale::LinLog ? (linearUntil > 0 ? linearUntil : 1) : 0;
    if (until != linearUntil_) {
        // The points stay; only where they stand on the axis changes.
        const auto move = [&](double x) {
            const double t = TimeOf(x);
            return until > 0 ? LinLogX(t, until) : t;
        };
        const auto moveLine = [&](QCPAbstractPlottable* line) {
            if (auto* graph = qobject_cast<QCPGraph*>(line))
                for (auto it = graph->data()->begin(); it != graph->data()->end(); ++it)
                    it->key = move(it->key);
            else if (auto* curve = qobject_cast<QCPCurve*>(line))
                for (auto it = curve->data()->begin(); it != curve->data()->end(); ++it)
                    it->key = move(it->key);
        };
        moveLine(series_);
        moveLine(fit_);
        for (QCPAbstractPlottable* line : curves_)
            moveLine(line);
        const double markerX = move(markerPoint_->position->key());
        markerPoint_->position->setCoords(markerX, markerPoint_->position->value());
        markerLine_->point1->setCoords(markerX, 0);
        markerLine_->point2->setCoords(markerX, 1);
        linearUntil_ = until;
    }
    logX_ = scale == TimeScale::Log;
    SetTicker();
    if (series_)
        ResetView();
    else
        Replot();
}

void TraceChart::SetLegendPlace(Qt::Alignment corner, bool oneRow)
{
    autoLegend_ = false;
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, corner);
    plot_->legend->setWrap(0);
    plot_->legend->setFillOrder(oneRow ? QCPLayoutGrid::foColumnsFirst : QCPLayoutGrid::foRowsFirst);
    Replot();
}

Qt::Alignment TraceChart::LegendCorner() const { return plot_->axisRect()->insetLayout()->insetAlignment(0); }

void TraceChart::SetLegendAlways(bool always)
{
    legendAlways_ = always;
    if (always && series_ && !plot_->legend->visible())
        RebuildLegend();
    Replot();
}

void TraceChart::RebuildLegend()
{
    plot_->legend->clearItems();
    const bool namedFit = fit_ && !fitName_.isEmpty();
    const bool legend = !curves_.empty() || legendAlways_ || namedFit;
    if (legend) {
        if (series_) {
            series_->setName(seriesName_.isEmpty() && namedFit ? QStringLiteral("data") : seriesName_);
            series_->addToLegend();
        }
        for (QCPAbstractPlottable* curve : curves_)
            curve->addToLegend();
        if (namedFit) {
            fit_->setName(fitName_);
            fit_->addToLegend();
        }
    }
    plot_->legend->setVisible(legend);
}

void TraceChart::PlaceLegend()
{
    // The corner whose patch of the legend's size the curves cross least;
    // on a tie the corner it stands in, then top right, bottom right, top
    // left, bottom left: a decay's fast part stands top left.
    if (!autoLegend_ || !plot_->legend->visible())
        return;
    const QRect area = plot_->axisRect()->rect();
    const QSize size = plot_->legend->minimumOuterSizeHint();
    if (area.width() <= size.width() || area.height() <= size.height())
        return;
    const Qt::Alignment corners[] = {Qt::AlignRight | Qt::AlignTop, Qt::AlignRight | Qt::AlignBottom,
                                     Qt::AlignLeft | Qt::AlignTop, Qt::AlignLeft | Qt::AlignBottom};
    QRectF patches[4];
    for (int i = 0; i < 4; ++i) {
        const double left = (corners[i] & Qt::AlignLeft) ? area.left() : area.right() - size.width();
        const double top = (corners[i] & Qt::AlignTop) ? area.top() : area.bottom() - size.height();
        patches[i] = QRectF(left, top, size.width(), size.height());
    }
    int crossings[4] = {0, 0, 0, 0};
    const auto count = [&](QPointF point) {
        for (int i = 0; i < 4; ++i)
            crossings[i] += patches[i].contains(point) ? 1 : 0;
    };
    // Along each line, not only at its points: a line of few points passes
    // a patch between them. A large series is walked in steps, 4000 points
    // at most a curve.
    const auto walk = [&](QCPAbstractPlottable* line) {
        if (!line || !line->interface1D())
            return;
        const int step = std::max(1, line->interface1D()->dataCount() / 4000);
        int index = 0;
        std::optional<QPointF> last;
        ForEachPoint(line, [&](double x, double y) {
            if (index++ % step != 0 || !std::isfinite(x) || !std::isfinite(y))
                return;
            const QPointF pixel(plot_->xAxis->coordToPixel(x), plot_->yAxis->coordToPixel(y));
            count(pixel);
            if (last) {
                const int pieces = std::min(200, static_cast<int>(QLineF(*last, pixel).length() / 6));
                for (int p = 1; p < pieces; ++p)
                    count(*last + (pixel - *last) * (static_cast<double>(p) / pieces));
            }
            last = pixel;
        });
    };
    walk(series_);
    walk(fit_);
    for (QCPAbstractPlottable* curve : curves_)
        walk(curve);
    const Qt::Alignment now = LegendCorner();
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (crossings[i] < crossings[best] || (crossings[i] == crossings[best] && corners[i] == now && corners[best] != now))
            best = i;
    }
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, corners[best]);
}

namespace {

// A plottable of `xs`, `ys` on `plot`: a graph when x grows (sampled fast),
// a curve that keeps the order given otherwise.
QCPAbstractPlottable* AddLine(QCustomPlot* plot, const std::vector<double>& xs, const std::vector<double>& ys,
                              const QPen& pen, const QCPScatterStyle& dots)
{
    const qsizetype count = static_cast<qsizetype>(std::min(xs.size(), ys.size()));
    const QVector<double> keys(xs.begin(), xs.begin() + count);
    const QVector<double> values(ys.begin(), ys.begin() + count);
    QCPAbstractPlottable* line = nullptr;
    if (std::is_sorted(keys.begin(), keys.end())) {
        auto* graph = plot->addGraph();
        graph->setData(keys, values, true);
        graph->setScatterStyle(dots);
        line = graph;
    } else {
        auto* curve = new QCPCurve(plot->xAxis, plot->yAxis);
        curve->setData(keys, values);
        curve->setScatterStyle(dots);
        line = curve;
    }
    line->setPen(pen);
    line->setSelectable(QCP::stNone);
    return line;
}

}  // namespace

void TraceChart::SetPoints(const std::vector<double>& xs, const std::vector<double>& ys)
{
    if (series_)
        plot_->removePlottable(series_);
    const std::size_t count = std::min(xs.size(), ys.size());
    const QCPScatterStyle dots = count <= kMaxDottedPoints ? QCPScatterStyle(QCPScatterStyle::ssDisc, 5)
                                                           : QCPScatterStyle(QCPScatterStyle::ssNone);
    // A graph sorts its points by x, which is what lets it sample a big
    // series quickly; a curve keeps the order given, for an x that goes back.
    series_ = AddLine(plot_, OnAxis(xs), ys, QPen(kCurveColor, 1.5), dots);
    RebuildLegend();
    series_->setSelectable(QCP::stNone);
    plot_->xAxis->setTickLabels(true);
    plot_->yAxis->setTickLabels(true);
    hint_->setVisible(false);
    HideReadout();
    ResetView();
}

void TraceChart::SetCurves(const std::vector<Curve>& curves, const QString& seriesName)
{
    for (QCPAbstractPlottable* curve : curves_)
        plot_->removePlottable(curve);
    curves_.clear();
    for (const Curve& curve : curves) {
        QCPAbstractPlottable* line = AddLine(plot_, OnAxis(curve.xs), curve.ys,
                                             QPen(curve.color, 1.5),
                                             QCPScatterStyle(QCPScatterStyle::ssNone));
        line->setName(curve.name);
        curves_.push_back(line);
    }
    seriesName_ = seriesName;
    RebuildLegend();
    Replot();
}

void TraceChart::SetFitCurve(const std::vector<double>& xs, const std::vector<double>& ys, const QString& name)
{
    if (fit_)
        plot_->removePlottable(std::exchange(fit_, nullptr));
    if (!xs.empty())
        fit_ = AddLine(plot_, OnAxis(xs), ys, QPen(kFitColor, 2), QCPScatterStyle(QCPScatterStyle::ssNone));
    fitName_ = xs.empty() ? QString() : name;
    RebuildLegend();
    Replot();
}

std::vector<QPointF> TraceChart::FitCurvePoints() const
{
    std::vector<QPointF> points;
    ForEachPoint(fit_, [&](double x, double y) { points.emplace_back(TimeOf(x), y); });
    return points;
}

QColor TraceChart::FitColor() const { return kFitColor; }

void TraceChart::FollowXAxisOf(TraceChart* leader)
{
    leader_ = leader;
    // One time axis over both: the same left margin, wide enough for the
    // value labels either shows, puts each time at the same x.
    const int left = fontMetrics().horizontalAdvance(QStringLiteral("−0.0000")) + 3 * fontMetrics().height();
    for (QCustomPlot* plot : {leader->plot_, plot_}) {
        plot->axisRect()->setAutoMargins(QCP::msTop | QCP::msRight | QCP::msBottom);
        plot->axisRect()->setMargins(QMargins(left, 0, 0, 0));
    }
    connect(leader->plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) {
                plot_->xAxis->setRange(range);
                Replot();
            });
}

QStringList TraceChart::LegendNames() const
{
    QStringList names;
    if (!plot_->legend->visible())
        return names;
    for (int i = 0; i < plot_->legend->itemCount(); ++i) {
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(plot_->legend->item(i)))
            names << item->plottable()->name();
    }
    return names;
}

void TraceChart::SetMarker(double t, double y)
{
    const double x = AxisX(t);
    markerLine_->point1->setCoords(x, 0);
    markerLine_->point2->setCoords(x, 1);
    markerPoint_->position->setCoords(x, y);
    markerLine_->setVisible(true);
    markerPoint_->setVisible(true);
    Replot();
}

void TraceChart::Clear(const QString& hint)
{
    if (series_)
        plot_->removePlottable(std::exchange(series_, nullptr));
    for (QCPAbstractPlottable* curve : curves_)
        plot_->removePlottable(curve);
    curves_.clear();
    if (fit_)
        plot_->removePlottable(std::exchange(fit_, nullptr));
    plot_->legend->clearItems();
    plot_->legend->setVisible(false);
    markerLine_->setVisible(false);
    markerPoint_->setVisible(false);
    hint_->setText(hint);
    hint_->setVisible(true);
    HideReadout();
    // Numbers on empty axes would mean nothing.
    plot_->xAxis->setTickLabels(false);
    plot_->yAxis->setTickLabels(false);
    plot_->xAxis->setRange(0, 1);
    plot_->yAxis->setRange(0, 1);
    Replot();
}

std::vector<QPointF> TraceChart::Points() const
{
    std::vector<QPointF> points;
    ForEachPoint(series_, [&](double x, double y) { points.emplace_back(TimeOf(x), y); });
    return points;
}

std::optional<QPointF> TraceChart::Marker() const
{
    if (!markerPoint_->visible())
        return std::nullopt;
    return QPointF(TimeOf(markerPoint_->position->key()), markerPoint_->position->value());
}

QString TraceChart::Title() const { return fullTitle_; }

QColor TraceChart::CurveColor() const { return kCurveColor; }

QPointF TraceChart::PositionOf(QPointF point) const
{
    return plot_->mapTo(this,
                        QPointF(plot_->xAxis->coordToPixel(AxisX(point.x())), plot_->yAxis->coordToPixel(point.y())));
}

QString TraceChart::ReadoutAt(QPointF position)
{
    const QPointF at = plot_->mapFrom(this, position);
    const QCPRange xs = plot_->xAxis->range();
    const QCPRange ys = plot_->yAxis->range();
    // Every point is looked at, never a sample of them: the readout shows
    // the numbers of the table.
    double best = std::numeric_limits<double>::infinity();
    std::optional<QPointF> nearest;
    ForEachPoint(series_, [&](double x, double y) {
        if (!xs.contains(x) || !ys.contains(y))
            return;
        const double dx = plot_->xAxis->coordToPixel(x) - at.x();
        const double dy = plot_->yAxis->coordToPixel(y) - at.y();
        if (const double distance = dx * dx + dy * dy; distance < best) {
            best = distance;
            nearest = QPointF(x, y);
        }
    });
    if (!nearest) {
        ClearReadout();
        return {};
    }
    readoutPoint_->position->setCoords(*nearest);
    readoutPoint_->setVisible(true);
    const QString text = QStringLiteral("%1 = %2   %3 = %4")
                             .arg(plot_->xAxis->label(),
                                  QString::fromStdString(RealToText(TimeOf(nearest->x()), separator_)),
                                  plot_->yAxis->label(), QString::fromStdString(RealToText(nearest->y(), separator_)));
    ShowReadout(text);
    return text;
}

void TraceChart::ResetView()
{
    if (series_) {
        // On a log axis only the positive side counts.
        const QCP::SignDomain xDomain = logX_ ? QCP::sdPositive : QCP::sdBoth;
        const QCP::SignDomain yDomain = logY_ ? QCP::sdPositive : QCP::sdBoth;
        bool found = false;
        QCPRange xs = series_->getKeyRange(found, xDomain);
        QCPRange ys = series_->getValueRange(found, yDomain);
        for (const QCPAbstractPlottable* curve : curves_) {
            bool has = false;
            const QCPRange cx = curve->getKeyRange(has, xDomain);
            if (has) {
                xs.expand(cx);
                ys.expand(curve->getValueRange(has, yDomain));
            }
        }
        if (const auto marker = Marker()) {
            xs.expand(AxisX(marker->x()));
            ys.expand(marker->y());
        }
        // A follower keeps its leader's time range; its own values set
        // its height.
        plot_->xAxis->setRange(leader_ ? leader_->plot_->xAxis->range() : Padded(xs, logX_));
        plot_->yAxis->setRange(Padded(ys, logY_));
    }
    HideReadout();
    Replot();
}

bool TraceChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot_) {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const QString tip = TitleToolTip();
            if (!tip.isEmpty() && title_->outerRect().contains(help->pos()))
                QToolTip::showText(help->globalPos(), tip, plot_);
            else
                QToolTip::hideText();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Home &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            ResetView();
            return true;
        }
        // Shift + drag marks a span (the fit's window) and does not zoom.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
            event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const double x = plot_->xAxis->pixelToCoord(mouse->position().x());
            if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton &&
                (mouse->modifiers() & Qt::ShiftModifier) && series_) {
                dragFrom_ = x;
                dragBand_->topLeft->setCoords(x, 0);
                dragBand_->bottomRight->setCoords(x, 1);
                dragBand_->setVisible(true);
                Replot();
                return true;
            }
            if (dragFrom_ && event->type() == QEvent::MouseMove) {
                dragBand_->bottomRight->setCoords(x, 1);
                Replot();
                return true;
            }
            if (dragFrom_ && event->type() == QEvent::MouseButtonRelease) {
                const double from = *std::exchange(dragFrom_, std::nullopt);
                dragBand_->setVisible(false);
                Replot();
                if (from != x)
                    emit RangeDragged(TimeOf(std::min(from, x)), TimeOf(std::max(from, x)));
                return true;
            }
        }
    }
    return ChartBase::eventFilter(watched, event);
}

void TraceChart::HideReadout()
{
    readoutPoint_->setVisible(false);
    ChartBase::HideReadout();
}

}  // namespace quorvel
