#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/series.h"
#include "fitting/exponential_fit.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace quorvel {

// The plot window's "Fit" panel: a model, the window [from, to] in the
// trace's time unit and "Fit" over the trace the window shows; the results
// with their σ, "Copy" and the report's CSV. The fit belongs to one trace:
// another trace, or the same one after a new "OK", takes it away.
class FitPanel : public QWidget {
    Q_OBJECT
public:
    explicit FitPanel(QWidget* parent = nullptr);

    // The trace shown: its times and values as read, the column it was
    // taken at (1-based), that column's label and the export it came from.
    struct Trace {
        std::vector<double> times;
        std::vector<double> values;
        long long column = 0;
        int halfWidth = 0;
        std::string label;
        std::string file;
        std::string timeUnit;  // the table's rates and lifetimes, and the default window's reason, take it
        friend bool operator==(const Trace&, const Trace&) = default;
    };
    // Whether the trace shown holds the channel of the series' spike (known
    // once the series is read): a fit of it then says "peak column is a
    // spike" first among its notes, in the panel and the report.
    void SetPeakIsSpike(bool spike) { peakIsSpike_ = spike; }
    // The series the trace shown was taken from (known once it is read; a
    // new "OK" forgets it): a fit is then checked against the same fit a
    // little to either side, and says when the rates differ.
    // Held weakly: the plot window lets the series go when it closes.
    void SetSeries(const std::shared_ptr<const Series>& series) { series_ = series; }
    // The column and the channels on each side of the trace shown; none
    // without one.
    std::optional<std::pair<long long, int>> Columns() const
    {
        return trace_ ? std::optional(std::pair(trace_->column, trace_->halfWidth)) : std::nullopt;
    }
    // A trace other than the one fitted clears the fit and puts from and
    // to at the default window; the same trace keeps both, unless `fresh`
    // (a new "OK").
    void SetTrace(const Trace& trace, char decimalSeparator, bool fresh);
    // No trace: nothing to fit.
    void ClearTrace();
    void ClearFit();

    // "Fit" with the model and window shown.
    void Fit();
    // The fit made, if any (its `ok` may be false: `status` says why).
    const std::optional<FitResult>& Result() const { return fit_; }
    // The window as it will be fitted: exactly the default's record times
    // until the user edits a box.
    double From() const { return from_; }
    double To() const { return to_; }
    void SetWindow(double from, double to);

    // The report as CSV: the summary header and the fit's row, '.' as the
    // decimal point, full precision. Throws Error when no fit was made.
    std::string ReportCsv() const;
    // Writes ReportCsv() to `path` all or nothing; throws Error.
    void SaveReport(const QString& path) const;
    // What "Copy" puts on the clipboard.
    QString ReportTabText() const;
    // The fit's rate as a legend shows it: "exp1 fit: k = 0.500 ± 0.012 1/s"
    // (both rates of exp2); empty without a fit made.
    QString LegendText() const;

    QComboBox* Model1;
    QDoubleSpinBox* From1;
    QDoubleSpinBox* To1;
    QPushButton* Fit1;
    QPushButton* Copy1;
    // Why the default window starts where it does ("from: end of the
    // baseline at 1.2 s"); empty once the user moves from or to.
    QLabel* WindowReason1;
    QLabel* Status1;
    QTableWidget* Results1;

signals:
    // A fit was made or cleared.
    void FitChanged();

private:
    void ShowResult();
    void ShowWindow();
    bool AtDefaultWindow() const;

    std::optional<Trace> trace_;
    bool peakIsSpike_ = false;
    std::weak_ptr<const Series> series_;
    char separator_ = '.';
    double from_ = 0;
    double to_ = 0;
    std::optional<DefaultWindow> default_;
    std::optional<FitResult> fit_;
};

}  // namespace quorvel
