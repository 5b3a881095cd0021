#pragma once

#include <QColor>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "conversion/peak_spike.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"
#include "window/plot/column_choice.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QSpinBox;
class QTabWidget;
class QToolBar;

namespace quorvel {

class ChartExportDialog;
class CheckedFileDialog;
struct ChartSource;
class FitPanel;
class GlobalPanel;
class SeriesMap;
class TraceChart;

// The plot of the last table: the whole series as a colour map, the trace
// at the crosshair's column and the spectrum of its record, starting at the
// peak column and the record that holds the peak. Traces and spectra can be
// pinned (they stay when another export is shown) and a column chosen for
// the next "OK". A window of its own beside the main window, which talks to
// it by its signals and slots only.
class PlotWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlotWindow(QWidget* parent = nullptr);
    ~PlotWindow() override;

    // Shows what "OK" found, the numbers in the regional format of the
    // table (`decimalSeparator`). `readSeries` reads the whole series for
    // the map, once, when the window is first shown with it (not at all
    // while the window stays closed); `exportPath` names the export (empty
    // when it was typed in).
    // The series is read again when the window is shown after a close,
    // which lets it go: `readSeries` is kept for that until ForgetSource.
    using SeriesReader = std::function<std::shared_ptr<const Series>()>;
    void Show(const PeakTrace& trace, char decimalSeparator, SeriesReader readSeries, const QString& exportPath);
    void Show(const PeakTrace& trace, char decimalSeparator, std::function<Series()> readSeries,
              const QString& exportPath);
    // The trace and its spectrum alone, without the map.
    void ShowTrace(const PeakTrace& trace, char decimalSeparator)
    {
        Show(trace, decimalSeparator, SeriesReader(), {});
    }
    // Lets the reader of Show go (the text it reads is no longer the
    // export's): a series shown stays, one not yet read is not read.
    void ForgetSource();
    // Empty charts with the hint to press "OK"; the pins stay.
    void Clear();

    // Moves the crosshair (1-based, clipped to the series); the charts
    // follow. Nothing without a map.
    void SetCrosshair(long long column, long long record);
    long long CrosshairColumn() const;
    long long CrosshairRecord() const;

    // Pins the shown trace / spectrum; up to kMaxPins each, the oldest
    // making room.
    static constexpr std::size_t kMaxPins = 8;
    void PinTrace();
    void PinSpectrum();
    void ClearPins();

    // What the next "OK" takes, as the main window's choice holds it.
    void ShowChoice(const std::optional<ChosenColumn>& choice);

    // When the series is read and its peak column is a spike (FindPeakSpike):
    // what the window and the status line say ("The peak column 90 is a
    // spike in one channel; the largest band peaks at 489.9 nm"), empty
    // otherwise. "Use it" takes the largest band's column: the crosshair
    // moves there and the next "OK" takes it; it is offered (and
    // PeakSpikeFound emitted) while the choice is not that column already.
    const QString& PeakSpikeNote() const { return spikeNote_; }
    void UseLargestBand();

    // The map and both charts as laid out, to `path`: a PDF when its suffix
    // is "pdf", else a PNG; the export's name as the image's title. All or
    // nothing. Throws Error("Cannot create file <path>").
    void SaveImage(const QString& path);
    // "File" -> "Save image...": the dialog stays open after a failed save,
    // the error box over it, so that the user can pick another name.
    void SaveImage1Click();

    // "File" -> "Save chart…" / "Copy chart": one chart alone, as the chart
    // dialog (ChartDialog1) says, in the order it offers them.
    enum class Chart { Trace, Spectrum, Map, GlobalSpectra };
    // The chart's plots as the picture stacks them: the trace over its
    // residuals (when a fit has some), the spectrum, the map with its colour
    // scale, the global fit's spectra. Throws Error when it shows nothing.
    ChartSource ChartSourceOf(Chart chart) const;

    // "File" -> "Export series as…" / "Export traces as CSV…": the whole
    // series (in the ASCII layout when `path` ends in ".ascii"), or the shown trace, the peak column's beside it and the pinned
    // traces (their values as read, not normalised), as CSV with '.' as the
    // decimal point, all or nothing. Throw Error when there is nothing to
    // write or a pinned trace was taken at other times, before any file is
    // touched.
    void ExportSeriesCsv(const QString& path);
    void ExportTracesCsv(const QString& path);
    // "File" -> "Save fit report…": the fit panel's report as CSV, all or
    // nothing. Throws Error when no fit was made.
    void SaveFitReport(const QString& path);
    // "File" -> "Save global report…": the Global page's report (the
    // summary, a blank line, the spectra), all or nothing. Throws Error
    // when no global fit was made.
    void SaveGlobalReport(const QString& path);

    // The geometry, docks and splitters kept from the last time the window
    // was shown (Settings); false, changing nothing, when none are kept.
    bool RestoreLayout();
    void SaveLayout();

    // Shows the error box's text; tests swap it to record what the user reads.
    std::function<void(const QString& text)> ShowError;

    // The window's widgets, made by the constructor and owned by the
    // window. Tests reach them through Ui() to drive the window as a user
    // would; the window's own code keeps them in ui_.
    struct Widgets {
        SeriesMap* MapView;
        TraceChart* TraceView;
        TraceChart* SpectrumView;
        TraceChart* ResidualView;  // under the trace, on its time axis
        FitPanel* FitPanel1;
        GlobalPanel* GlobalPanel1;
        QTabWidget* Pages1;  // "Fit" and "Global"
        QScrollArea* PagesScroll1;  // holds Pages1
        std::vector<QSplitter*> Splitters;  // the map over the rest, trace beside spectrum, trace over residuals
        QComboBox* TimeAxis1;
        // The trace's and the residuals' time axis: as the map's, linear, log
        // or lin-log, linear up to LinearUntil1, which the map's lin-log
        // takes too.
        QComboBox* TraceTime1;
        QDoubleSpinBox* LinearUntil1;
        QCheckBox* Robust1;
        QSpinBox* Band1;
        QPushButton* PinTrace1;
        QPushButton* PinSpectrum1;
        QPushButton* ClearPins1;
        QCheckBox* Normalise1;
        QPushButton* UseColumn1;
        QPushButton* PeakColumn1;
        QLabel* Choice1;
        QLabel* Spike1;  // the status bar's note on a spike, with its "Use it" link
        QAction* UseColumnMenu1;  // the map's context menu
        QMenu* File1;
        QAction* SaveImage1;
        QAction* SaveChart1;
        QAction* CopyChart1;
        QAction* ExportSeries1;
        QAction* ExportTraces1;
        QAction* SaveFitReport1;
        QAction* SaveGlobalReport1;
        QAction* Close1;
        CheckedFileDialog* SaveDialog1;
        CheckedFileDialog* CsvDialog1;
        CheckedFileDialog* FitDialog1;
        CheckedFileDialog* GlobalDialog1;
        ChartExportDialog* ChartDialog1;
    };
    const Widgets& Ui() const { return ui_; }

signals:
    // The user closed the window.
    void Closed();
    // "Use this column": the next "OK" takes this column (and band).
    void ColumnChosen(const ChosenColumn& choice);
    // "Peak column": the next "OK" finds the peak column again.
    void PeakColumnChosen();
    // The series just read has a spike for its peak column: PeakSpikeNote.
    void PeakSpikeFound(const QString& note);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Pin {
        std::vector<double> xs;
        std::vector<double> ys;
        QString name;
        QColor color;
    };
    // The constructor's parts, in this order: the map over the trace (and
    // its residuals) beside the spectrum; the Fit and Global pages; the
    // map's tool bar; the spike's note in the status bar; the trace's time
    // axis in the tool bar; the controls' connections.
    void BuildCharts();
    void BuildAnalysis();
    QToolBar* BuildToolBar();
    void BuildSpikeNote();
    void BuildTraceTime(QToolBar* tools);
    void ConnectControls();
    void RestoreOptions();
    // The File menu, its save dialogs and the chart dialog (plot_exports.cpp).
    void BuildFileMenu();
    // Each save dialog at the export's folder, else where it was last used;
    // "Save image…" suggests the export's name.
    void StartDialogsIn(const QString& exportPath);
    void LoadSeries();
    void UpdateCharts();
    void ShowPeakCharts();
    void DrawFit();
    void ShowGlobalLayer();
    void ShowPeakSpike();
    void ShowSpikeNote();
    // Tells the Fit panel whether its trace holds the series' spike.
    void MarkSpikeForFit();
    void ApplyTraceTime();
    double ShownScale(const std::vector<double>& ys) const;
    void AddPin(std::vector<Pin>& pins, Pin pin);
    std::vector<double> Shown(const std::vector<double>& ys) const;
    QString ExportName() const;

    Widgets ui_;
    std::optional<PeakTrace> peak_;
    char separator_ = '.';
    SeriesReader readSeries_;
    std::shared_ptr<const Series> series_;
    std::optional<std::pair<long long, long long>> reopenAt_;  // the crosshair when closed
    QString exportPath_;
    std::vector<Pin> tracePins_;
    std::vector<Pin> spectrumPins_;
    int pinsMade_ = 0;  // picks each new pin's colour
    double shownScale_ = 1;  // the shown trace's normalisation, which its fit's curve takes
    bool csvTraces_ = false;  // what the CSV dialog writes
    bool shown_ = false;      // its layout is kept once it has been shown
    bool layoutRestored_ = false;  // RestoreLayout found one
    QString spikeNote_;
    LargestBand largestBand_;  // where "Use it" goes, with a spike
    PeakSpikeFinding spikeFinding_;  // the shown series'; none before it is read
    long long chosenColumn_ = 0;  // the column the next "OK" takes; 0: the peak column
    bool linearUntilTyped_ = false;  // else the lin-log span follows the trace
};

}  // namespace quorvel
