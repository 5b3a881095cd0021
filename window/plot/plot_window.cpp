#include "window/plot/plot_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include <algorithm>
#include <cmath>

#include "conversion/colour_range.h"
#include "conversion/error.h"
#include "conversion/export_units.h"
#include "conversion/matrix_series.h"
#include "conversion/number_text.h"
#include "conversion/series_csv.h"
#include "window/checked_file_dialog.h"
#include "window/error_box.h"
#include "window/guarded.h"
#include "window/plot/chart_export.h"
#include "window/plot/fit_panel.h"
#include "window/plot/global_panel.h"
#include "window/plot/series_map.h"
#include "window/plot/spectrum_axis.h"
#include "window/plot/trace_chart.h"
#include "window/save_file.h"
#include "window/settings.h"

namespace quorvel {
namespace {

// What Settings keeps of this window.
const QString kGeometryKey = QStringLiteral("plot/geometry");
const QString kStateKey = QStringLiteral("plot/state");
const QString kSplitterKey = QStringLiteral("plot/splitter/");
const QString kLogTimeKey = QStringLiteral("plot/logTime");
const QString kRobustKey = QStringLiteral("plot/robustColours");
const QString kBandKey = QStringLiteral("plot/band");
const QString kFitModelKey = QStringLiteral("plot/fitModel");
const QString kGlobalModelKey = QStringLiteral("plot/globalModel");

const QString kEmptyHint = QStringLiteral("Press OK to plot a trace");
// The peak column's trace beside another column's: grey and solid. Dashed,
// its 1000 points took Qt's stroker 85 ms a redraw (a click on the map:
// 94 ms against 9 ms solid, 1000 x 1000).
const QColor kPeakColor(165, 165, 165);
// The global fit at the crosshair's column: apart from the trace's blue, the
// exponential fit's red, the peak column's grey and the pins' colours.
const QColor kGlobalFitColor(20, 20, 20);
// Pins take these in turn: apart from the shown curve's blue, the marker's
// red and each other.
const QColor kPinColors[] = {QColor(230, 120, 20), QColor(40, 150, 60),  QColor(150, 60, 170),
                             QColor(0, 160, 170),  QColor(200, 60, 130), QColor(120, 90, 40),
                             QColor(90, 90, 90),   QColor(180, 170, 20)};

QString Number(double value, char separator) { return QString::fromStdString(RealToText(value, separator)); }

QString TraceTitle(const PeakTrace& trace)
{
    QString title = QStringLiteral("Peak column %1").arg(trace.scan.peakColumn);
    if (!trace.peakLabel.empty())
        title += QStringLiteral(" (%1)").arg(QString::fromStdString(trace.peakLabel));
    return title;
}

QString Capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString TimeTitle(const std::string& timeUnit) { return QString::fromStdString(TimeAxisTitle(timeUnit)); }

QString ValueTitle(const std::string& headerUnit, const std::string& labelUnit)
{
    return QString::fromStdString(ValueAxisTitle(headerUnit, labelUnit));
}

// A pin's legend entry names the export it came from.
QString WithFile(const QString& name, const QString& file)
{
    return file.isEmpty() ? name : name + QStringLiteral(" · ") + file;
}

}  // namespace

PlotWindow::PlotWindow(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    ShowError = [this](const QString& text) {
        // Over an open dialog the box belongs to the dialog, which stays open.
        QWidget* owner = QApplication::activeModalWidget();
        ShowErrorBox(owner ? owner : this, text);
    };
    setWindowTitle(QStringLiteral("Plot"));

    auto* charts = new QSplitter(Qt::Vertical, this);
    charts->setChildrenCollapsible(false);
    MapView = new SeriesMap(charts);
    auto* lower = new QSplitter(Qt::Horizontal, charts);
    lower->setChildrenCollapsible(false);
    // The trace over its fit's residuals, on one time axis.
    auto* traceAndResiduals = new QSplitter(Qt::Vertical, lower);
    traceAndResiduals->setChildrenCollapsible(false);
    charts->setObjectName(QStringLiteral("charts"));
    lower->setObjectName(QStringLiteral("lower"));
    traceAndResiduals->setObjectName(QStringLiteral("traceAndResiduals"));
    Splitters = {charts, lower, traceAndResiduals};
    TraceView = new TraceChart(traceAndResiduals);
    TraceView->SetAxisTitles(QStringLiteral("time"), QStringLiteral("value"));
    ResidualView = new TraceChart(traceAndResiduals);
    ResidualView->SetTitle(QStringLiteral("Residuals"));
    ResidualView->FollowXAxisOf(TraceView);
    traceAndResiduals->setStretchFactor(0, 3);
    traceAndResiduals->setStretchFactor(1, 2);
    SpectrumView = new TraceChart(lower);
    SpectrumView->SetAxisTitles(QStringLiteral("column"), QStringLiteral("value"));
    // The map takes two fifths of the height (on a 768-pixel screen some
    // 200 pixels, set on the first show), the trace and spectrum the rest;
    // the splitter moves it.
    charts->setStretchFactor(0, 2);
    charts->setStretchFactor(1, 3);
    lower->setSizes({1, 1});  // an equal share each
    setCentralWidget(charts);

    // The two analyses as pages of one dock: beside each other they would
    // not fit a laptop's screen.
    auto* fitDock = new QDockWidget(QStringLiteral("Analysis"), this);
    fitDock->setObjectName(QStringLiteral("analysis"));
    fitDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    fitDock->setTitleBarWidget(new QWidget(fitDock));
    Pages1 = new QTabWidget(fitDock);
    FitPanel1 = new FitPanel(Pages1);
    GlobalPanel1 = new GlobalPanel(Pages1);
    Pages1->addTab(FitPanel1, QStringLiteral("Fit"));
    Pages1->addTab(GlobalPanel1, QStringLiteral("Global"));
    // The pages scroll where the window is lower than they are tall: on a
    // laptop's screen the Global page's last buttons are reached so.
    auto* pagesScroll = new QScrollArea(fitDock);
    pagesScroll->setWidgetResizable(true);
    pagesScroll->setFrameShape(QFrame::NoFrame);
    pagesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pagesScroll->setWidget(Pages1);
    fitDock->setWidget(pagesScroll);
    PagesScroll1 = pagesScroll;
    addDockWidget(Qt::RightDockWidgetArea, fitDock);
    connect(GlobalPanel1, &GlobalPanel::FitChanged, this, [this] {
        ShowGlobalLayer();
        UpdateCharts();
    });
    connect(GlobalPanel1, &GlobalPanel::MapLayerChanged, this, &PlotWindow::ShowGlobalLayer);
    connect(FitPanel1, &FitPanel::FitChanged, this, &PlotWindow::DrawFit);
    connect(TraceView, &TraceChart::RangeDragged, FitPanel1, &FitPanel::SetWindow);
    // A Shift drag across the spectrum: the Global page's columns.
    connect(SpectrumView, &TraceChart::RangeDragged, this, [this](double from, double to) {
        if (!series_)
            return;
        long long first = 0;
        long long last = 0;
        for (long long c = 1; c <= series_->valueCount; ++c) {
            const double x = MapView->ColumnX(c);
            if (x >= from && x <= to) {
                first = first == 0 ? c : std::min(first, c);
                last = std::max(last, c);
            }
        }
        if (first == 0)
            return;
        GlobalPanel1->SetColumnRange(first, last);
        Pages1->setCurrentWidget(GlobalPanel1);
    });

    auto* tools = addToolBar(QStringLiteral("Map"));
    tools->setObjectName(QStringLiteral("map"));
    tools->setMovable(false);
    TimeAxis1 = new QComboBox(tools);
    TimeAxis1->addItems({QStringLiteral("Linear time"), QStringLiteral("Log time")});
    Robust1 = new QCheckBox(QStringLiteral("Robust colours"), tools);
    Robust1->setToolTip(QStringLiteral("The colour range leaves out the few values far beyond the rest; ticked by "
                                       "itself when a few extreme values would take most of the plain range"));
    Band1 = new QSpinBox(tools);
    Band1->setRange(0, 100);
    Band1->setPrefix(QStringLiteral("Band ± "));
    Band1->setSuffix(QStringLiteral(" channels"));
    PinTrace1 = new QPushButton(QStringLiteral("Pin trace"), tools);
    PinSpectrum1 = new QPushButton(QStringLiteral("Pin spectrum"), tools);
    ClearPins1 = new QPushButton(QStringLiteral("Clear pins"), tools);
    Normalise1 = new QCheckBox(QStringLiteral("Normalise"), tools);
    Normalise1->setToolTip(QStringLiteral("Each trace scaled to its largest absolute value"));
    UseColumn1 = new QPushButton(QStringLiteral("Use this column"), tools);
    UseColumn1->setToolTip(QStringLiteral("The next OK makes the table at the crosshair's column"));
    PeakColumn1 = new QPushButton(QStringLiteral("Peak column"), tools);
    Choice1 = new QLabel(tools);
    for (QWidget* widget : std::initializer_list<QWidget*>{TimeAxis1, Robust1, Band1, PinTrace1, PinSpectrum1,
                                                           ClearPins1, Normalise1, UseColumn1, PeakColumn1, Choice1})
        tools->addWidget(widget);
    UseColumnMenu1 = MapView->ContextMenu()->addAction(QStringLiteral("Use this column"));
    // Shown only with a spike; in the status bar, apart from the charts.
    Spike1 = new QLabel(this);
    Spike1->setTextFormat(Qt::RichText);
    Spike1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Spike1->setVisible(false);
    statusBar()->addWidget(Spike1, 1);
    connect(Spike1, &QLabel::linkActivated, this, [this] { UseLargestBand(); });

    // The trace's time axis, beside the map's choice.
    TraceTime1 = new QComboBox(tools);
    TraceTime1->addItems({QStringLiteral("Trace time as the map's"), QStringLiteral("Linear trace time"),
                          QStringLiteral("Log trace time"), QStringLiteral("Lin-log trace time")});
    TraceTime1->setToolTip(QStringLiteral("The time axis of the trace and its residuals"));
    LinearUntil1 = new QDoubleSpinBox(tools);
    LinearUntil1->setPrefix(QStringLiteral("linear to "));
    LinearUntil1->setRange(1e-12, 1e12);
    LinearUntil1->setDecimals(6);
    LinearUntil1->setValue(1);
    LinearUntil1->setKeyboardTracking(false);
    LinearUntil1->setToolTip(QStringLiteral("Lin-log time: linear up to this time, logarithmic after it"));
    LinearUntil1->setEnabled(false);
    QAction* robust = nullptr;
    for (QAction* action : tools->actions()) {
        if (tools->widgetForAction(action) == Robust1)
            robust = action;
    }
    tools->insertWidget(robust, TraceTime1);
    tools->insertWidget(robust, LinearUntil1);
    connect(TraceTime1, &QComboBox::currentIndexChanged, this, &PlotWindow::ApplyTraceTime);
    connect(LinearUntil1, &QDoubleSpinBox::valueChanged, this, [this] {
        linearUntilTyped_ = true;
        ApplyTraceTime();
    });

    connect(TimeAxis1, &QComboBox::currentIndexChanged, this, [this](int index) {
        MapView->SetLogTime(index == 1);
        GlobalPanel1->SetLogTime(index == 1);
        ApplyTraceTime();
    });
    connect(Robust1, &QCheckBox::toggled, MapView, &SeriesMap::SetRobustRange);
    // A click is the user's choice, kept for the next series and the next
    // run; without one each series takes the range its values call for.
    connect(Robust1, &QCheckBox::clicked, this, [](bool robust) { Settings().setValue(kRobustKey, robust); });
    connect(TimeAxis1, &QComboBox::activated, this, [](int index) { Settings().setValue(kLogTimeKey, index == 1); });
    connect(Band1, &QSpinBox::valueChanged, this, [](int band) { Settings().setValue(kBandKey, band); });
    connect(FitPanel1->Model1, &QComboBox::activated, this, [](int index) { Settings().setValue(kFitModelKey, index); });
    connect(GlobalPanel1->Model1, &QComboBox::activated, this,
            [](int index) { Settings().setValue(kGlobalModelKey, index); });
    connect(Band1, &QSpinBox::valueChanged, this, [this] { UpdateCharts(); });
    connect(Normalise1, &QCheckBox::toggled, this, [this] { UpdateCharts(); });
    connect(PinTrace1, &QPushButton::clicked, this, &PlotWindow::PinTrace);
    connect(PinSpectrum1, &QPushButton::clicked, this, &PlotWindow::PinSpectrum);
    connect(ClearPins1, &QPushButton::clicked, this, &PlotWindow::ClearPins);
    connect(MapView, &SeriesMap::CrosshairMoved, this, [this] { UpdateCharts(); });
    const auto useColumn = [this] {
        if (series_ && MapView->CrosshairColumn() > 0)
            emit ColumnChosen({MapView->CrosshairColumn(), Band1->value(), series_->valueCount});
    };
    connect(UseColumn1, &QPushButton::clicked, this, useColumn);
    connect(UseColumnMenu1, &QAction::triggered, this, useColumn);
    connect(PeakColumn1, &QPushButton::clicked, this, [this] { emit PeakColumnChosen(); });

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

    SaveDialog1 = new CheckedFileDialog(this);
    SaveDialog1->setWindowTitle(QStringLiteral("Save image"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilters({QStringLiteral("PNG image (*.png)"), QStringLiteral("PDF document (*.pdf)")});
    SaveDialog1->setDefaultSuffix(QStringLiteral("png"));
    connect(SaveDialog1, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        SaveDialog1->setDefaultSuffix(filter.contains(QStringLiteral("*.pdf")) ? QStringLiteral("pdf")
                                                                                : QStringLiteral("png"));
    });
    SaveDialog1->CanClose = [this] {
        return RunGuarded([this] { SaveImage(SaveDialog1->selectedFiles().value(0)); }, ShowError);
    };

    CsvDialog1 = new CheckedFileDialog(this);
    CsvDialog1->setOption(QFileDialog::DontUseNativeDialog);
    CsvDialog1->setAcceptMode(QFileDialog::AcceptSave);
    CsvDialog1->setFileMode(QFileDialog::AnyFile);
    // Whatever the regional settings: other programs read CSV numbers with '.'.
    CsvDialog1->setNameFilter(QStringLiteral("CSV, '.' as decimal point (*.csv)"));
    CsvDialog1->setDefaultSuffix(QStringLiteral("csv"));
    CsvDialog1->CanClose = [this] {
        return RunGuarded(
            [this] {
                const QString path = CsvDialog1->selectedFiles().value(0);
                csvTraces_ ? ExportTracesCsv(path) : ExportSeriesCsv(path);
            },
            ShowError);
    };
    // The series goes out as CSV or in the ASCII layout of the global-analysis
    // tools; the traces as CSV only.
    connect(CsvDialog1, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        CsvDialog1->setDefaultSuffix(filter.contains(QStringLiteral("*.ascii")) ? QStringLiteral("ascii")
                                                                                  : QStringLiteral("csv"));
    });
    const auto exportCsv = [this](bool traces) {
        csvTraces_ = traces;
        CsvDialog1->setWindowTitle(traces ? QStringLiteral("Export traces as CSV") : QStringLiteral("Export series"));
        QStringList filters{QStringLiteral("CSV, '.' as decimal point (*.csv)")};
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

    FitDialog1 = new CheckedFileDialog(this);
    FitDialog1->setWindowTitle(QStringLiteral("Save fit report"));
    FitDialog1->setOption(QFileDialog::DontUseNativeDialog);
    FitDialog1->setAcceptMode(QFileDialog::AcceptSave);
    FitDialog1->setFileMode(QFileDialog::AnyFile);
    FitDialog1->setNameFilter(QStringLiteral("CSV, '.' as decimal point (*.csv)"));
    FitDialog1->setDefaultSuffix(QStringLiteral("csv"));
    FitDialog1->CanClose = [this] {
        return RunGuarded([this] { SaveFitReport(FitDialog1->selectedFiles().value(0)); }, ShowError);
    };
    connect(SaveFitReport1, &QAction::triggered, this, [this] {
        if (!exportPath_.isEmpty())
            FitDialog1->selectFile(QFileInfo(exportPath_).completeBaseName() + QStringLiteral(" fit.csv"));
        FitDialog1->exec();
    });

    GlobalDialog1 = new CheckedFileDialog(this);
    GlobalDialog1->setWindowTitle(QStringLiteral("Save global report"));
    GlobalDialog1->setOption(QFileDialog::DontUseNativeDialog);
    GlobalDialog1->setAcceptMode(QFileDialog::AcceptSave);
    GlobalDialog1->setFileMode(QFileDialog::AnyFile);
    GlobalDialog1->setNameFilter(QStringLiteral("CSV, '.' as decimal point (*.csv)"));
    GlobalDialog1->setDefaultSuffix(QStringLiteral("csv"));
    GlobalDialog1->CanClose = [this] {
        return RunGuarded([this] { SaveGlobalReport(GlobalDialog1->selectedFiles().value(0)); }, ShowError);
    };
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
    ChartDialog1->ShowError = [this](const QString& text) { ShowError(text); };
    connect(SaveChart1, &QAction::triggered, ChartDialog1, &QDialog::open);
    connect(CopyChart1, &QAction::triggered, this, [this] { RunGuarded([this] { ChartDialog1->Copy(); }, ShowError); });

    SaveDialog1->FolderKey = QStringLiteral("image");
    CsvDialog1->FolderKey = QStringLiteral("csv");
    FitDialog1->FolderKey = QStringLiteral("fitReport");
    GlobalDialog1->FolderKey = QStringLiteral("globalReport");
    for (CheckedFileDialog* dialog : {SaveDialog1, CsvDialog1, FitDialog1, GlobalDialog1})
        dialog->StartIn({});

    // Where the screen has room; the main window places it on a smaller one.
    resize(1400, 860);
    ShowChoice(std::nullopt);
    Clear();
    RestoreOptions();
}

PlotWindow::~PlotWindow()
{
    if (shown_)
        SaveLayout();
}

void PlotWindow::RestoreOptions()
{
    const Settings settings;
    if (settings.contains(kLogTimeKey))
        TimeAxis1->setCurrentIndex(settings.value(kLogTimeKey).toBool() ? 1 : 0);
    if (settings.contains(kRobustKey))
        Robust1->setChecked(settings.value(kRobustKey).toBool());
    // An index from another version's list is left out.
    for (const auto& [key, model] : {std::pair{kFitModelKey, FitPanel1->Model1}, std::pair{kGlobalModelKey, GlobalPanel1->Model1}}) {
        const int index = settings.value(key, -1).toInt();
        if (index >= 0 && index < model->count())
            model->setCurrentIndex(index);
    }
    if (settings.contains(kBandKey))
        Band1->setValue(std::clamp(settings.value(kBandKey).toInt(), Band1->minimum(), Band1->maximum()));
}

bool PlotWindow::RestoreLayout()
{
    const Settings settings;
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        return false;
    restoreState(settings.value(kStateKey).toByteArray());
    layoutRestored_ = true;
    for (QSplitter* splitter : Splitters)
        splitter->restoreState(settings.value(kSplitterKey + splitter->objectName()).toByteArray());
    return true;
}

void PlotWindow::SaveLayout()
{
    Settings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kStateKey, saveState());
    for (QSplitter* splitter : Splitters)
        settings.setValue(kSplitterKey + splitter->objectName(), splitter->saveState());
}

void PlotWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (shown_)
        SaveLayout();
}

QString PlotWindow::ExportName() const { return QFileInfo(exportPath_).fileName(); }

void PlotWindow::Show(const PeakTrace& trace, char separator, std::function<Series()> readSeries,
                      const QString& exportPath)
{
    SeriesReader shared;
    if (readSeries)
        shared = [read = std::move(readSeries)] { return std::make_shared<const Series>(read()); };
    Show(trace, separator, std::move(shared), exportPath);
}

void PlotWindow::ForgetSource()
{
    readSeries_ = nullptr;
    if (!series_ && peak_ && peak_->scan.records > 0)
        MapView->Clear(QString());
}

void PlotWindow::Show(const PeakTrace& trace, char separator, SeriesReader readSeries, const QString& exportPath)
{
    peak_ = trace;
    separator_ = separator;
    readSeries_ = std::move(readSeries);
    // "Save image…" suggests the export's name; a name the user typed stays
    // while the export does.
    if (exportPath != exportPath_ && !exportPath.isEmpty()) {
        for (CheckedFileDialog* dialog : {SaveDialog1, CsvDialog1, FitDialog1, GlobalDialog1})
            dialog->StartIn(exportPath);
        SaveDialog1->selectFile(QFileInfo(exportPath).completeBaseName() + QStringLiteral(".png"));
    }
    exportPath_ = exportPath;
    series_.reset();
    reopenAt_.reset();
    GlobalPanel1->ClearSeries();
    ShowPeakSpike();
    setWindowTitle(exportPath_.isEmpty() ? QStringLiteral("Plot") : QStringLiteral("Plot — %1").arg(ExportName()));
    if (trace.scan.records == 0) {
        Clear();
        TraceView->Clear(QStringLiteral("The series has no records"));
        MapView->Clear(QStringLiteral("The series has no records"));
        return;
    }
    MapView->Clear(readSeries_ ? QStringLiteral("Reading the series…") : QString());
    ShowPeakCharts();
    if (isVisible() && readSeries_)
        LoadSeries();
}

void PlotWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_ && !layoutRestored_) {
        // Sizes given before the window has its height are taken as the
        // charts' wishes, which leave the map a strip: on the first show
        // it gets its two fifths of the height as laid out.
        QSplitter* charts = Splitters[0];
        const int height = charts->height();
        charts->setSizes({height * 2 / 5, height - height * 2 / 5});
    }
    shown_ = true;
    if (readSeries_ && !series_)
        LoadSeries();
}

void PlotWindow::LoadSeries()
{
    // A failure (out of memory) leaves the map empty and the charts on the
    // peak column, and is not tried again for this "OK".
    RunGuarded(
        [&] {
            // Called where it is kept: a reader may hand over a series it
            // holds only once.
            std::shared_ptr<const Series> series = readSeries_();
            if (!series)
                return;
            if (series->records == 0 || !peak_)
                return;
            series_ = std::move(series);
            // Without the user's choice, robust colours where the plain
            // range would be spent on a few extreme values.
            if (!Settings().contains(kRobustKey)) {
                const QSignalBlocker quiet(Robust1);
                Robust1->setChecked(RobustColourRange(series_->values).plainIsSpent);
                MapView->SetRobustRange(Robust1->isChecked());
            }
            MapView->SetSeries(series_, separator_, peak_->scan.peakColumn, peak_->scan.peakRecord);
            GlobalPanel1->SetSeries(series_, separator_, exportPath_);
            // Read again after a close: the crosshair where it was left.
            if (reopenAt_)
                MapView->SetCrosshair(reopenAt_->first, reopenAt_->second);
            reopenAt_.reset();
            UpdateCharts();
            ShowPeakSpike();
        },
        ShowError);
    if (!series_)
        readSeries_ = nullptr;
}

void PlotWindow::ShowPeakCharts()
{
    // What "OK" found, without the series: the trace at the peak column and
    // the spectrum of the record holding the peak.
    const PeakTrace& trace = *peak_;
    // The peak record is marked on the trace too: the spectrum beside is
    // the one taken at that time.
    const double peakTime = trace.times[static_cast<std::size_t>(trace.scan.peakRecord - 1)];
    TraceView->SetDecimalSeparator(separator_);
    const QString timeTitle = TimeTitle(trace.timeUnit);
    const QString valueTitle = ValueTitle(trace.headerUnit, trace.labelUnit);
    TraceView->SetAxisTitles(timeTitle, valueTitle);
    TraceView->SetTitle(TraceTitle(trace));
    TraceView->SetMarker(peakTime, trace.scan.peakValue);
    TraceView->SetPoints(trace.times, trace.values);
    // A lin-log span not typed follows the new trace's times.
    if (LinearUntil1->isEnabled() && !linearUntilTyped_)
        ApplyTraceTime();
    // A new "OK": any fit made before belongs to the last one.
    shownScale_ = 1;
    ResidualView->SetAxisTitles(timeTitle, QStringLiteral("y − fit"));
    FitPanel1->SetTrace({trace.times, trace.values, trace.scan.peakColumn, 0, trace.peakLabel,
                         exportPath_.toStdString(), trace.timeUnit},
                        separator_, true);
    DrawFit();

    const PeakRecordRow& row = trace.peakRow;
    const long long column = trace.scan.peakColumn;
    SpectrumView->SetDecimalSeparator(separator_);
    SpectrumView->SetTitle(
        QStringLiteral("Peak record %1 (time %2)").arg(trace.scan.peakRecord).arg(Number(peakTime, separator_)));
    if (column < 1 || row.values.size() < static_cast<std::size_t>(column)) {
        // A trace made without its peak record's row.
        SpectrumView->Clear(kEmptyHint);
        return;
    }
    const SpectrumAxis axis = SpectrumAxisOf(row, separator_);
    SpectrumView->SetAxisTitles(QString::fromStdString(axis.title), valueTitle);
    SpectrumView->SetMarker(axis.xs[static_cast<std::size_t>(column - 1)],
                            row.values[static_cast<std::size_t>(column - 1)]);
    SpectrumView->SetPoints(axis.xs, row.values);
}

double PlotWindow::ShownScale(const std::vector<double>& ys) const
{
    if (!Normalise1->isChecked())
        return 1;
    double largest = 0;
    for (const double y : ys)
        largest = std::max(largest, std::abs(y));
    return largest == 0 ? 1 : 1 / largest;
}

std::vector<double> PlotWindow::Shown(const std::vector<double>& ys) const
{
    const double scale = ShownScale(ys);
    if (scale == 1)
        return ys;
    std::vector<double> scaled(ys);
    for (double& y : scaled)
        y *= scale;
    return scaled;
}

void PlotWindow::DrawFit()
{
    const auto& fit = FitPanel1->Result();
    ResidualView->SetTitle(QStringLiteral("Residuals"));
    if (!fit || !fit->ok || fit->times.empty()) {
        TraceView->SetFitCurve({}, {});
        // Without a fit of this trace, the global fit's residuals at its
        // column, where there are some.
        const long long column = MapView->CrosshairColumn();
        GlobalPanel::FittedTrace global;
        if (!fit && series_ && column > 0 && Band1->value() == 0)
            global = GlobalPanel1->FittedAt(column);
        if (global.times.empty()) {
            ResidualView->Clear(fit ? QString() : QStringLiteral("A fit's residuals show here"));
            return;
        }
        for (double& r : global.residuals)
            r *= shownScale_;
        ResidualView->SetTitle(QStringLiteral("Residuals of the global fit"));
        ResidualView->SetDecimalSeparator(separator_);
        ResidualView->SetPoints(global.times, global.residuals);
        return;
    }
    // The fit is made on the values as read; drawn over a normalised trace
    // it is scaled as the trace is.
    const double scale = shownScale_;
    // The curve only within the window, smooth between its records.
    constexpr int kCurvePoints = 400;
    const double first = fit->times.front();
    const double last = fit->times.back();
    std::vector<double> xs(kCurvePoints);
    std::vector<double> ys(kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i) {
        const double t = i + 1 == kCurvePoints ? last : first + (last - first) * i / (kCurvePoints - 1);
        xs[static_cast<std::size_t>(i)] = t;
        ys[static_cast<std::size_t>(i)] = fit->Evaluate(t) * scale;
    }
    TraceView->SetFitCurve(xs, ys, FitPanel1->LegendText());
    std::vector<double> residuals(fit->residuals);
    for (double& r : residuals)
        r *= scale;
    ResidualView->SetDecimalSeparator(separator_);
    ResidualView->SetPoints(fit->times, residuals);
}

void PlotWindow::UpdateCharts()
{
    if (!series_ || !peak_ || MapView->CrosshairColumn() == 0)
        return;
    const Series& s = *series_;
    const long long column = MapView->CrosshairColumn();
    const long long record = MapView->CrosshairRecord();
    const long long peakColumn = peak_->scan.peakColumn;
    const ColumnTrace trace = TraceAt(s, column, Band1->value());
    const auto at = [](long long index) { return static_cast<std::size_t>(index - 1); };

    // The trace at the crosshair's column, the peak column's beside it
    // while another is shown.
    const QString columnText = ColumnText(s, trace.firstColumn, trace.lastColumn, column, separator_);
    const bool atPeak = column == peakColumn && trace.firstColumn == trace.lastColumn;
    const QString timeTitle = TimeTitle(s.timeUnit);
    const QString valueTitle = ValueTitle(s.headerUnit, s.valueUnit);
    TraceView->SetAxisTitles(timeTitle, valueTitle);
    TraceView->SetTitle(atPeak ? TraceTitle(*peak_) : Capitalised(columnText));
    const std::vector<double> values = Shown(trace.values);
    TraceView->SetMarker(trace.times[at(record)], values[at(record)]);
    TraceView->SetPoints(trace.times, values);
    std::vector<TraceChart::Curve> traceCurves;
    if (!atPeak) {
        const ColumnTrace peak = TraceAt(s, peakColumn, 0);
        traceCurves.push_back({peak.times, Shown(peak.values),
                               QStringLiteral("peak ") + ColumnText(s, peakColumn, peakColumn, peakColumn, separator_),
                               kPeakColor});
    }
    for (const Pin& pin : tracePins_)
        traceCurves.push_back({pin.xs, Shown(pin.ys), pin.name, pin.color});
    // The global fit at this column, where it reaches, scaled as the trace;
    // a band's mean is no column of the fit.
    if (trace.firstColumn == trace.lastColumn) {
        GlobalPanel::FittedTrace global = GlobalPanel1->FittedAt(column);
        if (!global.times.empty()) {
            const double scale = ShownScale(trace.values);
            for (double& y : global.values)
                y *= scale;
            traceCurves.push_back({global.times, global.values, QStringLiteral("global fit"), kGlobalFitColor});
        }
    }
    TraceView->SetCurves(traceCurves, columnText);
    // The fit follows the trace shown: another column or band clears it.
    shownScale_ = ShownScale(trace.values);
    ResidualView->SetAxisTitles(timeTitle, QStringLiteral("y − fit"));
    FitPanel1->SetTrace({trace.times, trace.values, column, Band1->value(),
                         atPeak                                                 ? peak_->peakLabel
                         : s.labels.size() >= static_cast<std::size_t>(column) ? s.labels[at(column)]
                                                                                : std::string(),
                         exportPath_.toStdString(), s.timeUnit},
                        separator_, false);
    MarkSpikeForFit();
    DrawFit();

    // The spectrum of the crosshair's record.
    std::vector<double> xs(static_cast<std::size_t>(s.valueCount));
    for (long long c = 1; c <= s.valueCount; ++c)
        xs[at(c)] = MapView->ColumnX(c);
    const auto first = s.values.begin() + static_cast<std::ptrdiff_t>(at(record) * static_cast<std::size_t>(s.valueCount));
    const std::vector<double> row(first, first + s.valueCount);
    const QString time = Number(s.times[at(record)], separator_);
    SpectrumView->SetAxisTitles(s.wavelengths.empty() ? QStringLiteral("column")
                                                      : (s.wavelengthUnit.empty()
                                                             ? QStringLiteral("wavelength")
                                                             : QStringLiteral("wavelength [%1]")
                                                                   .arg(QString::fromStdString(s.wavelengthUnit))),
                                valueTitle);
    SpectrumView->SetTitle(
        QStringLiteral("%1 %2 (time %3)")
            .arg(record == peak_->scan.peakRecord ? QStringLiteral("Peak record") : QStringLiteral("Record"))
            .arg(record)
            .arg(time));
    SpectrumView->SetMarker(xs[at(column)], row[at(column)]);
    SpectrumView->SetPoints(xs, row);
    std::vector<TraceChart::Curve> spectrumCurves;
    for (const Pin& pin : spectrumPins_)
        spectrumCurves.push_back({pin.xs, pin.ys, pin.name, pin.color});
    SpectrumView->SetCurves(spectrumCurves, QStringLiteral("record %1 (time %2)").arg(record).arg(time));
}

void PlotWindow::ShowGlobalLayer()
{
    if (!series_)
        return;
    const GlobalPanel::MapLayer layer = GlobalPanel1->ShownLayer();
    MapView->SetShownValues(GlobalPanel1->LayerValues(layer), layer == GlobalPanel::MapLayer::Fit
                                                                  ? QStringLiteral("global fit")
                                                                  : QStringLiteral("data − global fit"));
}

void PlotWindow::Clear()
{
    peak_.reset();
    series_.reset();
    GlobalPanel1->ClearSeries();
    ShowPeakSpike();
    readSeries_ = nullptr;
    MapView->Clear(kEmptyHint);
    TraceView->SetTitle(QStringLiteral("Trace"));
    TraceView->Clear(kEmptyHint);
    SpectrumView->SetTitle(QStringLiteral("Spectrum of the peak record"));
    SpectrumView->SetAxisTitles(QStringLiteral("column"), QStringLiteral("value"));
    SpectrumView->Clear(kEmptyHint);
    FitPanel1->ClearTrace();
    DrawFit();
}

void PlotWindow::ShowPeakSpike()
{
    spikeNote_.clear();
    largestBand_ = {};
    spikeFinding_ = {};
    if (series_ && peak_) {
        // Once per series read, on this thread: 14 ms of processor time for
        // 1000 x 1000 values, 79 ms for 10 000 x 1000, against 38 ms and
        // 350 ms for reading them (bench/series_bench.cpp).
        const PeakSpikeFinding finding = FindPeakSpike(*series_);
        spikeFinding_ = finding;
        // The finding is the series' own; the table's peak column is the
        // same first largest value, so they name one column.
        if (finding.spike && finding.bandOffered && finding.spike->column == peak_->scan.peakColumn) {
            spikeNote_ = QString::fromStdString(PeakSpikeText(*series_, finding, separator_));
            largestBand_ = finding.band;
        }
    }
    ShowSpikeNote();
    MarkSpikeForFit();
    if (!spikeNote_.isEmpty() && chosenColumn_ != largestBand_.column)
        emit PeakSpikeFound(spikeNote_);
}

void PlotWindow::MarkSpikeForFit()
{
    const auto columns = FitPanel1->Columns();
    FitPanel1->SetPeakIsSpike(columns && PeakIsSpike(spikeFinding_, columns->first - columns->second,
                                                     columns->first + columns->second));
}

void PlotWindow::ShowSpikeNote()
{
    QString text = spikeNote_.toHtmlEscaped();
    if (!spikeNote_.isEmpty() && chosenColumn_ != largestBand_.column)
        text += QStringLiteral(" — <a href=\"use\">Use it</a>");
    Spike1->setText(text);
    Spike1->setVisible(!spikeNote_.isEmpty());
    // The bar takes room from the charts only while it has something to say.
    statusBar()->setVisible(!spikeNote_.isEmpty());
}

void PlotWindow::UseLargestBand()
{
    if (!series_ || largestBand_.column == 0)
        return;
    SetCrosshair(largestBand_.column, largestBand_.record);
    emit ColumnChosen({largestBand_.column, 0, series_->valueCount});
}

void PlotWindow::SetCrosshair(long long column, long long record) { MapView->SetCrosshair(column, record); }

long long PlotWindow::CrosshairColumn() const { return MapView->CrosshairColumn(); }

long long PlotWindow::CrosshairRecord() const { return MapView->CrosshairRecord(); }

void PlotWindow::AddPin(std::vector<Pin>& pins, Pin pin)
{
    if (pins.size() == kMaxPins)
        pins.erase(pins.begin());
    pin.color = kPinColors[static_cast<std::size_t>(pinsMade_++) % std::size(kPinColors)];
    pins.push_back(std::move(pin));
    UpdateCharts();
}

void PlotWindow::PinTrace()
{
    if (!series_ || MapView->CrosshairColumn() == 0)
        return;
    const ColumnTrace trace = TraceAt(*series_, MapView->CrosshairColumn(), Band1->value());
    AddPin(tracePins_,
           {trace.times, trace.values,
            WithFile(ColumnText(*series_, trace.firstColumn, trace.lastColumn, trace.column, separator_), ExportName()),
            {}});
}

void PlotWindow::PinSpectrum()
{
    if (!series_ || MapView->CrosshairColumn() == 0)
        return;
    const Series& s = *series_;
    const long long record = MapView->CrosshairRecord();
    std::vector<double> xs;
    for (long long c = 1; c <= s.valueCount; ++c)
        xs.push_back(MapView->ColumnX(c));
    const auto first = s.values.begin() + static_cast<std::ptrdiff_t>((record - 1) * s.valueCount);
    AddPin(spectrumPins_,
           {xs, std::vector<double>(first, first + s.valueCount),
            WithFile(QStringLiteral("record %1 (time %2)")
                         .arg(record)
                         .arg(Number(s.times[static_cast<std::size_t>(record - 1)], separator_)),
                     ExportName()),
            {}});
}

void PlotWindow::ClearPins()
{
    tracePins_.clear();
    spectrumPins_.clear();
    TraceView->SetCurves({}, {});
    SpectrumView->SetCurves({}, {});
    UpdateCharts();
}

void PlotWindow::ShowChoice(const std::optional<ChosenColumn>& choice)
{
    chosenColumn_ = choice && choice->halfWidth == 0 ? choice->column : 0;
    ShowSpikeNote();
    if (!choice) {
        Choice1->setText(QStringLiteral("OK takes the peak column"));
        return;
    }
    QString text = QStringLiteral("column %1").arg(choice->column);
    if (choice->halfWidth > 0)
        text += QStringLiteral(" ± %1").arg(choice->halfWidth);
    Choice1->setText(QStringLiteral("OK takes %1").arg(text));
}

void PlotWindow::SaveImage(const QString& path)
{
    const auto format = QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0
                            ? TraceChart::ImageFormat::Pdf
                            : TraceChart::ImageFormat::Png;
    QWidget* charts = centralWidget();
    std::vector<TraceChart::ImagePart> parts;
    for (QWidget* part : std::initializer_list<QWidget*>{MapView, TraceView, ResidualView, SpectrumView}) {
        QCustomPlot* plot = part == MapView ? MapView->Plot() : static_cast<TraceChart*>(part)->Plot();
        parts.push_back({plot, part->mapTo(charts, QPoint(0, 0))});
    }
    // Made whole in memory first, then written all or nothing.
    const QString title = exportPath_.isEmpty() ? QStringLiteral("Quorvel plot") : ExportName();
    const QByteArray bytes = TraceChart::ComposedImage(parts, charts->size(), format, title);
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

void PlotWindow::ApplyTraceTime()
{
    using Scale = TraceChart::TimeScale;
    const int choice = TraceTime1->currentIndex();
    const Scale scale = choice == 0   ? (TimeAxis1->currentIndex() == 1 ? Scale::Log : Scale::Linear)
                        : choice == 1 ? Scale::Linear
                        : choice == 2 ? Scale::Log
                                      : Scale::LinLog;
    LinearUntil1->setEnabled(scale == Scale::LinLog);
    if (scale == Scale::LinLog && !linearUntilTyped_) {
        // Until the user types one: linear over the first hundredth of the
        // trace's times, where a decay's fast part lies.
        double largest = 0;
        for (const QPointF& point : TraceView->Points())
            largest = std::max(largest, std::abs(point.x()));
        const QSignalBlocker blocker(LinearUntil1);
        LinearUntil1->setValue(largest > 0 ? largest / 100 : 1);
    }
    TraceView->SetTimeScale(scale, LinearUntil1->value());
    ResidualView->SetTimeScale(scale, LinearUntil1->value());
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

void PlotWindow::closeEvent(QCloseEvent* event)
{
    // A fit of a closed window would only keep a core busy.
    GlobalPanel1->CancelAndWait();
    // The series is read again should the window be shown again: held by a
    // closed window it would only take memory (80 MB at 10 000 x 1000).
    if (series_ && readSeries_) {
        reopenAt_ = {MapView->CrosshairColumn(), MapView->CrosshairRecord()};
        series_.reset();
        GlobalPanel1->ClearSeries();
        MapView->Clear(QStringLiteral("Reading the series…"));
    }
    QMainWindow::closeEvent(event);
    emit Closed();
}

}  // namespace quorvel
