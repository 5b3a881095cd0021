/*
 * Shows a series as a colour map, time upwards and columns across, with a crosshair, a readout and
 * a note on clipped colours. SetSeries turns the record times and column positions into MapCells;
 * UpdateColours picks the gradient and its range, and Rebuild samples the visible part of the axes
 * through MapCells into the grid that is drawn. A change of either axis range, by zoom, drag or
 * ResetView, leads to Rebuild. Clicks, the context menu and the arrow keys move the crosshair
 * through SetCrosshair, which emits CrosshairMoved. The y axis may hold transformed times, so
 * times go onto it through AxisY and come back through TimeOf.
 */
#include "window/plot/series_map.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "conversion/colour_range.h"
#include "conversion/export_units.h"
#include "conversion/map_cells.h"
#include "conversion/number_text.h"
#include "window/plot/chart_parts.h"

namespace quorvel {
namespace {

const QColor kCrosshairColor(20, 20, 20);
const QString kOverlayLayer = QStringLiteral("crosshair");
// The map is drawn from a grid laid over the current view, even in the
// axis' own scale (linear or logarithmic), each cell holding the record and
// column that cover its centre. QCPColorMap itself spreads its cells evenly
// between two coordinates, so records at uneven times cannot be its rows;
// a grid of the view can, at any zoom and on a log axis alike. 1024 × 1024
// cells are finer than the screen shows the map and are rebuilt only when
// the view changes.
constexpr int kGridCells = 1024;


// A gradient through five colours at even steps; values off the series
// (NaN) are left transparent.
QCPColorGradient GradientThrough(const std::array<QColor, 5>& colours)
{
    // Five colours give stops at 0, 0.25, 0.5, 0.75 and 1; the divisor 4 goes with the array's
    // fixed size.
    QCPColorGradient gradient;
    gradient.clearColorStops();
    for (std::size_t i = 0; i < colours.size(); ++i)
        gradient.setColorStopAt(static_cast<double>(i) / 4.0, colours[i]);
    gradient.setNanHandling(QCPColorGradient::nhTransparent);
    return gradient;
}

// Blue over near-white to red. The near-white stop sits at 0.5, which is zero only because
// UpdateColours makes the range symmetric whenever it picks this gradient.
QCPColorGradient DivergingGradient()
{
    return GradientThrough({QColor(33, 102, 172), QColor(146, 197, 222), QColor(247, 247, 247),
                            QColor(244, 165, 130), QColor(178, 24, 43)});
}

// Dark violet to yellow, for values that do not lie on both sides of zero and so need no neutral
// middle.
QCPColorGradient SequentialGradient()
{
    return GradientThrough({QColor(68, 1, 84), QColor(59, 82, 139), QColor(33, 145, 140), QColor(94, 201, 98),
                            QColor(253, 231, 37)});
}

QString Real(double value, char separator) { return QString::fromStdString(RealToText(value, separator)); }

}  // namespace

SeriesMap::SeriesMap(QWidget* parent) : ChartBase(parent), menu_(new QMenu(this))
{
    plot_->setInteractions(QCP::iRangeZoom | QCP::iRangeDrag);
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);

    map_ = new QCPColorMap(plot_->xAxis, plot_->yAxis);
    // Without interpolation a cell keeps the value of one record and column instead of a blend
    // with its neighbours.
    map_->setInterpolate(false);
    // The map reaches half a cell beyond its data range, which fits the ranges Rebuild passes:
    // they run between the centres of the outermost cells.
    map_->setTightBoundary(false);
    scale_ = new QCPColorScale(plot_);
    plot_->plotLayout()->addElement(0, 1, scale_);
    scale_->setType(QCPAxis::atRight);
    map_->setColorScale(scale_);
    // The scale as tall as the map.
    auto* margins = new QCPMarginGroup(plot_);
    plot_->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    scale_->setMarginGroup(QCP::msBottom | QCP::msTop, margins);

    // The crosshair changes on every click; on a layer of its own, under
    // the readout's, it is redrawn without the map under it.
    plot_->addLayer(kOverlayLayer, plot_->layer(kReadoutLayer), QCustomPlot::limBelow);
    plot_->layer(kOverlayLayer)->setMode(QCPLayer::lmBuffered);
    columnLine_ = new QCPItemStraightLine(plot_);
    recordLine_ = new QCPItemStraightLine(plot_);
    for (QCPItemStraightLine* line : {columnLine_, recordLine_}) {
        line->setLayer(kOverlayLayer);
        line->setPen(QPen(kCrosshairColor, 1, Qt::DashLine));
        line->setVisible(false);
    }
    // What the robust range leaves out, beside the colour bar.
    note_ = new QCPItemText(plot_);
    // Placed by ratio of the axis rect, the note stays in the lower right corner whatever the
    // zoom.
    note_->position->setType(QCPItemPosition::ptAxisRectRatio);
    note_->position->setCoords(0.99, 0.98);
    note_->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
    note_->setPadding(QMargins(6, 2, 6, 2));
    note_->setBrush(QColor(255, 255, 255, 230));
    note_->setVisible(false);

    // Both axes report separately, so setting the two ranges in turn would build two grids;
    // ResetView holds that back with rebuilding_.
    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { Rebuild(); });
    connect(plot_->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { Rebuild(); });
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        ReadoutAt(event->position());
    });
    // Kept for the release, which tells a click from a drag by the distance moved: 3 pixels across
    // and 1 down make 4, still a click; 3 and 2 make 5, a drag.
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) { pressAt_ = event->position(); });
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
        // A click, not the end of a drag.
        if (event->button() != Qt::LeftButton || (event->position() - pressAt_).manhattanLength() > 4)
            return;
        // The event's position is in plot_'s coordinates while CellAt expects this widget's, hence
        // the mapping.
        if (const auto cell = CellAt(plot_->mapTo(this, event->position())))
            SetCrosshair(cell->column, cell->record);
    });
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this] { ResetView(); });
    connect(plot_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto cell = CellAt(plot_->mapTo(this, QPointF(at)));
        if (!cell)
            return;
        // The crosshair moves before the menu opens, so an action that reads it finds the cell
        // under the pointer.
        SetCrosshair(cell->column, cell->record);
        menu_->popup(plot_->mapToGlobal(at));
    });
    // Starts in the empty state. Clear touches the map, both lines, the readout and the hint, so
    // it has to come after they are made.
    Clear(QString());
}

SeriesMap::~SeriesMap() = default;

// Takes over a new series and drops values set by SetShownValues, which belonged to the old one.
// The series is stored before the cells are computed because ColumnX reads series_. The crosshair
// is set without emitting CrosshairMoved, unlike in SetCrosshair.
void SeriesMap::SetSeries(std::shared_ptr<const Series> series, char separator, long long column, long long record)
{
    series_ = std::move(series);
    shownValues_.reset();
    separator_ = separator;
    // A null series, one without records and one without columns all end in the empty map with a
    // hint, so the code below can rely on at least one cell.
    if (!series_ || series_->records == 0 || series_->valueCount <= 0) {
        Clear(QStringLiteral("The series has no records"));
        return;
    }
    const Series& s = *series_;
    // A clock set back leaves the times out of order: each record is still
    // the band from its time to the next larger one.
    std::vector<double> xs(static_cast<std::size_t>(s.valueCount));
    for (long long c = 1; c <= s.valueCount; ++c)
        xs[static_cast<std::size_t>(c - 1)] = ColumnX(c);
    cells_ = MapCells(s.times, xs);

    plot_->yAxis->setLabel(QString::fromStdString(TimeAxisTitle(s.timeUnit)));
    if (s.wavelengths.empty())
        plot_->xAxis->setLabel(QStringLiteral("column"));
    else if (s.wavelengthUnit.empty())
        plot_->xAxis->setLabel(QStringLiteral("wavelength"));
    else
        plot_->xAxis->setLabel(QStringLiteral("wavelength [%1]").arg(QString::fromStdString(s.wavelengthUnit)));
    // Kept apart from the axis label because SetShownValues can replace the label and needs this
    // title to restore it.
    valueTitle_ = QString::fromStdString(ValueAxisTitle(s.headerUnit, s.valueUnit));
    scale_->axis()->setLabel(valueTitle_);
    plot_->xAxis->setTicker(TickerFor<SeparatorTicker>(plot_->xAxis, separator));
    scale_->axis()->setTicker(TickerFor<SeparatorTicker>(scale_->axis(), separator));
    SetTimeScale(GetTimeScale(), linearUntil_);  // the time axis' ticker with this separator

    hint_->setVisible(false);
    map_->setVisible(true);
    plot_->xAxis->setTickLabels(true);
    plot_->yAxis->setTickLabels(true);
    UpdateColours();
    // Clipped like SetCrosshair: with 100 columns, 0 becomes 1 and 120 becomes 100.
    column_ = std::clamp(column, 1LL, static_cast<long long>(s.valueCount));
    record_ = std::clamp(record, 1LL, s.records);
    ResetView();
    PlaceCrosshair();
}

// Colours the same cells by other values, laid out record by record like the series' own; null
// goes back to those. The view and the crosshair stay where they are, as the cells do not change.
void SeriesMap::SetShownValues(std::shared_ptr<const std::vector<double>> values, const QString& title)
{
    if (!series_)
        return;
    if (values && values->size() != series_->values.size())
        values.reset();  // not this series' layout: the series' own
    shownValues_ = std::move(values);
    scale_->axis()->setLabel(shownValues_ ? title : valueTitle_);
    UpdateColours();
    Rebuild();
}

// Record and column are 1-based and not checked here. With 5 columns, record 3 and column 2 give
// index 2 * 5 + 1 = 11.
double SeriesMap::ShownValue(long long record, long long column) const
{
    if (!shownValues_)
        return series_->Value(record, column);
    return (*shownValues_)[static_cast<std::size_t>((record - 1) * series_->valueCount + (column - 1))];
}

// Column and record 0 mean that there is no crosshair; PlaceCrosshair tests for it. The time scale
// is kept for the next series.
void SeriesMap::Clear(const QString& hint)
{
    series_.reset();
    shownValues_.reset();
    cells_ = MapCells();
    column_ = 0;
    record_ = 0;
    map_->data()->clear();
    map_->setVisible(false);
    columnLine_->setVisible(false);
    recordLine_->setVisible(false);
    readout_->setVisible(false);
    hint_->setText(hint);
    hint_->setVisible(true);
    plot_->xAxis->setTickLabels(false);
    plot_->yAxis->setTickLabels(false);
    Replot();
}

void SeriesMap::SetLogTime(bool log) { SetTimeScale(log ? TimeScale::Log : TimeScale::Linear); }

bool SeriesMap::LogTime() const { return plot_->yAxis->scaleType() == QCPAxis::stLogarithmic; }

// linearUntil_ is both the linear span and the mark of the lin-log scale: it is above 0 there and
// 0 otherwise. A span of 0 or less is taken as 1. Log uses the axis' own logarithmic type, whereas
// lin-log keeps a linear axis and transforms the coordinates, so linearUntil_ must be set before
// the ticker is made and the view reset.
void SeriesMap::SetTimeScale(TimeScale scale, double linearUntil)
{
    linearUntil_ = scale == TimeScale::LinLog ? (linearUntil > 0 ? linearUntil : 1) : 0;
    const bool log = scale == TimeScale::Log;
    plot_->yAxis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    plot_->yAxis->setTicker(linearUntil_ > 0 ? TickerFor<LinLogTicker>(plot_->yAxis, separator_, linearUntil_)
                            : log            ? TickerFor<SeparatorLogTicker>(plot_->yAxis, separator_)
                                             : TickerFor<SeparatorTicker>(plot_->yAxis, separator_));
    // The old range is in the old scale's coordinates, so the zoom cannot be carried over.
    if (series_)
        ResetView();
}

// Lin-log is tested first, since its axis type is linear and would otherwise be reported as such.
SeriesMap::TimeScale SeriesMap::GetTimeScale() const
{
    return linearUntil_ > 0 ? TimeScale::LinLog : LogTime() ? TimeScale::Log : TimeScale::Linear;
}

// Must be used for anything placed on the y axis; the value is the time itself unless the scale is
// lin-log.
double SeriesMap::AxisY(double t) const { return linearUntil_ > 0 ? LinLogX(t, linearUntil_) : t; }

double SeriesMap::TimeOf(double axisY) const { return linearUntil_ > 0 ? LinLogTime(axisY, linearUntil_) : axisY; }

// Without a series only the flag is kept, and SetSeries applies it. The grid holds values rather
// than colours, so a new range needs a replot but no Rebuild.
void SeriesMap::SetRobustRange(bool robust)
{
    robust_ = robust;
    if (series_) {
        UpdateColours();
        Replot();
    }
}

void SeriesMap::SetCrosshair(long long column, long long record)
{
    if (!series_)
        return;
    column = std::clamp(column, 1LL, static_cast<long long>(series_->valueCount));
    record = std::clamp(record, 1LL, series_->records);
    // An unchanged cell emits nothing, so a receiver that sets the same crosshair back does not
    // start a loop.
    if (column == column_ && record == record_)
        return;
    column_ = column;
    record_ = record;
    PlaceCrosshair();
    emit CrosshairMoved(column_, record_);
}

// The column's wavelength, or its number when the series has none. The column must be within 1 to
// valueCount, as it indexes the wavelengths unchecked.
double SeriesMap::ColumnX(long long column) const
{
    if (series_ && !series_->wavelengths.empty())
        return series_->wavelengths[static_cast<std::size_t>(column - 1)];
    return static_cast<double>(column);
}

// Takes a position in this widget's coordinates. Gives nothing outside the axis rect, and nothing
// where MapCells answers 0, its sign for a place off the series.
std::optional<SeriesMap::Cell> SeriesMap::CellAt(QPointF position) const
{
    if (!series_)
        return std::nullopt;
    const QPointF at = plot_->mapFrom(this, position);
    if (!plot_->axisRect()->rect().contains(at.toPoint()))
        return std::nullopt;
    const long long column = cells_.ColumnAt(plot_->xAxis->pixelToCoord(at.x()));
    const long long record = cells_.RecordAt(TimeOf(plot_->yAxis->pixelToCoord(at.y())));
    if (column == 0 || record == 0)
        return std::nullopt;
    return Cell{column, record};
}

// The way back from CellAt, for an x in ColumnX's terms and a time. The result is not clipped, so
// it can lie outside the visible map after a zoom.
QPointF SeriesMap::PositionOf(double x, double time) const
{
    return plot_->mapTo(this, QPointF(plot_->xAxis->coordToPixel(x), plot_->yAxis->coordToPixel(AxisY(time))));
}

QString SeriesMap::ReadoutAt(QPointF position)
{
    const auto cell = CellAt(position);
    if (!cell) {
        ClearReadout();
        return {};
    }
    const Series& s = *series_;
    // There may be fewer labels than columns. The conditional yields a temporary string, which the
    // reference keeps alive to the end of the function.
    const std::string& label = s.labels.size() >= static_cast<std::size_t>(cell->column)
                                   ? s.labels[static_cast<std::size_t>(cell->column - 1)]
                                   : std::string();
    // The time is that of the record hit, not the one read off the axis under the pointer.
    QString text = QStringLiteral("time = %1").arg(Real(s.times[static_cast<std::size_t>(cell->record - 1)], separator_));
    if (!s.timeUnit.empty())
        text += QStringLiteral(" ") + QString::fromStdString(s.timeUnit);
    text += QStringLiteral("   column %1").arg(cell->column);
    if (!label.empty())
        text += QStringLiteral(" (%1)").arg(QString::fromStdString(label));
    const double value = ShownValue(cell->record, cell->column);
    text += std::isnan(value) ? QStringLiteral("   outside the fit")
                              : QStringLiteral("   %1 = %2").arg(valueTitle_, Real(value, separator_));
    ShowReadout(text);
    return text;
}

// The range in force, after the widening in UpdateColours, so it can reach beyond the lowest and
// highest value.
std::pair<double, double> SeriesMap::ColourRange() const
{
    const QCPRange range = map_->dataRange();
    return {range.lower, range.upper};
}

void SeriesMap::ResetView()
{
    if (!series_)
        return;
    const MapCells::Span xs = cells_.XSpan();
    // Lin-log counts as not logarithmic here; its times are transformed by AxisY afterwards.
    const MapCells::Span times = cells_.TimeSpan(LogTime());
    rebuilding_ = true;  // one grid for both ranges
    plot_->xAxis->setRange(xs.low, xs.high);
    plot_->yAxis->setRange(AxisY(times.low), AxisY(times.high));
    rebuilding_ = false;
    Rebuild();
    // The record line's coordinate depends on the time scale, so it is placed again after
    // SetTimeScale has come through here.
    PlaceCrosshair();
}

// Sets the gradient, the range and the note from the values now shown. It does not redraw: callers
// follow it with Replot, or with Rebuild when the cells change too.
void SeriesMap::UpdateColours()
{
    const std::vector<double>& values = shownValues_ ? *shownValues_ : series_->values;
    // Blank cells (NaN) take no part in the range.
    const quorvel::ColourRange plain = PlainColourRange(values);
    const double lowest = plain.low;
    const double highest = plain.high;
    const quorvel::ColourRange shown = robust_ ? RobustColourRange(values) : plain;
    const double lo = shown.low;
    const double hi = shown.high;
    colourNote_ = shown.clipped == 0 ? QString()
                  : shown.clipped == 1
                      ? QStringLiteral("robust colours: 1 extreme value clipped")
                      : QStringLiteral("robust colours: %1 extreme values clipped").arg(shown.clipped);
    note_->setText(colourNote_);
    note_->setVisible(!colourNote_.isEmpty());
    // Decided by the full range, not the robust one, so switching robust colours on or off does
    // not change the gradient.
    diverging_ = lowest < 0 && highest > 0;
    QCPRange range;
    if (diverging_) {
        // The larger side counts for both: -2 to 5 becomes -5 to 5, with zero in the gradient's
        // middle.
        const double reach = std::max(std::abs(lo), std::abs(hi));
        range = QCPRange(-reach, reach);
    } else {
        range = QCPRange(lo, hi);
    }
    // Equal values leave a range of no width, which is opened by 5 % each way: 20 gives 19 to 21.
    // Zero has no share to take and gives -0.5 to 0.5.
    if (!(range.size() > 0)) {
        const double half = range.lower != 0 ? std::abs(range.lower) * 0.05 : 0.5;
        range = QCPRange(range.lower - half, range.upper + half);
    }
    map_->setGradient(diverging_ ? DivergingGradient() : SequentialGradient());
    map_->setDataRange(range);
}

// Fills a new grid for the current view by looking up, for each cell's centre, which record and
// column cover it. Does nothing without a series or while ResetView is setting both ranges.
void SeriesMap::Rebuild()
{
    if (!series_ || rebuilding_)
        return;
    const bool log = LogTime();
    const QCPRange xRange = plot_->xAxis->range();
    const QCPRange tRange = plot_->yAxis->range();
    const std::vector<double> xs = CellCentres(xRange.lower, xRange.upper, kGridCells, false);
    const std::vector<double> ts = CellCentres(tRange.lower, tRange.upper, kGridCells, log);
    // The columns are the same for every row, so they are looked up once here instead of once per
    // cell.
    std::vector<long long> columns(xs.size());
    std::transform(xs.begin(), xs.end(), columns.begin(), [this](double x) { return cells_.ColumnAt(x); });
    auto* data = new QCPColorMapData(kGridCells, kGridCells, QCPRange(xs.front(), xs.back()),
                                     QCPRange(ts.front(), ts.back()));
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    for (int row = 0; row < kGridCells; ++row) {
        // The centres are axis coordinates, so on the lin-log scale they have to be turned into
        // times before the lookup.
        const long long record = cells_.RecordAt(TimeOf(ts[static_cast<std::size_t>(row)]));
        for (int key = 0; key < kGridCells; ++key) {
            const long long column = columns[static_cast<std::size_t>(key)];
            // Cells off the series become NaN, which the gradient draws transparent.
            data->setCell(key, row, record == 0 || column == 0 ? kNone : ShownValue(record, column));
        }
    }
    // The map takes ownership of the new grid and deletes the one it had.
    map_->setData(data);
    Replot();
}

void SeriesMap::PlaceCrosshair()
{
    if (!series_ || column_ == 0) {
        columnLine_->setVisible(false);
        recordLine_->setVisible(false);
        return;
    }
    const double x = ColumnX(column_);
    const double t = AxisY(series_->times[static_cast<std::size_t>(record_ - 1)]);
    // The item runs without end through its two points, so 0 and 1 only give the direction.
    columnLine_->point1->setCoords(x, 0);
    columnLine_->point2->setCoords(x, 1);
    recordLine_->point1->setCoords(0, t);
    recordLine_->point2->setCoords(1, t);
    columnLine_->setVisible(true);
    recordLine_->setVisible(true);
    // Only the crosshair's buffered layer is redrawn, which spares drawing the map on each move.
    if (isVisible())
        plot_->layer(kOverlayLayer)->replot();
    else
        Replot();  // drawn whole when shown
}

// Handles keys that reach plot_ while a series is shown. Returning true consumes them, even at an
// edge where SetCrosshair clips the step and nothing moves. Up goes to the next record number, a
// later time unless the clock was set back.
bool SeriesMap::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot_ && event->type() == QEvent::KeyPress && series_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
            SetCrosshair(column_ - 1, record_);
            return true;
        case Qt::Key_Right:
            SetCrosshair(column_ + 1, record_);
            return true;
        case Qt::Key_Up:
            SetCrosshair(column_, record_ + 1);
            return true;
        case Qt::Key_Down:
            SetCrosshair(column_, record_ - 1);
            return true;
        case Qt::Key_Home:
            ResetView();
            return true;
        default:
            break;
        }
    }
    return ChartBase::eventFilter(watched, event);
}

}  // namespace quorvel
