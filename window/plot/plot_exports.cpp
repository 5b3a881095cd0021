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

void PlotWindow::BuildFileMenu()
{
    File1 = menuBar()->addMenu(QStringLiteral("File"));
    SaveImage1 = File1->addAction(QStringLiteral("Save image…"));
    SaveImage1->setShortcut(QKeySequence::Save);
    SaveChart1 = File1->addAction(QStringLiteral("Save chart…"));
    CopyChart1 = File1->addAction(QStringLiteral("Copy chart"));
    ExportSeries1 = File1->addAction(QStringLiteral("Export series as…"));
    ExportTraces1 = File1->addAction(QStringLiteral("Export traces as CSV…"));
    SaveFitReport1 = File1->addAction(QStringLiteral("Save fit report…"));
    SaveGlobalReport1 = File1->addAction(QStringLiteral("Save global report…"));
    File1->addSeparator();
    Close1 = File1->addAction(QStringLiteral("Close"));
    Close1->setShortcut(QKeySequence::Close);
    connect(SaveImage1, &QAction::triggered, this, &PlotWindow::SaveImage1Click);
    connect(Close1, &QAction::triggered, this, &QWidget::close);

    // ShowError is looked up when a save fails: tests swap it after this.
    const auto showError = [this](const QString& text) { ShowError(text); };
    SaveDialog1 = MakeSaveDialog(this, QStringLiteral("Save image"),
                                 {QStringLiteral("PNG image (*.png)"), QStringLiteral("PDF document (*.pdf)")},
                                 [this](const QString& path) { SaveImage(path); }, showError);

    // The series goes out as CSV or in the ASCII layout of the global-analysis
    // tools; the traces as CSV only. The title and filters are set when it
    // opens.
    CsvDialog1 = MakeSaveDialog(
        this, QStringLiteral("Export series"), {kCsvFilter},
        [this](const QString& path) { csvTraces_ ? ExportTracesCsv(path) : ExportSeriesCsv(path); }, showError);
    const auto exportCsv = [this](bool traces) {
        csvTraces_ = traces;
        CsvDialog1->setWindowTitle(traces ? QStringLiteral("Export traces as CSV") : QStringLiteral("Export series"));
        QStringList filters{kCsvFilter};
        if (!traces)
            filters << QStringLiteral("Glotaran ASCII, wavelength explicit (*.ascii)");
        CsvDialog1->setNameFilters(filters);
        CsvDialog1->setDefaultSuffix(QStringLiteral("csv"));
        if (!exportPath_.isEmpty())
            CsvDialog1->selectFile(QFileInfo(exportPath_).completeBaseName() +
                                   (traces ? QStringLiteral(" traces.csv") : QStringLiteral(".csv")));
        CsvDialog1->exec();
    };
    connect(ExportSeries1, &QAction::triggered, this, [exportCsv] { exportCsv(false); });
    connect(ExportTraces1, &QAction::triggered, this, [exportCsv] { exportCsv(true); });

    FitDialog1 = MakeSaveDialog(this, QStringLiteral("Save fit report"), {kCsvFilter},
                                [this](const QString& path) { SaveFitReport(path); }, showError);
    connect(SaveFitReport1, &QAction::triggered, this, [this] {
        if (!exportPath_.isEmpty())
            FitDialog1->selectFile(QFileInfo(exportPath_).completeBaseName() + QStringLiteral(" fit.csv"));
        FitDialog1->exec();
    });

    GlobalDialog1 = MakeSaveDialog(this, QStringLiteral("Save global report"), {kCsvFilter},
                                   [this](const QString& path) { SaveGlobalReport(path); }, showError);
    connect(SaveGlobalReport1, &QAction::triggered, this, [this] {
        if (!exportPath_.isEmpty())
            GlobalDialog1->selectFile(QFileInfo(exportPath_).completeBaseName() + QStringLiteral(" global.csv"));
        GlobalDialog1->exec();
    });

    ChartDialog1 = new ChartExportDialog(this, {QStringLiteral("Trace with fit and residuals"), QStringLiteral("Spectrum"),
                                                QStringLiteral("Map with colour bar"),
                                                QStringLiteral("Spectra of the global fit")});
    ChartDialog1->SourceOf = [this](int chart) { return ChartSourceOf(static_cast<Chart>(chart)); };
    ChartDialog1->ExportName = [this] { return ExportName(); };
    ChartDialog1->ShowError = showError;
    connect(SaveChart1, &QAction::triggered, ChartDialog1, &QDialog::open);
    connect(CopyChart1, &QAction::triggered, this, [this] { RunGuarded([this] { ChartDialog1->Copy(); }, ShowError); });

    SaveDialog1->FolderKey = QStringLiteral("image");
    CsvDialog1->FolderKey = QStringLiteral("csv");
    FitDialog1->FolderKey = QStringLiteral("fitReport");
    GlobalDialog1->FolderKey = QStringLiteral("globalReport");
    StartDialogsIn({});
}

void PlotWindow::StartDialogsIn(const QString& exportPath)
{
    for (CheckedFileDialog* dialog : {SaveDialog1, CsvDialog1, FitDialog1, GlobalDialog1})
        dialog->StartIn(exportPath);
    if (!exportPath.isEmpty())
        SaveDialog1->selectFile(QFileInfo(exportPath).completeBaseName() + QStringLiteral(".png"));
}

void PlotWindow::SaveImage(const QString& path)
{
    const auto format = QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0
                            ? WindowImageFormat::Pdf
                            : WindowImageFormat::Png;
    QWidget* charts = centralWidget();
    std::vector<WindowImagePart> parts;
    for (const ChartBase* part : std::initializer_list<const ChartBase*>{MapView, TraceView, ResidualView, SpectrumView})
        parts.push_back({part->Plot(), part->mapTo(charts, QPoint(0, 0))});
    // Made whole in memory first, then written all or nothing.
    const QString title = exportPath_.isEmpty() ? QStringLiteral("Quorvel plot") : ExportName();
    const QByteArray bytes = WindowImageBytes(parts, charts->size(), format, title);
    if (bytes.isEmpty())
        throw Error("Cannot create file " + path.toStdString());
    SaveAllOrNothing(path, bytes);
}

ChartSource PlotWindow::ChartSourceOf(Chart chart) const
{
    ChartSource source;
    const auto empty = [](const char* what) {
        return Error(std::string("There is no ") + what + " to save: press OK with the plot window open");
    };
    switch (chart) {
    case Chart::Trace:
        if (TraceView->Points().empty())
            throw empty("trace");
        // Two parts the trace with its legend under it, one its residuals.
        source.parts.push_back({TraceView->Plot(), 2});
        if (!ResidualView->Points().empty())
            source.parts.push_back({ResidualView->Plot(), 1});
        break;
    case Chart::Spectrum:
        if (SpectrumView->Points().empty())
            throw empty("spectrum");
        source.parts.push_back({SpectrumView->Plot(), 1});
        break;
    case Chart::Map:
        if (!MapView->Shown())
            throw empty("map");
        source.parts.push_back({MapView->Plot(), 1});
        break;
    case Chart::GlobalSpectra:
        if (GlobalPanel1->Spectra->Points().empty())
            throw Error("There are no spectra of a global fit to save: make a global fit first");
        source.parts.push_back({GlobalPanel1->Spectra->Plot(), 1});
        break;
    }
    return source;
}

void PlotWindow::ExportSeriesCsv(const QString& path)
{
    if (!series_)
        throw Error("There is no series to export: press OK with the plot window open");
    const bool ascii = path.endsWith(QStringLiteral(".ascii"), Qt::CaseInsensitive);
    const std::string text = ascii ? SeriesAsciiText(*series_) : SeriesCsvText(*series_);
    SaveAllOrNothing(path, QByteArray::fromStdString(text));
}

void PlotWindow::ExportTracesCsv(const QString& path)
{
    if (!series_ || !peak_ || MapView->CrosshairColumn() == 0)
        throw Error("There are no traces to export: press OK with the plot window open");
    const Series& s = *series_;
    const ColumnTrace trace = TraceAt(s, MapView->CrosshairColumn(), Band1->value());
    std::vector<CsvTrace> traces{
        {ColumnText(s, trace.firstColumn, trace.lastColumn, trace.column, '.').toStdString(), trace.values}};
    const long long peakColumn = peak_->scan.peakColumn;
    if (peakColumn != trace.column || trace.firstColumn != trace.lastColumn)
        traces.push_back({("peak " + ColumnText(s, peakColumn, peakColumn, peakColumn, '.')).toStdString(),
                          TraceAt(s, peakColumn, 0).values});
    for (const Pin& pin : tracePins_) {
        // One time column serves them all: a trace taken at other times
        // would be written against the wrong ones.
        if (pin.xs != trace.times)
            throw Error("The pinned trace '" + pin.name.toStdString() +
                        "' was taken at other times than the shown trace; clear the pins to export the traces");
        traces.push_back({pin.name.toStdString(), pin.ys});
    }
    SaveAllOrNothing(path, QByteArray::fromStdString(TracesCsvText(trace.times, traces)));
}

void PlotWindow::SaveFitReport(const QString& path) { FitPanel1->SaveReport(path); }

void PlotWindow::SaveGlobalReport(const QString& path) { GlobalPanel1->SaveReport(path); }

void PlotWindow::SaveImage1Click() { SaveDialog1->exec(); }

}  // namespace quorvel
