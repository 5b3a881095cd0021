// The main window's side of the plot: the "View" menu and the plot window
// that follows the last "OK".

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "window/main_window.h"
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
    connect(Plot1, &QAction::toggled, PlotWindow1, &QWidget::setVisible);
    connect(PlotWindow1, &PlotWindow::Closed, Plot1, [this] { Plot1->setChecked(false); });
    connect(this, &TForm1::TraceChanged, PlotWindow1, [this] {
        if (LastTrace())
            PlotWindow1->ShowTrace(*LastTrace(), DecimalSeparator());
        else
            PlotWindow1->Clear();
    });
}

}  // namespace quorvel
