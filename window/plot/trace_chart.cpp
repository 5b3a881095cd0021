#include "window/plot/trace_chart.h"

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "conversion/number_text.h"
#include "window/plot/chart_parts.h"

namespace quorvel {
namespace {

const QColor kCurveColor(31, 102, 170);
const QColor kMarkerColor(200, 40, 40);
const QColor kHintColor(120, 120, 120);
const QColor kFitColor(220, 30, 30);

// Up to this many points each one is drawn as a dot on the line; more would
// run together into a thicker line.
constexpr std::size_t kMaxDottedPoints = 120;

// Room around the series so that its ends and its peak do not sit on the
// frame: a share of each axis' span.
constexpr double kViewMargin = 0.04;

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

TraceChart::TraceChart(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    setFocusProxy(plot_);
    plot_->setFocusPolicy(Qt::StrongFocus);
    plot_->setMouseTracking(true);
    plot_->installEventFilter(this);
    plot_->setLocale(QLocale::c());

    // A left drag draws a rectangle to zoom into; the wheel zooms too.
    plot_->setInteraction(QCP::iRangeZoom);
    plot_->setSelectionRectMode(QCP::srmZoom);
    // Large series: the line is drawn from a few points per pixel column
    // (the graph's adaptive sampling); the data itself keeps every point.
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    // The legend lists the curves we name, not every plottable made.
    plot_->setAutoAddPlottableToLegend(false);
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignLeft | Qt::AlignTop);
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

    hint_ = new QCPItemText(plot_);
    hint_->position->setType(QCPItemPosition::ptAxisRectRatio);
    hint_->position->setCoords(0.5, 0.5);
    hint_->setColor(kHintColor);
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

    plot_->addLayer(kReadoutLayer);
    plot_->layer(kReadoutLayer)->setMode(QCPLayer::lmBuffered);
    readoutPoint_ = new QCPItemTracer(plot_);
    readoutPoint_->setLayer(kReadoutLayer);
    readoutPoint_->setStyle(QCPItemTracer::tsCircle);
    readoutPoint_->setSize(8);
    readoutPoint_->setPen(QPen(Qt::black, 1.5));
    readoutText_ = new QCPItemText(plot_);
    readoutText_->setLayer(kReadoutLayer);
    readoutText_->position->setType(QCPItemPosition::ptAxisRectRatio);
    readoutText_->position->setCoords(0.99, 0.02);
    readoutText_->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    readoutText_->setPadding(QMargins(6, 3, 6, 3));
    readoutText_->setBrush(QColor(255, 255, 255, 230));
    readoutText_->setPen(QPen(QColor(160, 160, 160)));
    HideReadout();

    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) { ReadoutAt(event->position()); });
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this] { ResetView(); });
    SetDecimalSeparator('.');
    Clear(QString());
}

TraceChart::~TraceChart() = default;

void TraceChart::SetTitle(const QString& title)
{
    title_->setText(title);
    Replot();
}

void TraceChart::SetAxisTitles(const QString& x, const QString& y)
{
    plot_->xAxis->setLabel(x);
    plot_->yAxis->setLabel(y);
    Replot();
}

void TraceChart::SetDecimalSeparator(char separator)
{
    separator_ = separator;
    SetLogAxes(logX_, logY_);
}

void TraceChart::SetLogAxes(bool x, bool y)
{
    logX_ = x;
    logY_ = y;
    const auto ticker = [this](bool log) {
        return log ? QSharedPointer<QCPAxisTicker>(new SeparatorLogTicker(separator_))
                   : QSharedPointer<QCPAxisTicker>(new SeparatorTicker(separator_));
    };
    plot_->xAxis->setScaleType(x ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    plot_->xAxis->setTicker(ticker(x));
    plot_->yAxis->setScaleType(y ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    plot_->yAxis->setTicker(ticker(y));
    if (series_)
        ResetView();
    else
        Replot();
}

void TraceChart::SetLegendPlace(Qt::Alignment corner, bool oneRow)
{
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, corner);
    plot_->legend->setWrap(0);
    plot_->legend->setFillOrder(oneRow ? QCPLayoutGrid::foColumnsFirst : QCPLayoutGrid::foRowsFirst);
    Replot();
}

void TraceChart::SetLegendAlways(bool always)
{
    legendAlways_ = always;
    if (always && series_ && !plot_->legend->visible()) {
        plot_->legend->clearItems();
        series_->addToLegend();
        plot_->legend->setVisible(true);
    }
    Replot();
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
    series_ = AddLine(plot_, xs, ys, QPen(kCurveColor, 1.5), dots);
    if (legendAlways_)
        plot_->legend->setVisible(true);
    if (plot_->legend->visible()) {
        plot_->legend->clearItems();
        series_->addToLegend();
        for (QCPAbstractPlottable* curve : curves_)
            curve->addToLegend();
    }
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
        QCPAbstractPlottable* line = AddLine(plot_, curve.xs, curve.ys,
                                             QPen(curve.color, 1.5),
                                             QCPScatterStyle(QCPScatterStyle::ssNone));
        line->setName(curve.name);
        curves_.push_back(line);
    }
    plot_->legend->clearItems();
    const bool legend = !curves_.empty() || legendAlways_;
    if (legend) {
        if (series_) {
            series_->setName(seriesName);
            series_->addToLegend();
        }
        for (QCPAbstractPlottable* curve : curves_)
            curve->addToLegend();
    }
    plot_->legend->setVisible(legend);
    Replot();
}

void TraceChart::SetFitCurve(const std::vector<double>& xs, const std::vector<double>& ys)
{
    if (fit_)
        plot_->removePlottable(std::exchange(fit_, nullptr));
    if (!xs.empty())
        fit_ = AddLine(plot_, xs, ys, QPen(kFitColor, 2), QCPScatterStyle(QCPScatterStyle::ssNone));
    Replot();
}

std::vector<QPointF> TraceChart::FitCurvePoints() const
{
    std::vector<QPointF> points;
    ForEachPoint(fit_, [&](double x, double y) { points.emplace_back(x, y); });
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

void TraceChart::SetMarker(double x, double y)
{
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
    ForEachPoint(series_, [&](double x, double y) { points.emplace_back(x, y); });
    return points;
}

std::optional<QPointF> TraceChart::Marker() const
{
    if (!markerPoint_->visible())
        return std::nullopt;
    return markerPoint_->position->coords();
}

QString TraceChart::Title() const { return title_->text(); }

QString TraceChart::Hint() const { return hint_->visible() ? hint_->text() : QString(); }

QColor TraceChart::CurveColor() const { return kCurveColor; }

QPointF TraceChart::PositionOf(QPointF point) const
{
    return plot_->mapTo(this, QPointF(plot_->xAxis->coordToPixel(point.x()), plot_->yAxis->coordToPixel(point.y())));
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
        HideReadout();
        plot_->layer(kReadoutLayer)->replot();
        return {};
    }
    readoutPoint_->position->setCoords(*nearest);
    readoutText_->setText(QStringLiteral("%1 = %2   %3 = %4")
                              .arg(plot_->xAxis->label(),
                                   QString::fromStdString(RealToText(nearest->x(), separator_)),
                                   plot_->yAxis->label(),
                                   QString::fromStdString(RealToText(nearest->y(), separator_))));
    readoutPoint_->setVisible(true);
    readoutText_->setVisible(true);
    plot_->layer(kReadoutLayer)->replot();
    return readoutText_->text();
}

QString TraceChart::Readout() const { return readoutText_->visible() ? readoutText_->text() : QString(); }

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
            xs.expand(marker->x());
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

QByteArray TraceChart::ComposedImage(const std::vector<ImagePart>& parts, QSize size, ImageFormat format,
                                     const QString& title)
{
    if (parts.empty() || size.isEmpty())
        return {};
    // The readout follows the mouse; it is no part of the picture.
    for (const ImagePart& part : parts) {
        if (QCPLayer* readout = part.plot->layer(kReadoutLayer))
            readout->setVisible(false);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool made = false;
    if (format == ImageFormat::Png) {
        // In the screen's pixels: sharp on a high-density screen too.
        const double scale = parts.front().plot->devicePixelRatioF();
        QImage image(qRound(size.width() * scale), qRound(size.height() * scale), QImage::Format_RGB32);
        if (!image.isNull()) {
            image.fill(Qt::white);
            QPainter painter(&image);
            for (const ImagePart& part : parts) {
                QImage piece = part.plot->toPixmap(part.plot->width(), part.plot->height(), scale).toImage();
                piece.setDevicePixelRatio(1);
                painter.drawImage(QPoint(qRound(part.offset.x() * scale), qRound(part.offset.y() * scale)), piece);
            }
            painter.end();
            if (!title.isEmpty())
                image.setText(QStringLiteral("Title"), title);
            made = image.save(&buffer, "PNG");
        }
    } else {
        // One page the size of the picture, in the screen's units, so that
        // text and lines keep the proportions they have on screen.
        QPdfWriter writer(&buffer);
        const int dpi = parts.front().plot->logicalDpiX();
        writer.setResolution(dpi);
        writer.setCreator(QStringLiteral("Quorvel"));
        writer.setTitle(title);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(size) * 72.0 / dpi, QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QCPPainter painter;
        if (painter.begin(&writer)) {
            painter.setMode(QCPPainter::pmVectorized);
            for (const ImagePart& part : parts) {
                painter.save();
                painter.translate(part.offset);
                part.plot->toPainter(&painter, part.plot->width(), part.plot->height());
                painter.restore();
            }
            made = painter.end();
        }
    }
    for (const ImagePart& part : parts) {
        if (QCPLayer* readout = part.plot->layer(kReadoutLayer))
            readout->setVisible(true);
        part.plot->replot(QCustomPlot::rpQueuedReplot);
    }
    return made ? bytes : QByteArray();
}

bool TraceChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot_) {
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
                    emit RangeDragged(std::min(from, x), std::max(from, x));
                return true;
            }
        }
        if (event->type() == QEvent::Leave) {
            HideReadout();
            plot_->layer(kReadoutLayer)->replot();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TraceChart::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ReplotIfStale(*plot_, stale_);
}

void TraceChart::Replot()
{
    ReplotWhenShown(*this, *plot_, stale_);
}

void TraceChart::HideReadout()
{
    readoutPoint_->setVisible(false);
    readoutText_->setVisible(false);
}

}  // namespace quorvel
