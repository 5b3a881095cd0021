// The plot window's File menu: its exports, each through a save dialog of
// MakeSaveDialog, and what they write.

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>

#include "conversion/error.h"
#include "conversion/matrix_series.h"
#include "conversion/series_csv.h"
#include "window/checked_file_dialog.h"
#include "window/guarded.h"
#include "window/plot/chart_export.h"
#include "window/plot/fit_panel.h"
#include "window/plot/global_panel.h"
#include "window/plot/plot_window.h"
#include "window/plot/series_map.h"
#include "window/plot/trace_chart.h"
#include "window/save_file.h"

namespace quorvel {
namespace {

// Whatever the regional settings: other programs read CSV numbers with '.'.
const QString kCsvFilter = QStringLiteral("CSV, '.' as decimal point (*.csv)");

}  // namespace

// Fills the File menu and carries out its exports. Each save action opens a dialog kept in ui_,
// and the dialog's callback hands the chosen path to a method that gathers the data, throws Error
// when there is nothing to save, and writes the file or leaves that to a panel. Failures reach the
// user through ShowError. The dialogs and menu actions are made once, so state that changes later,
// such as exportPath_, series_ and csvTraces_, is read when an action runs. BuildFileMenu has to
// run before StartDialogsIn, which uses the dialogs it creates.
void PlotWindow::BuildFileMenu()
{
    ui_.File1 = menuBar()->addMenu(QStringLiteral("File"));
    ui_.SaveImage1 = ui_.File1->addAction(QStringLiteral("Save image…"));
    ui_.SaveImage1->setShortcut(QKeySequence::Save);
    ui_.SaveChart1 = ui_.File1->addAction(QStringLiteral("Save chart…"));
    ui_.CopyChart1 = ui_.File1->addAction(QStringLiteral("Copy chart"));
    ui_.ExportSeries1 = ui_.File1->addAction(QStringLiteral("Export series as…"));
    ui_.ExportTraces1 = ui_.File1->addAction(QStringLiteral("Export traces as CSV…"));
    ui_.SaveFitReport1 = ui_.File1->addAction(QStringLiteral("Save fit report…"));
    ui_.SaveGlobalReport1 = ui_.File1->addAction(QStringLiteral("Save global report…"));
    ui_.File1->addSeparator();
    ui_.Close1 = ui_.File1->addAction(QStringLiteral("Close"));
    ui_.Close1->setShortcut(QKeySequence::Close);
    connect(ui_.SaveImage1, &QAction::triggered, this, &PlotWindow::SaveImage1Click);
    connect(ui_.Close1, &QAction::triggered, this, &QWidget::close);

    // ShowError is looked up when a save fails: tests swap it after this.
    const auto showError = [this](const QString& text) { ShowError(text); };
    ui_.SaveDialog1 = MakeSaveDialog(this, QStringLiteral("Save image"),
                                     {QStringLiteral("PNG image (*.png)"), QStringLiteral("PDF document (*.pdf)")},
                                     [this](const QString& path) { SaveImage(path); }, showError);

    // The series goes out as CSV or in the ASCII layout of the global-analysis
    // tools; the traces as CSV only. The title and filters are set when it
    // opens.
    ui_.CsvDialog1 = MakeSaveDialog(
        this, QStringLiteral("Export series"), {kCsvFilter},
        [this](const QString& path) { csvTraces_ ? ExportTracesCsv(path) : ExportSeriesCsv(path); }, showError);
    // Opens `dialog` with the export's name and `ending` suggested, when
    // there is an export.
    const auto open = [this](CheckedFileDialog* dialog, const QString& ending) {
        // For an export named "run.1.csv" and the ending " traces.csv" this suggests "run.1
        // traces.csv": completeBaseName drops only the last suffix. With no export the dialog's
        // file name is left as it was.
        if (!exportPath_.isEmpty())
            dialog->selectFile(QFileInfo(exportPath_).completeBaseName() + ending);
        dialog->exec();
    };
    // One dialog serves both CSV exports. `open` is captured by copy because the connected lambdas
    // outlive this function.
    const auto exportCsv = [this, open](bool traces) {
        // Set before the dialog opens: its save callback reads the flag to choose between
        // ExportTracesCsv and ExportSeriesCsv.
        csvTraces_ = traces;
        ui_.CsvDialog1->setWindowTitle(traces ? QStringLiteral("Export traces as CSV") : QStringLiteral("Export series"));
        QStringList filters{kCsvFilter};
        // The ASCII layout is offered for the series only. ExportSeriesCsv recognises it by the
        // ".ascii" ending of the path, so the filter and that test belong together.
        if (!traces)
            filters << QStringLiteral("Glotaran ASCII, wavelength explicit (*.ascii)");
        ui_.CsvDialog1->setNameFilters(filters);
        ui_.CsvDialog1->setDefaultSuffix(QStringLiteral("csv"));
        open(ui_.CsvDialog1, traces ? QStringLiteral(" traces.csv") : QStringLiteral(".csv"));
    };
    connect(ui_.ExportSeries1, &QAction::triggered, this, [exportCsv] { exportCsv(false); });
    connect(ui_.ExportTraces1, &QAction::triggered, this, [exportCsv] { exportCsv(true); });

    ui_.FitDialog1 = MakeSaveDialog(this, QStringLiteral("Save fit report"), {kCsvFilter},
                                    [this](const QString& path) { SaveFitReport(path); }, showError);
    connect(ui_.SaveFitReport1, &QAction::triggered, this,
            [this, open] { open(ui_.FitDialog1, QStringLiteral(" fit.csv")); });

    ui_.GlobalDialog1 = MakeSaveDialog(this, QStringLiteral("Save global report"), {kCsvFilter},
                                       [this](const QString& path) { SaveGlobalReport(path); }, showError);
    connect(ui_.SaveGlobalReport1, &QAction::triggered, this,
            [this, open] { open(ui_.GlobalDialog1, QStringLiteral(" global.csv")); });

    ui_.ChartDialog1 = new ChartExportDialog(this, {QStringLiteral("Trace with fit and residuals"), QStringLiteral("Spectrum"),
                                                    QStringLiteral("Map with colour bar"),
                                                    QStringLiteral("Spectra of the global fit")});
    // The number is cast straight to Chart, so the names listed above must keep the enum's order.
    // A new chart needs a name there, an enum value and a case in ChartSourceOf.
    ui_.ChartDialog1->SourceOf = [this](int chart) { return ChartSourceOf(static_cast<Chart>(chart)); };
    ui_.ChartDialog1->ExportName = [this] { return ExportName(); };
    ui_.ChartDialog1->ShowError = showError;
    connect(ui_.SaveChart1, &QAction::triggered, ui_.ChartDialog1, &QDialog::open);
    // No save dialog stands between this action and its errors, so RunGuarded keeps an exception
    // from escaping into Qt's event loop. ShowError is read at the click here too.
    connect(ui_.CopyChart1, &QAction::triggered, this, [this] { RunGuarded([this] { ui_.ChartDialog1->Copy(); }, ShowError); });

    // One key per dialog; the series and trace exports share "csv" because they share the dialog.
    ui_.SaveDialog1->FolderKey = QStringLiteral("image");
    ui_.CsvDialog1->FolderKey = QStringLiteral("csv");
    ui_.FitDialog1->FolderKey = QStringLiteral("fitReport");
    ui_.GlobalDialog1->FolderKey = QStringLiteral("globalReport");
    StartDialogsIn({});
}

// Only the image dialog gets its file name here; the CSV and report dialogs get theirs from `open`
// each time they are shown. An empty path still goes to StartIn but suggests no name.
void PlotWindow::StartDialogsIn(const QString& exportPath)
{
    for (CheckedFileDialog* dialog : {ui_.SaveDialog1, ui_.CsvDialog1, ui_.FitDialog1, ui_.GlobalDialog1})
        dialog->StartIn(exportPath);
    if (!exportPath.isEmpty())
        ui_.SaveDialog1->selectFile(QFileInfo(exportPath).completeBaseName() + QStringLiteral(".png"));
}

void PlotWindow::SaveImage(const QString& path)
{
    // The ending alone decides: "plot.PDF" gives a PDF, while "plot.v2" or a name without an
    // ending gives PNG data.
    const auto format = QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0
                            ? WindowImageFormat::Pdf
                            : WindowImageFormat::Png;
    // Positions are taken relative to the central widget, whose size is also the size of the
    // image, so the charts keep their places in the window. mapTo needs that widget to be an
    // ancestor of each chart.
    QWidget* charts = centralWidget();
    std::vector<WindowImagePart> parts;
    for (const ChartBase* part : std::initializer_list<const ChartBase*>{ui_.MapView, ui_.TraceView, ui_.ResidualView, ui_.SpectrumView})
        parts.push_back({part->Plot(), part->mapTo(charts, QPoint(0, 0))});
    // Made whole in memory first, then written all or nothing.
    const QString title = exportPath_.isEmpty() ? QStringLiteral("Quorvel plot") : ExportName();
    const QByteArray bytes = WindowImageBytes(parts, charts->size(), format, title);
    // Thrown before SaveAllOrNothing is called, so a file already at `path` stays as it is.
    if (bytes.isEmpty())
        throw Error("Cannot create file " + path.toStdString());
    SaveAllOrNothing(path, bytes);
}

ChartSource PlotWindow::ChartSourceOf(Chart chart) const
{
    ChartSource source;
    // Builds the error without throwing it, so the `throw` stays visible in each case below.
    const auto empty = [](const char* what) {
        return Error(std::string("There is no ") + what + " to save: press OK with the plot window open");
    };
    switch (chart) {
    case Chart::Trace:
        if (ui_.TraceView->Points().empty())
            throw empty("trace");
        // Two parts the trace with its legend under it, one its residuals.
        source.parts.push_back({ui_.TraceView->Plot(), 2});
        // Missing residuals are no error: the trace then goes out as the only part.
        if (!ui_.ResidualView->Points().empty())
            source.parts.push_back({ui_.ResidualView->Plot(), 1});
        break;
    case Chart::Spectrum:
        if (ui_.SpectrumView->Points().empty())
            throw empty("spectrum");
        source.parts.push_back({ui_.SpectrumView->Plot(), 1});
        break;
    case Chart::Map:
        if (!ui_.MapView->Shown())
            throw empty("map");
        source.parts.push_back({ui_.MapView->Plot(), 1});
        break;
    case Chart::GlobalSpectra:
        // Has its own message because the remedy differs: these spectra come from a global fit,
        // not from pressing OK.
        if (ui_.GlobalPanel1->Spectra->Points().empty())
            throw Error("There are no spectra of a global fit to save: make a global fit first");
        source.parts.push_back({ui_.GlobalPanel1->Spectra->Plot(), 1});
        break;
    }
    return source;
}

void PlotWindow::ExportSeriesCsv(const QString& path)
{
    if (!series_)
        throw Error("There is no series to export: press OK with the plot window open");
    // Goes by the path, not by the filter picked: "run.ASCII" gets the ASCII layout, any other
    // ending the CSV.
    const bool ascii = path.endsWith(QStringLiteral(".ascii"), Qt::CaseInsensitive);
    const std::string text = ascii ? SeriesAsciiText(*series_) : SeriesCsvText(*series_);
    SaveAllOrNothing(path, QByteArray::fromStdString(text));
}

void PlotWindow::ExportTracesCsv(const QString& path)
{
    // Column 0 means that no crosshair is set; columns count from 1.
    if (!series_ || !peak_ || ui_.MapView->CrosshairColumn() == 0)
        throw Error("There are no traces to export: press OK with the plot window open");
    const Series& s = *series_;
    // The shown trace comes first, and its times become the file's time column. Band1 widens it
    // from the crosshair's column to firstColumn through lastColumn.
    const ColumnTrace trace = TraceAt(s, ui_.MapView->CrosshairColumn(), ui_.Band1->value());
    std::vector<CsvTrace> traces{
        {ColumnText(s, trace.firstColumn, trace.lastColumn, trace.column, '.').toStdString(), trace.values}};
    const long long peakColumn = peak_->scan.peakColumn;
    // The peak's own column is added unless the shown trace is exactly that. With the peak at
    // column 40, a trace of column 40 alone adds nothing, while one drawn from columns 38 to 42
    // adds "peak" beside it.
    if (peakColumn != trace.column || trace.firstColumn != trace.lastColumn)
        traces.push_back({("peak " + ColumnText(s, peakColumn, peakColumn, peakColumn, '.')).toStdString(),
                          TraceAt(s, peakColumn, 0).values});
    for (const Pin& pin : tracePins_) {
        // One time column serves them all: a trace taken at other times
        // would be written against the wrong ones.
        if (pin.xs != trace.times)
            throw Error("The pinned trace '" + pin.name.toStdString() +
                        "' was taken at other times than the shown trace; clear the pins to export the traces");
        // Only the values are kept, since the times were just found equal, element by element. One
        // pin that differs stops the whole export, and as saving comes last, no file has been
        // touched by then.
        traces.push_back({pin.name.toStdString(), pin.ys});
    }
    SaveAllOrNothing(path, QByteArray::fromStdString(TracesCsvText(trace.times, traces)));
}

void PlotWindow::SaveFitReport(const QString& path) { ui_.FitPanel1->SaveReport(path); }

// The panel builds the report and throws Error when no global fit was made; the dialog's callback
// passes that on to ShowError.
void PlotWindow::SaveGlobalReport(const QString& path) { ui_.GlobalPanel1->SaveReport(path); }

// Opens without suggesting a name, unlike the other dialogs: StartDialogsIn has already set one if
// there is an export.
void PlotWindow::SaveImage1Click() { ui_.SaveDialog1->exec(); }

}  // namespace quorvel
