/*
 * Sets up the QCustomPlot that fills a chart, with a hint in the middle and a readout in the
 * corner, and decides when it is drawn. Replot queues a redraw of a visible chart and only marks a
 * hidden one, which showEvent makes good. ShowReadout and ClearReadout redraw the readout's
 * buffered layer alone. The constructor installs the chart as the plot's event filter, through
 * which the mouse leaving clears the readout.
 */
#include "window/plot/chart_base.h"

#include <QEvent>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <utility>

#include "window/plot/chart_parts.h"

namespace quorvel {
namespace {

const QColor kHintColor(120, 120, 120);

}  // namespace

ChartBase::ChartBase(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    setFocusProxy(plot_);
    plot_->setFocusPolicy(Qt::StrongFocus);
    plot_->setMouseTracking(true);
    plot_->installEventFilter(this);
    plot_->setLocale(QLocale::c());

    hint_ = new QCPItemText(plot_);
    hint_->position->setType(QCPItemPosition::ptAxisRectRatio);
    hint_->position->setCoords(0.5, 0.5);
    hint_->setColor(kHintColor);

    // The readout is redrawn on every mouse move; on a layer of its own it
    // is, without the chart under it.
    plot_->addLayer(kReadoutLayer);
    plot_->layer(kReadoutLayer)->setMode(QCPLayer::lmBuffered);
    readout_ = new QCPItemText(plot_);
    readout_->setLayer(kReadoutLayer);
    readout_->position->setType(QCPItemPosition::ptAxisRectRatio);
    // Fractions of the axis rect, so the text keeps its corner at any size; aligned right and top,
    // it grows leftwards as it gets longer.
    readout_->position->setCoords(0.99, 0.02);
    readout_->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    readout_->setPadding(QMargins(6, 3, 6, 3));
    readout_->setBrush(QColor(255, 255, 255, 230));
    readout_->setPen(QPen(QColor(160, 160, 160)));
    readout_->setVisible(false);

    // The tickers thin their labels at the axis rect's size of the layout
    // before: on screen, a size changed since is drawn by one more replot.
    connect(plot_, &QCustomPlot::beforeReplot, this, [this] { laying_ = true; });
    connect(plot_, &QCustomPlot::afterLayout, this, [this] {
        const QSize size = plot_->axisRect()->rect().size();
        // Only a layout inside a replot counts. The size is remembered before the extra replot is
        // queued: that one, finding it unchanged, queues nothing, which ends the chain.
        if (laying_ && size != tickedSize_) {
            tickedSize_ = size;
            plot_->replot(QCustomPlot::rpQueuedReplot);
        }
    });
    connect(plot_, &QCustomPlot::afterReplot, this, [this] { laying_ = false; });
}

ChartBase::~ChartBase() = default;

QString ChartBase::Hint() const { return hint_->visible() ? hint_->text() : QString(); }

QString ChartBase::Readout() const { return readout_->visible() ? readout_->text() : QString(); }

void ChartBase::Replot()
{
    if (isVisible())
        plot_->replot(QCustomPlot::rpQueuedReplot);
    else
        stale_ = true;
}

// Changes the flag only; the caller redraws.
void ChartBase::HideReadout() { readout_->setVisible(false); }

void ChartBase::ClearReadout()
{
    HideReadout();
    plot_->layer(kReadoutLayer)->replot();
}

void ChartBase::ShowReadout(const QString& text)
{
    readout_->setText(text);
    readout_->setVisible(true);
    plot_->layer(kReadoutLayer)->replot();
}

bool ChartBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot_ && event->type() == QEvent::Leave)
        ClearReadout();
    return QWidget::eventFilter(watched, event);
}

void ChartBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The mark is cleared as it is read, so changes missed while hidden cost one redraw.
    if (std::exchange(stale_, false))
        plot_->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace quorvel
