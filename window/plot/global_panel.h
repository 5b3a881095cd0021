#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/series.h"
#include "fitting/global_fit.h"
#include "window/plot/trace_chart.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class QThread;
class QTimer;

namespace quorvel {


// The plot window's "Global" page: the whole series at once. The singular
// values and the first vectors say how many components the series holds;
// the controls choose the model and the part of the series; "Fit" runs the
// global fit on a worker thread (its iteration and χ² shown, Cancel stops
// it) and shows the rates with their σ, the spectra and, through the plot
// window, the fit and its residuals on the map and the trace.
class GlobalPanel : public QWidget {
    Q_OBJECT
public:
    explicit GlobalPanel(QWidget* parent = nullptr);
    // Stops a running fit and waits for it.
    ~GlobalPanel() override;

    // The series to analyse (shared: a running fit keeps it alive) and the
    // export's path for the report. A running fit is stopped, the results
    // cleared and the range reset to the whole series.
    void SetSeries(std::shared_ptr<const Series> series, char decimalSeparator, const QString& exportPath);
    // Nothing to analyse.
    void ClearSeries();

    // "Fit" with the controls as they stand; returns at once, the fit runs
    // on its thread. Nothing while one runs.
    void Fit();
    // Asks the running fit to stop at its next iteration; returns at once.
    void Cancel();
    // Stops a running fit and waits until its thread has ended (a new
    // series, the window closed); its result is dropped.
    void CancelAndWait();
    bool Running() const;
    // Waits up to `ms` for the running fit to end and shows its result;
    // true when none runs any more (tests, and the window's own waits).
    bool WaitForFit(int ms);

    // Waits up to `ms` for the decomposition of the range shown to be made
    // and shows it; true when none is being made any more (tests).
    bool WaitForSvd(int ms);

    // The column range, 1-based and inclusive (a Shift drag across the
    // spectrum sets it); clipped to the series.
    void SetColumnRange(long long first, long long last);

    // What the controls ask for.
    GlobalFitOptions Options() const;
    // The rates of FixedRates1, or the message that names a bad entry.
    struct HeldRates {
        std::vector<double> rates;
        QString error;
    };
    HeldRates ReadHeldRates() const;
    // The decomposition shown, if one was made (its `ok` may be false).
    const std::optional<SvdResult>& Svd() const { return svd_; }
    // The last fit, made or not (`ok` and `status` say); empty when none
    // was run on this series or it was cancelled.
    const std::optional<GlobalFitResult>& Result() const { return fit_; }

    // What the map shows.
    enum class MapLayer { Data, Fit, Residuals };
    MapLayer ShownLayer() const;
    // The layer's values in the series' layout (NaN outside the fit's
    // range); null for the data, or when there is no fit made.
    std::shared_ptr<const std::vector<double>> LayerValues(MapLayer layer) const;
    // The fitted values and residuals at `column` (1-based) over the fit's times; empty
    // when the column lies outside the fit or no fit was made.
    struct FittedTrace {
        std::vector<double> times;
        std::vector<double> values;
        std::vector<double> residuals;  // data − fit
    };
    FittedTrace FittedAt(long long column) const;

    // The report: the summary CSV, a blank line, then the spectra CSV ('.'
    // decimal point, shortest round-trip digits). Throws Error when no fit
    // was made.
    std::string ReportCsv() const;
    // Writes ReportCsv() to `path` all or nothing; throws Error.
    void SaveReport(const QString& path) const;

    // The fit itself, run on the worker thread: FitGlobal; tests swap in
    // one they can hold until it is cancelled.
    std::function<GlobalFitResult(const SeriesMatrix&, const GlobalFitOptions&)> FitFunction;
    // The time vectors against the map's time axis: linear, logarithmic or
    // lin-log up to `linearUntil`.
    void SetTimeScale(TraceChart::TimeScale scale, double linearUntil);

    TraceChart* SingularValues;
    TraceChart* LeftVectors;
    TraceChart* RightVectors;
    QSpinBox* Components1;
    QComboBox* Model1;
    QCheckBox* Offset1;
    QCheckBox* NoiseWeights1;
    QComboBox* Irf1;
    QDoubleSpinBox* IrfMu1;
    QDoubleSpinBox* IrfSigma1;
    QCheckBox* FixIrf1;
    // Rates held in the fit, each one more component beside Components1's:
    // numbers in the regional format, apart by spaces or ';' (or ',' where
    // the separator is '.').
    QLineEdit* FixedRates1;
    QDoubleSpinBox* From1;
    QDoubleSpinBox* To1;
    QSpinBox* ColumnFrom1;
    QSpinBox* ColumnTo1;
    QPushButton* Fit1;
    QPushButton* Cancel1;
    QLabel* Status1;
    QTableWidget* Results1;
    // What the fit's data cannot hold or its model may lack (GlobalFitResult
    // ::notes), one "Note:" line each under the table; hidden when none.
    QLabel* Notes1;
    QComboBox* MapShows1;
    TraceChart* Spectra;
    QTabWidget* Charts1;  // "SVD" and "Results" (the table, the map's layer, the spectra)

signals:
    // A fit was made or cleared: the map and the trace follow.
    void FitChanged();
    // The map's layer was chosen.
    void MapLayerChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Job;
    struct SvdJob;
    void UpdateSvd();
    void SvdFinished(const std::shared_ptr<SvdJob>& job);
    void DropSvd();
    void ShowSvd();
    void ShowProgress();
    void Finished(const std::shared_ptr<Job>& job);
    void ShowResult();
    void ClearFit();
    void EnableControls();
    QString TimeUnit() const;
    double ColumnX(std::size_t column) const;  // 0-based

    std::shared_ptr<const Series> series_;
    char separator_ = '.';
    QString exportPath_;
    double from_ = 0;  // the time range as fitted: exact record times until edited
    double to_ = 0;
    std::optional<SvdResult> svd_;
    bool svdStale_ = false;  // made when the page shows
    // The decomposition is made on a thread of its own too (a second or
    // more on a large series); a range changed meanwhile is decomposed
    // when it ends.
    std::shared_ptr<SvdJob> svdJob_;
    QThread* svdThread_ = nullptr;
    bool svdAgain_ = false;
    std::optional<GlobalFitResult> fit_;
    std::shared_ptr<Job> job_;
    QThread* thread_ = nullptr;
    QTimer* progress_;
    bool fixedIrf_ = false;  // the shown fit held μ and σ
    double fitSeconds_ = 0;  // how long the shown fit took, as the user waited
};

}  // namespace quorvel
