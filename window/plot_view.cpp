// The main window's side of the plot: the "View" menu, the plot window that
// follows the last "OK", and the column chosen there for the next one.

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <utility>

#include "window/main_window.h"
#include "window/plot/column_choice.h"
#include "window/plot/plot_window.h"

namespace quorvel {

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
    connect(Plot1, &QAction::toggled, PlotWindow1, &QWidget::setVisible);
    connect(PlotWindow1, &PlotWindow::Closed, Plot1, [this] { Plot1->setChecked(false); });
    connect(this, &TForm1::TraceChanged, PlotWindow1, [this] {
        if (!LastTrace()) {
            PlotWindow1->Clear();
            return;
        }
        // The lines of the table just made, handed over once: the map reads
        // the series from them (only when the plot window shows).
        PlotWindow1->Show(*LastTrace(), LastSeparator(), std::exchange(seriesForPlot_, nullptr), TraceName());
    });
    connect(PlotWindow1, &PlotWindow::ColumnChosen, ColumnChoice1, &PlotColumnChoice::Choose);
    connect(PlotWindow1, &PlotWindow::PeakColumnChosen, ColumnChoice1, &PlotColumnChoice::Forget);
    connect(ColumnChoice1, &PlotColumnChoice::Changed, PlotWindow1,
            [this] { PlotWindow1->ShowChoice(ColumnChoice1->Current()); });
}

}  // namespace quorvel
