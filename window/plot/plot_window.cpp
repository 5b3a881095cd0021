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
#include "window/error_box.h"
#include "window/guarded.h"
#include "window/plot/fit_panel.h"
#include "window/plot/global_panel.h"
#include "window/plot/series_map.h"
#include "window/plot/spectrum_axis.h"
#include "window/plot/trace_chart.h"
#include "window/settings.h"

namespace quorvel {
namespace {

// What Settings keeps of this window.
const QString kGeometryKey = QStringLiteral("plot/geometry");
const QString kStateKey = QStringLiteral("plot/state");
const QString kSplitterKey = QStringLiteral("plot/splitter/");
const QString kLogTimeKey = QStringLiteral("plot/logTime");
// Lin-log came after log: a setting without it reads as before.
const QString kLinLogTimeKey = QStringLiteral("plot/linLogTime");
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

    BuildCharts();
    BuildAnalysis();
    QToolBar* tools = BuildToolBar();
    BuildSpikeNote();
    BuildTraceTime(tools);
    ConnectControls();
    BuildFileMenu();

    // Where the screen has room; the main window places it on a smaller one.
    resize(1400, 860);
    ShowChoice(std::nullopt);
    Clear();
    RestoreOptions();
}

void PlotWindow::BuildCharts()
{
    auto* charts = new QSplitter(Qt::Vertical, this);
    charts->setChildrenCollapsible(false);
    ui_.MapView = new SeriesMap(charts);
    auto* lower = new QSplitter(Qt::Horizontal, charts);
    lower->setChildrenCollapsible(false);
    // The trace over its fit's residuals, on one time axis.
    auto* traceAndResiduals = new QSplitter(Qt::Vertical, lower);
    traceAndResiduals->setChildrenCollapsible(false);
    charts->setObjectName(QStringLiteral("charts"));
    lower->setObjectName(QStringLiteral("lower"));
    traceAndResiduals->setObjectName(QStringLiteral("traceAndResiduals"));
    ui_.Splitters = {charts, lower, traceAndResiduals};
    ui_.TraceView = new TraceChart(traceAndResiduals);
    ui_.TraceView->SetAxisTitles(QStringLiteral("time"), QStringLiteral("value"));
    ui_.ResidualView = new TraceChart(traceAndResiduals);
    ui_.ResidualView->SetTitle(QStringLiteral("Residuals"));
    ui_.ResidualView->FollowXAxisOf(ui_.TraceView);
    traceAndResiduals->setStretchFactor(0, 3);
    traceAndResiduals->setStretchFactor(1, 2);
    ui_.SpectrumView = new TraceChart(lower);
    ui_.SpectrumView->SetAxisTitles(QStringLiteral("column"), QStringLiteral("value"));
    // The map takes two fifths of the height (on a 768-pixel screen some
    // 200 pixels, set on the first show), the trace and spectrum the rest;
    // the splitter moves it.
    charts->setStretchFactor(0, 2);
    charts->setStretchFactor(1, 3);
    lower->setSizes({1, 1});  // an equal share each
    setCentralWidget(charts);
}

void PlotWindow::BuildAnalysis()
{
    // The two analyses as pages of one dock: beside each other they would
    // not fit a laptop's screen.
    auto* fitDock = new QDockWidget(QStringLiteral("Analysis"), this);
    fitDock->setObjectName(QStringLiteral("analysis"));
    fitDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    fitDock->setTitleBarWidget(new QWidget(fitDock));
    ui_.Pages1 = new QTabWidget(fitDock);
    ui_.FitPanel1 = new FitPanel(ui_.Pages1);
    ui_.GlobalPanel1 = new GlobalPanel(ui_.Pages1);
    ui_.Pages1->addTab(ui_.FitPanel1, QStringLiteral("Fit"));
    ui_.Pages1->addTab(ui_.GlobalPanel1, QStringLiteral("Global"));
    // The pages scroll where the window is lower than they are tall: on a
    // laptop's screen the Global page's last buttons are reached so.
    auto* pagesScroll = new QScrollArea(fitDock);
    pagesScroll->setWidgetResizable(true);
    pagesScroll->setFrameShape(QFrame::NoFrame);
    pagesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pagesScroll->setWidget(ui_.Pages1);
    fitDock->setWidget(pagesScroll);
    ui_.PagesScroll1 = pagesScroll;
    addDockWidget(Qt::RightDockWidgetArea, fitDock);
    connect(ui_.GlobalPanel1, &GlobalPanel::FitChanged, this, [this] {
        ShowGlobalLayer();
        UpdateCharts();
    });
    connect(ui_.GlobalPanel1, &GlobalPanel::MapLayerChanged, this, &PlotWindow::ShowGlobalLayer);
    connect(ui_.FitPanel1, &FitPanel::FitChanged, this, &PlotWindow::DrawFit);
    connect(ui_.TraceView, &TraceChart::RangeDragged, ui_.FitPanel1, &FitPanel::SetWindow);
    // A Shift drag across the spectrum: the Global page's columns.
    connect(ui_.SpectrumView, &TraceChart::RangeDragged, this, [this](double from, double to) {
        if (!series_)
            return;
        const auto [first, last] = ui_.MapView->ColumnsWithin(from, to);
        if (first == 0)
            return;
        ui_.GlobalPanel1->SetColumnRange(first, last);
        ui_.Pages1->setCurrentWidget(ui_.GlobalPanel1);
    });
}

QToolBar* PlotWindow::BuildToolBar()
{
    auto* tools = addToolBar(QStringLiteral("Map"));
    tools->setObjectName(QStringLiteral("map"));
    tools->setMovable(false);
    ui_.TimeAxis1 = new QComboBox(tools);
    ui_.TimeAxis1->addItems({QStringLiteral("Linear time"), QStringLiteral("Log time"), QStringLiteral("Lin-log time")});
    ui_.Robust1 = new QCheckBox(QStringLiteral("Robust colours"), tools);
    ui_.Robust1->setToolTip(QStringLiteral("The colour range leaves out the few values far beyond the rest; ticked by "
                                       "itself when a few extreme values would take most of the plain range"));
    ui_.Band1 = new QSpinBox(tools);
    ui_.Band1->setRange(0, 100);
    ui_.Band1->setPrefix(QStringLiteral("Band ± "));
    ui_.Band1->setSuffix(QStringLiteral(" channels"));
    ui_.PinTrace1 = new QPushButton(QStringLiteral("Pin trace"), tools);
    ui_.PinSpectrum1 = new QPushButton(QStringLiteral("Pin spectrum"), tools);
    ui_.ClearPins1 = new QPushButton(QStringLiteral("Clear pins"), tools);
    ui_.Normalise1 = new QCheckBox(QStringLiteral("Normalise"), tools);
    ui_.Normalise1->setToolTip(QStringLiteral("Each trace scaled to its largest absolute value"));
    ui_.UseColumn1 = new QPushButton(QStringLiteral("Use this column"), tools);
    ui_.UseColumn1->setToolTip(QStringLiteral("The next OK makes the table at the crosshair's column"));
    ui_.PeakColumn1 = new QPushButton(QStringLiteral("Peak column"), tools);
    ui_.Choice1 = new QLabel(tools);
    for (QWidget* widget : std::initializer_list<QWidget*>{ui_.TimeAxis1, ui_.Robust1, ui_.Band1, ui_.PinTrace1, ui_.PinSpectrum1,
                                                           ui_.ClearPins1, ui_.Normalise1, ui_.UseColumn1, ui_.PeakColumn1, ui_.Choice1})
        tools->addWidget(widget);
    ui_.UseColumnMenu1 = ui_.MapView->ContextMenu()->addAction(QStringLiteral("Use this column"));
    return tools;
}

void PlotWindow::BuildSpikeNote()
{
    // Shown only with a spike; in the status bar, apart from the charts.
    ui_.Spike1 = new QLabel(this);
    ui_.Spike1->setTextFormat(Qt::RichText);
    ui_.Spike1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    ui_.Spike1->setVisible(false);
    statusBar()->addWidget(ui_.Spike1, 1);
    connect(ui_.Spike1, &QLabel::linkActivated, this, [this] { UseLargestBand(); });
}

void PlotWindow::BuildTraceTime(QToolBar* tools)
{
    // The trace's time axis, beside the map's choice.
    ui_.TraceTime1 = new QComboBox(tools);
    ui_.TraceTime1->addItems({QStringLiteral("Trace time as the map's"), QStringLiteral("Linear trace time"),
                          QStringLiteral("Log trace time"), QStringLiteral("Lin-log trace time")});
    ui_.TraceTime1->setToolTip(QStringLiteral("The time axis of the trace and its residuals"));
    ui_.LinearUntil1 = new QDoubleSpinBox(tools);
    ui_.LinearUntil1->setPrefix(QStringLiteral("linear to "));
    ui_.LinearUntil1->setRange(1e-12, 1e12);
    ui_.LinearUntil1->setDecimals(6);
    ui_.LinearUntil1->setValue(1);
    ui_.LinearUntil1->setKeyboardTracking(false);
    ui_.LinearUntil1->setToolTip(QStringLiteral("Lin-log time: linear up to this time, logarithmic after it"));
    ui_.LinearUntil1->setEnabled(false);
    QAction* robust = nullptr;
    for (QAction* action : tools->actions()) {
        if (tools->widgetForAction(action) == ui_.Robust1)
            robust = action;
    }
    tools->insertWidget(robust, ui_.TraceTime1);
    tools->insertWidget(robust, ui_.LinearUntil1);
}

void PlotWindow::ConnectControls()
{
    connect(ui_.TraceTime1, &QComboBox::currentIndexChanged, this, &PlotWindow::ApplyTraceTime);
    connect(ui_.LinearUntil1, &QDoubleSpinBox::valueChanged, this, [this] {
        linearUntilTyped_ = true;
        ApplyTraceTime();
    });

    connect(ui_.TimeAxis1, &QComboBox::currentIndexChanged, this, &PlotWindow::ApplyTraceTime);
    connect(ui_.Robust1, &QCheckBox::toggled, ui_.MapView, &SeriesMap::SetRobustRange);
    // A click is the user's choice, kept for the next series and the next
    // run; without one each series takes the range its values call for.
    connect(ui_.Robust1, &QCheckBox::clicked, this, [](bool robust) { Settings().setValue(kRobustKey, robust); });
    connect(ui_.TimeAxis1, &QComboBox::activated, this, [](int index) {
        Settings settings;
        settings.setValue(kLogTimeKey, index == 1);
        settings.setValue(kLinLogTimeKey, index == 2);
    });
    connect(ui_.Band1, &QSpinBox::valueChanged, this, [](int band) { Settings().setValue(kBandKey, band); });
    connect(ui_.FitPanel1->Model1, &QComboBox::activated, this, [](int index) { Settings().setValue(kFitModelKey, index); });
    connect(ui_.GlobalPanel1->Model1, &QComboBox::activated, this,
            [](int index) { Settings().setValue(kGlobalModelKey, index); });
    connect(ui_.Band1, &QSpinBox::valueChanged, this, [this] { UpdateCharts(); });
    connect(ui_.Normalise1, &QCheckBox::toggled, this, [this] { UpdateCharts(); });
    connect(ui_.PinTrace1, &QPushButton::clicked, this, &PlotWindow::PinTrace);
    connect(ui_.PinSpectrum1, &QPushButton::clicked, this, &PlotWindow::PinSpectrum);
    connect(ui_.ClearPins1, &QPushButton::clicked, this, &PlotWindow::ClearPins);
    connect(ui_.MapView, &SeriesMap::CrosshairMoved, this, [this] { UpdateCharts(); });
    const auto useColumn = [this] {
        if (series_ && ui_.MapView->CrosshairColumn() > 0)
            emit ColumnChosen({ui_.MapView->CrosshairColumn(), ui_.Band1->value(), series_->valueCount});
    };
    connect(ui_.UseColumn1, &QPushButton::clicked, this, useColumn);
    connect(ui_.UseColumnMenu1, &QAction::triggered, this, useColumn);
    connect(ui_.PeakColumn1, &QPushButton::clicked, this, [this] { emit PeakColumnChosen(); });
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
        ui_.TimeAxis1->setCurrentIndex(settings.value(kLinLogTimeKey).toBool() ? 2
                                       : settings.value(kLogTimeKey).toBool() ? 1
                                                                              : 0);
    if (settings.contains(kRobustKey))
        ui_.Robust1->setChecked(settings.value(kRobustKey).toBool());
    // An index from another version's list is left out.
    for (const auto& [key, model] : {std::pair{kFitModelKey, ui_.FitPanel1->Model1}, std::pair{kGlobalModelKey, ui_.GlobalPanel1->Model1}}) {
        const int index = settings.value(key, -1).toInt();
        if (index >= 0 && index < model->count())
            model->setCurrentIndex(index);
    }
    if (settings.contains(kBandKey))
        ui_.Band1->setValue(std::clamp(settings.value(kBandKey).toInt(), ui_.Band1->minimum(), ui_.Band1->maximum()));
}

bool PlotWindow::RestoreLayout()
{
    const Settings settings;
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        return false;
    restoreState(settings.value(kStateKey).toByteArray());
    layoutRestored_ = true;
    for (QSplitter* splitter : ui_.Splitters)
        splitter->restoreState(settings.value(kSplitterKey + splitter->objectName()).toByteArray());
    return true;
}

void PlotWindow::SaveLayout()
{
    Settings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kStateKey, saveState());
    for (QSplitter* splitter : ui_.Splitters)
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
        ui_.MapView->Clear(QString());
}

void PlotWindow::Show(const PeakTrace& trace, char separator, SeriesReader readSeries, const QString& exportPath)
{
    peak_ = trace;
    separator_ = separator;
    readSeries_ = std::move(readSeries);
    // "Save image…" suggests the export's name; a name the user typed stays
    // while the export does.
    if (exportPath != exportPath_ && !exportPath.isEmpty()) {
        StartDialogsIn(exportPath);
    }
    exportPath_ = exportPath;
    series_.reset();
    reopenAt_.reset();
    ui_.GlobalPanel1->ClearSeries();
    ShowPeakSpike();
    setWindowTitle(exportPath_.isEmpty() ? QStringLiteral("Plot") : QStringLiteral("Plot — %1").arg(ExportName()));
    if (trace.scan.records == 0) {
        Clear();
        ui_.TraceView->Clear(QStringLiteral("The series has no records"));
        ui_.MapView->Clear(QStringLiteral("The series has no records"));
        return;
    }
    ui_.MapView->Clear(readSeries_ ? QStringLiteral("Reading the series…") : QString());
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
        QSplitter* charts = ui_.Splitters[0];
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
                const QSignalBlocker quiet(ui_.Robust1);
                ui_.Robust1->setChecked(RobustColourRange(series_->values).plainIsSpent);
                ui_.MapView->SetRobustRange(ui_.Robust1->isChecked());
            }
            ui_.MapView->SetSeries(series_, separator_, peak_->scan.peakColumn, peak_->scan.peakRecord);
            ui_.GlobalPanel1->SetSeries(series_, separator_, exportPath_);
            // Read again after a close: the crosshair where it was left.
            if (reopenAt_)
                ui_.MapView->SetCrosshair(reopenAt_->first, reopenAt_->second);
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
    ui_.TraceView->SetDecimalSeparator(separator_);
    const QString timeTitle = TimeTitle(trace.timeUnit);
    const QString valueTitle = ValueTitle(trace.headerUnit, trace.labelUnit);
    ui_.TraceView->SetAxisTitles(timeTitle, valueTitle);
    ui_.TraceView->SetTitle(TraceTitle(trace));
    ui_.TraceView->SetMarker(peakTime, trace.scan.peakValue);
    // The curves of the series shown before (its peak trace, its global
    // fit) go before the new points take the view: kept, they widened it to
    // the old series' range. Pins stay, on purpose (PinTrace).
    std::vector<TraceChart::Curve> tracePins;
    for (const Pin& pin : tracePins_)
        tracePins.push_back({pin.xs, Shown(pin.ys), pin.name, pin.color});
    ui_.TraceView->SetCurves(tracePins, QString());
    ui_.TraceView->SetPoints(trace.times, trace.values);
    // A lin-log span not typed follows the new trace's times.
    if (ui_.LinearUntil1->isEnabled() && !linearUntilTyped_)
        ApplyTraceTime();
    // A new "OK": any fit made before belongs to the last one.
    shownScale_ = 1;
    ui_.ResidualView->SetAxisTitles(timeTitle, QStringLiteral("y − fit"));
    ui_.FitPanel1->SetTrace({trace.times, trace.values, trace.scan.peakColumn, 0, trace.peakLabel,
                         exportPath_.toStdString(), trace.timeUnit},
                        separator_, true);
    DrawFit();

    const PeakRecordRow& row = trace.peakRow;
    const long long column = trace.scan.peakColumn;
    ui_.SpectrumView->SetDecimalSeparator(separator_);
    ui_.SpectrumView->SetTitle(
        QStringLiteral("Peak record %1 (time %2)").arg(trace.scan.peakRecord).arg(Number(peakTime, separator_)));
    if (column < 1 || row.values.size() < static_cast<std::size_t>(column)) {
        // A trace made without its peak record's row.
        ui_.SpectrumView->Clear(kEmptyHint);
        return;
    }
    const SpectrumAxis axis = SpectrumAxisOf(row, separator_);
    ui_.SpectrumView->SetAxisTitles(QString::fromStdString(axis.title), valueTitle);
    ui_.SpectrumView->SetMarker(axis.xs[static_cast<std::size_t>(column - 1)],
                            row.values[static_cast<std::size_t>(column - 1)]);
    std::vector<TraceChart::Curve> spectrumPins;
    for (const Pin& pin : spectrumPins_)
        spectrumPins.push_back({pin.xs, pin.ys, pin.name, pin.color});
    ui_.SpectrumView->SetCurves(spectrumPins, QString());
    ui_.SpectrumView->SetPoints(axis.xs, row.values);
}

double PlotWindow::ShownScale(const std::vector<double>& ys) const
{
    if (!ui_.Normalise1->isChecked())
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
    const auto& fit = ui_.FitPanel1->Result();
    ui_.ResidualView->SetTitle(QStringLiteral("Residuals"));
    if (!fit || !fit->ok || fit->times.empty()) {
        ui_.TraceView->SetFitCurve({}, {});
        // Without a fit of this trace, the global fit's residuals at its
        // column, where there are some.
        const long long column = ui_.MapView->CrosshairColumn();
        GlobalPanel::FittedTrace global;
        if (!fit && series_ && column > 0 && ui_.Band1->value() == 0)
            global = ui_.GlobalPanel1->FittedAt(column);
        if (global.times.empty()) {
            ui_.ResidualView->Clear(fit ? QString() : QStringLiteral("A fit's residuals show here"));
            return;
        }
        for (double& r : global.residuals)
            r *= shownScale_;
        ui_.ResidualView->SetTitle(QStringLiteral("Residuals of the global fit"));
        ui_.ResidualView->SetDecimalSeparator(separator_);
        ui_.ResidualView->SetPoints(global.times, global.residuals);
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
    ui_.TraceView->SetFitCurve(xs, ys, ui_.FitPanel1->LegendText());
    std::vector<double> residuals(fit->residuals);
    for (double& r : residuals)
        r *= scale;
    ui_.ResidualView->SetDecimalSeparator(separator_);
    ui_.ResidualView->SetPoints(fit->times, residuals);
}

void PlotWindow::UpdateCharts()
{
    if (!series_ || !peak_ || ui_.MapView->CrosshairColumn() == 0)
        return;
    const Series& s = *series_;
    const long long column = ui_.MapView->CrosshairColumn();
    const long long record = ui_.MapView->CrosshairRecord();
    const long long peakColumn = peak_->scan.peakColumn;
    const ColumnTrace trace = TraceAt(s, column, ui_.Band1->value());
    const auto at = [](long long index) { return static_cast<std::size_t>(index - 1); };

    // The trace at the crosshair's column, the peak column's beside it
    // while another is shown.
    const QString columnText = ColumnText(s, trace.firstColumn, trace.lastColumn, column, separator_);
    const bool atPeak = column == peakColumn && trace.firstColumn == trace.lastColumn;
    const QString timeTitle = TimeTitle(s.timeUnit);
    const QString valueTitle = ValueTitle(s.headerUnit, s.valueUnit);
    ui_.TraceView->SetAxisTitles(timeTitle, valueTitle);
    ui_.TraceView->SetTitle(atPeak ? TraceTitle(*peak_) : Capitalised(columnText));
    const std::vector<double> values = Shown(trace.values);
    ui_.TraceView->SetMarker(trace.times[at(record)], values[at(record)]);
    ui_.TraceView->SetPoints(trace.times, values);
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
        GlobalPanel::FittedTrace global = ui_.GlobalPanel1->FittedAt(column);
        if (!global.times.empty()) {
            const double scale = ShownScale(trace.values);
            for (double& y : global.values)
                y *= scale;
            traceCurves.push_back({global.times, global.values, QStringLiteral("global fit"), kGlobalFitColor});
        }
    }
    ui_.TraceView->SetCurves(traceCurves, columnText);
    // The view over this trace and the curves beside it, as they are now:
    // SetPoints measured the curves of the trace shown before.
    ui_.TraceView->ResetView();
    // The fit follows the trace shown: another column or band clears it.
    shownScale_ = ShownScale(trace.values);
    ui_.ResidualView->SetAxisTitles(timeTitle, QStringLiteral("y − fit"));
    ui_.FitPanel1->SetTrace({trace.times, trace.values, column, ui_.Band1->value(),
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
        xs[at(c)] = ui_.MapView->ColumnX(c);
    const auto first = s.values.begin() + static_cast<std::ptrdiff_t>(at(record) * static_cast<std::size_t>(s.valueCount));
    const std::vector<double> row(first, first + s.valueCount);
    const QString time = Number(s.times[at(record)], separator_);
    ui_.SpectrumView->SetAxisTitles(s.wavelengths.empty() ? QStringLiteral("column")
                                                      : (s.wavelengthUnit.empty()
                                                             ? QStringLiteral("wavelength")
                                                             : QStringLiteral("wavelength [%1]")
                                                                   .arg(QString::fromStdString(s.wavelengthUnit))),
                                valueTitle);
    ui_.SpectrumView->SetTitle(
        QStringLiteral("%1 %2 (time %3)")
            .arg(record == peak_->scan.peakRecord ? QStringLiteral("Peak record") : QStringLiteral("Record"))
            .arg(record)
            .arg(time));
    ui_.SpectrumView->SetMarker(xs[at(column)], row[at(column)]);
    ui_.SpectrumView->SetPoints(xs, row);
    std::vector<TraceChart::Curve> spectrumCurves;
    for (const Pin& pin : spectrumPins_)
        spectrumCurves.push_back({pin.xs, pin.ys, pin.name, pin.color});
    ui_.SpectrumView->SetCurves(spectrumCurves, QStringLiteral("record %1 (time %2)").arg(record).arg(time));
    ui_.SpectrumView->ResetView();
}

void PlotWindow::ShowGlobalLayer()
{
    if (!series_)
        return;
    const GlobalPanel::MapLayer layer = ui_.GlobalPanel1->ShownLayer();
    ui_.MapView->SetShownValues(ui_.GlobalPanel1->LayerValues(layer), layer == GlobalPanel::MapLayer::Fit
                                                                  ? QStringLiteral("global fit")
                                                                  : QStringLiteral("data − global fit"));
}

void PlotWindow::Clear()
{
    peak_.reset();
    series_.reset();
    ui_.GlobalPanel1->ClearSeries();
    ShowPeakSpike();
    readSeries_ = nullptr;
    ui_.MapView->Clear(kEmptyHint);
    ui_.TraceView->SetTitle(QStringLiteral("Trace"));
    ui_.TraceView->Clear(kEmptyHint);
    ui_.SpectrumView->SetTitle(QStringLiteral("Spectrum of the peak record"));
    ui_.SpectrumView->SetAxisTitles(QStringLiteral("column"), QStringLiteral("value"));
    ui_.SpectrumView->Clear(kEmptyHint);
    ui_.FitPanel1->ClearTrace();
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
    ui_.FitPanel1->SetSeries(series_);
    const auto columns = ui_.FitPanel1->Columns();
    ui_.FitPanel1->SetPeakIsSpike(columns && PeakIsSpike(spikeFinding_, columns->first - columns->second,
                                                     columns->first + columns->second));
}

void PlotWindow::ShowSpikeNote()
{
    QString text = spikeNote_.toHtmlEscaped();
    if (!spikeNote_.isEmpty() && chosenColumn_ != largestBand_.column)
        text += QStringLiteral(" — <a href=\"use\">Use it</a>");
    ui_.Spike1->setText(text);
    ui_.Spike1->setVisible(!spikeNote_.isEmpty());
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

void PlotWindow::SetCrosshair(long long column, long long record) { ui_.MapView->SetCrosshair(column, record); }

long long PlotWindow::CrosshairColumn() const { return ui_.MapView->CrosshairColumn(); }

long long PlotWindow::CrosshairRecord() const { return ui_.MapView->CrosshairRecord(); }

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
    if (!series_ || ui_.MapView->CrosshairColumn() == 0)
        return;
    const ColumnTrace trace = TraceAt(*series_, ui_.MapView->CrosshairColumn(), ui_.Band1->value());
    AddPin(tracePins_,
           {trace.times, trace.values,
            WithFile(ColumnText(*series_, trace.firstColumn, trace.lastColumn, trace.column, separator_), ExportName()),
            {}});
}

void PlotWindow::PinSpectrum()
{
    if (!series_ || ui_.MapView->CrosshairColumn() == 0)
        return;
    const Series& s = *series_;
    const long long record = ui_.MapView->CrosshairRecord();
    std::vector<double> xs;
    for (long long c = 1; c <= s.valueCount; ++c)
        xs.push_back(ui_.MapView->ColumnX(c));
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
    ui_.TraceView->SetCurves({}, {});
    ui_.SpectrumView->SetCurves({}, {});
    UpdateCharts();
}

void PlotWindow::ShowChoice(const std::optional<ChosenColumn>& choice)
{
    chosenColumn_ = choice && choice->halfWidth == 0 ? choice->column : 0;
    ShowSpikeNote();
    if (!choice) {
        ui_.Choice1->setText(QStringLiteral("OK takes the peak column"));
        return;
    }
    QString text = QStringLiteral("column %1").arg(choice->column);
    if (choice->halfWidth > 0)
        text += QStringLiteral(" ± %1").arg(choice->halfWidth);
    ui_.Choice1->setText(QStringLiteral("OK takes %1").arg(text));
}

void PlotWindow::ApplyTraceTime()
{
    using Scale = TraceChart::TimeScale;
    const int map = ui_.TimeAxis1->currentIndex();
    const Scale mapScale = map == 1 ? Scale::Log : map == 2 ? Scale::LinLog : Scale::Linear;
    const int choice = ui_.TraceTime1->currentIndex();
    const Scale scale = choice == 0   ? mapScale
                        : choice == 1 ? Scale::Linear
                        : choice == 2 ? Scale::Log
                                      : Scale::LinLog;
    const bool linLog = scale == Scale::LinLog || mapScale == Scale::LinLog;
    ui_.LinearUntil1->setEnabled(linLog);
    if (linLog && !linearUntilTyped_) {
        // Until the user types one: linear over the first hundredth of the
        // trace's times, where a decay's fast part lies.
        double largest = 0;
        for (const QPointF& point : ui_.TraceView->Points())
            largest = std::max(largest, std::abs(point.x()));
        const QSignalBlocker blocker(ui_.LinearUntil1);
        ui_.LinearUntil1->setValue(largest > 0 ? largest / 100 : 1);
    }
    const double until = ui_.LinearUntil1->value();
    ui_.TraceView->SetTimeScale(scale, until);
    ui_.ResidualView->SetTimeScale(scale, until);
    // The map's lin-log by the same rule, over the same span; it is laid out
    // again (its zoom lost) only when its axis changes.
    using MapScale = SeriesMap::TimeScale;
    const MapScale mapAxis = mapScale == Scale::Log ? MapScale::Log : mapScale == Scale::LinLog ? MapScale::LinLog : MapScale::Linear;
    if (ui_.MapView->GetTimeScale() != mapAxis || (mapAxis == MapScale::LinLog && ui_.MapView->LinearUntil() != until))
        ui_.MapView->SetTimeScale(mapAxis, until);
    // The Global page's time vectors as the map.
    ui_.GlobalPanel1->SetTimeScale(mapScale, until);
}

void PlotWindow::closeEvent(QCloseEvent* event)
{
    // A fit of a closed window would only keep a core busy.
    ui_.GlobalPanel1->CancelAndWait();
    // The series is read again should the window be shown again: held by a
    // closed window it would only take memory (80 MB at 10 000 x 1000).
    if (series_ && readSeries_) {
        reopenAt_ = {ui_.MapView->CrosshairColumn(), ui_.MapView->CrosshairRecord()};
        series_.reset();
        ui_.GlobalPanel1->ClearSeries();
        ui_.MapView->Clear(QStringLiteral("Reading the series…"));
    }
    QMainWindow::closeEvent(event);
    emit Closed();
}

}  // namespace quorvel
