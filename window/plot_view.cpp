// The main window's side of the plot: the "View" menu, the plot window that
// follows the last "OK", and the column chosen there for the next one.

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <functional>
#include <memory>
#include <utility>

#include "window/elided_label.h"
#include "window/main_window.h"
#include "window/plot/column_choice.h"
#include "window/plot/plot_window.h"
#include "window/screen_fit.h"
#include "window/status_text.h"

namespace quorvel {
namespace {

// A click on the status line while it offers the largest band instead of a
// spike: "Use it".
class StatusOffer : public QObject {
public:
    StatusOffer(ElidedLabel* label, std::function<void()> use) : QObject(label), label_(label), use_(std::move(use))
    {
        label->installEventFilter(this);
    }
    // Offered while the status line is `status`: another status (a load,
    // another "OK") ends the offer.
    void Offer(const QString& status)
    {
        status_ = status;
        label_->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != label_ || event->type() != QEvent::MouseButtonRelease || status_.isEmpty())
            return false;
        if (label_->text() == status_)
            use_();
        else
            Withdraw();
        return false;
    }

public:
    void Withdraw()
    {
        status_.clear();
        label_->unsetCursor();
    }

private:
    ElidedLabel* label_;
    std::function<void()> use_;
    QString status_;
};

}  // namespace

void TForm1::CreatePlotView()
{
    // "View" stands right of "File", whatever menus follow.
    View1 = new QMenu(QStringLiteral("View"), MainMenu1);
    const QList<QAction*> menus = MainMenu1->actions();
    const qsizetype file = menus.indexOf(File1->menuAction());
    MainMenu1->insertMenu(file + 1 < menus.size() ? menus[file + 1] : nullptr, View1);
    Plot1 = View1->addAction(QStringLiteral("Plot"));
    Plot1->setCheckable(true);

    PlotWindow1 = new PlotWindow(this);
    PlotWindow1->setWindowIcon(windowIcon());
    ColumnChoice1 = new PlotColumnChoice(this);
    connect(Plot1, &QAction::toggled, this, [this](bool on) {
        if (on && !plotPlaced_) {
            const QScreen* screen = this->screen();
            if (screen != nullptr)
                PlacePlotWindow(screen->availableGeometry());
        }
        PlotWindow1->setVisible(on);
    });
    connect(PlotWindow1, &PlotWindow::Closed, Plot1, [this] { Plot1->setChecked(false); });
    // What "OK" left in the status line, taken before the plot reads the
    // series (connected first, it runs first).
    auto okStatus = std::make_shared<QString>();
    auto* offer = new StatusOffer(Label1, [this] { PlotWindow1->UseLargestBand(); });
    connect(this, &TForm1::TraceChanged, this, [this, okStatus, offer] {
        *okStatus = Label1->text();
        offer->Withdraw();
    });
    connect(this, &TForm1::TraceChanged, PlotWindow1, [this] {
        if (!LastTrace()) {
            PlotWindow1->Clear();
            return;
        }
        // The lines of the table just made, handed over once: the map reads
        // the series from them (only when the plot window shows).
        PlotWindow1->Show(*LastTrace(), LastSeparator(), std::exchange(seriesForPlot_, nullptr), TraceName());
    });
    // The spike note goes into the status line only while it still says
    // what "OK" left there: the series is read when the plot window is
    // first shown, which may come after the user has done something else.
    connect(PlotWindow1, &PlotWindow::PeakSpikeFound, this, [this, okStatus, offer](const QString& note) {
        if (!LastTrace() || Label1->text() != *okStatus)
            return;
        Label1->SetStatus(WithPeakSpike(*okStatus, note));
        offer->Offer(Label1->text());
    });
    connect(PlotWindow1, &PlotWindow::ColumnChosen, ColumnChoice1, &PlotColumnChoice::Choose);
    connect(PlotWindow1, &PlotWindow::PeakColumnChosen, ColumnChoice1, &PlotColumnChoice::Forget);
    connect(ColumnChoice1, &PlotColumnChoice::Changed, PlotWindow1,
            [this] { PlotWindow1->ShowChoice(ColumnChoice1->Current()); });
}

void TForm1::PlacePlotWindow(const QRect& available)
{
    plotPlaced_ = true;
    // Both windows wear the same frame; before the plot window is shown its
    // own is not known.
    const QMargins frame = FrameMargins();
    if (PlotWindow1->RestoreLayout()) {
        // Kept from a larger screen, or one no longer there: moved in.
        const QRect kept(PlotWindow1->pos(), PlotWindow1->size().grownBy(frame));
        const QRect fitted = FittedFrame(kept, available);
        if (fitted != kept) {
            PlotWindow1->move(fitted.topLeft());
            PlotWindow1->resize(fitted.size().shrunkBy(frame));
        }
        return;
    }
    const QRect main(pos(), size().grownBy(frame));
    const QRect buttons(Panel2->mapToGlobal(QPoint(0, 0)), Panel2->size());
    // 1400 x 860 where the screen has room for it. Narrower than 1000 or
    // lower than 640 the dock takes most of the width and the three charts
    // share what is left, too small to read: then the plot window goes over
    // the main window's panes instead (above its buttons, on a 1366 x 768
    // screen).
    const QRect outer = BesideFrame(QSize(1400, 860).grownBy(frame), QSize(1000, 640), main, buttons, available);
    PlotWindow1->move(outer.topLeft());
    PlotWindow1->resize(outer.size().shrunkBy(frame));
}

}  // namespace quorvel
