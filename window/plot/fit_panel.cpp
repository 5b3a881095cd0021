/*
 * Runs an exponential fit over the one trace shown and presents its numbers as a table, a legend
 * text, clipboard text and CSV. SetTrace stores the trace and chooses a default window; Fit reads
 * both and leaves its result in fit_, from which the outputs are made. The exact window is held in
 * from_ and to_, while the boxes show a rounded copy, so code that fills the boxes blocks their
 * signals. A change of trace or model goes through ClearFit, so no result outlives what it was
 * made from.
 */
#include "window/plot/fit_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "conversion/peak_spike.h"
#include "conversion/error.h"
#include "conversion/number_text.h"
#include "fitting/fit_report.h"
#include "fitting/neighbour_rates.h"
#include "fitting/fit_summary.h"
#include "window/save_file.h"

namespace quorvel {
namespace {

// The values are the positions in Model1's list, so both must keep the same order.
enum ModelIndex { kNone = 0, kExp1 = 1, kExp2 = 2 };

// Enough decimals in the boxes to tell the records apart: six significant
// digits of the largest time (a box shows what it holds; the window fitted
// keeps the exact record times until the user types).
int DecimalsFor(const std::vector<double>& times)
{
    double largest = 0;
    for (const double t : times)
        largest = std::max(largest, std::abs(t));
    // The logarithm of 0 is minus infinity and has no int value, so a trace without times above or
    // below zero gets a fixed number of decimals.
    if (largest == 0)
        return 3;
    // For a largest time of 250 the logarithm's floor is 2, which gives 6 - 2 - 1 = 3 decimals;
    // for 0.05 it is -2, which gives 7. A time of 1e7 would give -2 and is held at 0.
    const int digits = 6 - static_cast<int>(std::floor(std::log10(largest))) - 1;
    return std::clamp(digits, 0, 12);
}

}  // namespace

FitPanel::FitPanel(QWidget* parent) : QWidget(parent)
{
    Model1 = new QComboBox(this);
    Model1->addItems({QStringLiteral("None"), QStringLiteral("Single exponential"),
                      QStringLiteral("Double exponential")});
    From1 = new QDoubleSpinBox(this);
    To1 = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* box : {From1, To1}) {
        // The value is reported when the entry is finished, so a half-typed number does not become
        // the window.
        box->setKeyboardTracking(false);
        // The range a spin box starts with ends at 99.99 and would cut off longer times and
        // negative ones.
        box->setRange(-1e300, 1e300);
    }
    From1->setToolTip(QStringLiteral("The fit's first time; the model's time zero"));
    Fit1 = new QPushButton(QStringLiteral("Fit"), this);
    Copy1 = new QPushButton(QStringLiteral("Copy"), this);
    Copy1->setToolTip(QStringLiteral("The results as tab-separated text, for a spreadsheet"));
    WindowReason1 = new QLabel(this);
    WindowReason1->setWordWrap(true);
    Status1 = new QLabel(this);
    Status1->setWordWrap(true);
    Results1 = new QTableWidget(0, 3, this);
    Results1->setHorizontalHeaderLabels({QStringLiteral("quantity"), QStringLiteral("value"), QStringLiteral("σ")});
    Results1->verticalHeader()->hide();
    Results1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Results1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Results1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Model"), Model1);
    form->addRow(QStringLiteral("from"), From1);
    form->addRow(QStringLiteral("to"), To1);
    form->addRow(WindowReason1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Fit1);
    buttons->addWidget(Copy1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(Status1);
    layout->addWidget(Results1, 1);

    // A result belongs to the model it was made with, so another model takes it away even before
    // "Fit" is pressed.
    connect(Model1, &QComboBox::currentIndexChanged, this, [this] {
        ClearFit();
        Fit1->setEnabled(trace_ && Model1->currentIndex() != kNone);
    });
    // From here on the typed value, no longer the exact record time, is what gets fitted.
    connect(From1, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        from_ = value;
        ShowWindow();
    });
    connect(To1, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        to_ = value;
        ShowWindow();
    });
    connect(Fit1, &QPushButton::clicked, this, &FitPanel::Fit);
    connect(Copy1, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(ReportTabText()); });
    // Starts in the state without a trace, which needs all the widgets above to exist.
    ClearTrace();
}

void FitPanel::SetTrace(const Trace& trace, char separator, bool fresh)
{
    separator_ = separator;
    // German serves here for its decimal comma; the C locale writes a point.
    const QLocale locale(separator == ',' ? QLocale::German : QLocale::C);
    for (QDoubleSpinBox* box : {From1, To1}) {
        box->setLocale(locale);
        box->setGroupSeparatorShown(false);
    }
    if (!fresh && trace_ && *trace_ == trace)
        return;
    // The old series would give neighbour rates from another "OK", so SetSeries has to be called
    // after a fresh SetTrace, not before it.
    if (fresh)
        series_.reset();
    trace_ = trace;
    default_ = ChooseFitWindow(trace.times, trace.values);
    from_ = default_->from;
    to_ = default_->to;
    const int decimals = DecimalsFor(trace.times);
    for (QDoubleSpinBox* box : {From1, To1}) {
        // Fewer decimals round the value a box holds, and its signal would write that rounded
        // number into from_ or to_.
        const QSignalBlocker blocker(box);
        box->setDecimals(decimals);
        // One step moves the last decimal but one: with 3 decimals it is 0.01.
        box->setSingleStep(std::pow(10.0, -decimals + 1));
        box->setEnabled(true);
    }
    ShowWindow();
    Fit1->setEnabled(Model1->currentIndex() != kNone);
    // Last, so that whoever hears FitChanged already finds the new trace and window.
    ClearFit();
}

void FitPanel::ClearTrace()
{
    trace_.reset();
    series_.reset();
    default_.reset();
    WindowReason1->clear();
    for (QDoubleSpinBox* box : {From1, To1}) {
        // The zeros are for show and must not reach from_ and to_ through the boxes' signals.
        const QSignalBlocker blocker(box);
        box->setValue(0);
        box->setEnabled(false);
    }
    Fit1->setEnabled(false);
    ClearFit();
}

void FitPanel::ClearFit()
{
    const bool had = fit_.has_value();
    fit_.reset();
    // Redrawn even without an earlier fit, because the hint shown depends on whether there is a
    // trace.
    ShowResult();
    if (had)
        emit FitChanged();
}

void FitPanel::SetWindow(double from, double to)
{
    from_ = from;
    to_ = to;
    ShowWindow();
}

bool FitPanel::AtDefaultWindow() const
{
    // Comparing exactly works because from_ and to_ are copied from default_ and not read back
    // from the rounded boxes.
    return default_ && from_ == default_->from && to_ == default_->to;
}

void FitPanel::ShowWindow()
{
    // Both boxes are blocked before either is set: setValue rounds to the decimals shown, and its
    // signal would replace the exact time by the rounded one.
    const QSignalBlocker fromBlocker(From1);
    const QSignalBlocker toBlocker(To1);
    From1->setValue(from_);
    To1->setValue(to_);
    WindowReason1->setText(AtDefaultWindow() && trace_ ? QString::fromStdString(FitWindowReason(
                                                              *default_, trace_->timeUnit, separator_))
                                                        : QString());
}

void FitPanel::Fit()
{
    if (!trace_ || Model1->currentIndex() == kNone)
        return;
    const FitModel model = Model1->currentIndex() == kExp2 ? FitModel::Exp2 : FitModel::Exp1;
    // The default window is fitted as the core's default, so that the fit
    // carries its reason and notes as the batch command's does.
    const std::shared_ptr<const Series> series = series_.lock();
    // The locked pointer keeps the series in place for the whole call. When the series is gone or
    // not yet read, the fit is made without the neighbours' check.
    const std::optional<NeighbourTraces> neighbours =
        series ? NeighbourTracesOf(*series, trace_->column, trace_->halfWidth) : std::nullopt;
    const bool atDefault = AtDefaultWindow();
    // Moving one end is enough for both to be passed as the user's own window. A fit that fails is
    // kept too, with its reason in status.
    fit_ = FitTraceOfSeries(trace_->times, trace_->values, model, atDefault ? std::nullopt : std::optional(from_),
                            atDefault ? std::nullopt : std::optional(to_), peakIsSpike_,
                            neighbours ? &*neighbours : nullptr);
    ShowResult();
    emit FitChanged();
}

void FitPanel::ShowResult()
{
    Results1->setRowCount(0);
    Copy1->setEnabled(fit_.has_value());
    if (!fit_) {
        Status1->setText(trace_ ? QStringLiteral("Choose a model and press Fit")
                                : QStringLiteral("Press OK to plot a trace"));
        return;
    }
    if (!fit_->ok) {
        // The reason alone: no number of a fit not made is shown.
        Status1->setText(QString::fromStdString(fit_->status));
        return;
    }
    QString status = QStringLiteral("Fitted %1 points; time zero at %2")
                         .arg(fit_->n)
                         .arg(QString::fromStdString(RealToText(fit_->t0, separator_)));
    // The window's reason stands beside from and to; the other notes here.
    for (const FitNote& note : fit_->notes) {
        if (note.kind != FitNoteKind::WindowStart)
            status += QLatin1Char('\n') + QString::fromStdString(note.text);
    }
    Status1->setText(status);
    const std::vector<FitReportLine> lines = FitReportLines(*fit_, separator_, trace_ ? trace_->timeUnit : std::string());
    Results1->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const FitReportLine& line = lines[static_cast<std::size_t>(row)];
        const std::string quantity = line.unit.empty() ? line.quantity : line.quantity + " [" + line.unit + "]";
        int column = 0;
        for (const std::string* text : {&quantity, &line.value, &line.sigma}) {
            auto* item = new QTableWidgetItem(QString::fromStdString(*text));
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item.
            Results1->setItem(row, column++, item);
        }
    }
}

std::string FitPanel::ReportCsv() const
{
    // A fit that was tried and failed still passes here and gets its row; the error is for no fit
    // at all.
    if (!fit_ || !trace_)
        throw Error("There is no fit to save: choose a model and press Fit");
    return std::string(kFitSummaryHeader) + FitSummaryRow(trace_->file, trace_->column, trace_->label, *fit_, trace_->halfWidth);
}

void FitPanel::SaveReport(const QString& path) const
{
    // The text is made before the file is touched, so a missing fit throws without changing what
    // is at the path.
    const std::string text = ReportCsv();
    SaveAllOrNothing(path, QByteArray::fromStdString(text));
}

QString FitPanel::ReportTabText() const
{
    return fit_ ? QString::fromStdString(FitReportTabText(*fit_, separator_)) : QString();
}

QString FitPanel::LegendText() const
{
    if (!fit_ || !fit_->ok)
        return {};
    QStringList rates;
    for (const FitReportLine& line : FitReportLines(*fit_, separator_, trace_ ? trace_->timeUnit : std::string())) {
        // Compared by the exact name, so lifetimes, amplitudes and other lines of the report stay
        // out of the legend.
        if (line.quantity != "k" && line.quantity != "k2")
            continue;
        QString text = QStringLiteral("%1 = %2 ± %3")
                           .arg(QString::fromStdString(line.quantity), QString::fromStdString(line.value),
                                QString::fromStdString(line.sigma));
        if (!line.unit.empty())
            text += QStringLiteral(" ") + QString::fromStdString(line.unit);
        rates << text;
    }
    return QStringLiteral("%1 fit: %2")
        .arg(fit_->model == FitModel::Exp2 ? QStringLiteral("exp2") : QStringLiteral("exp1"), rates.join(QStringLiteral(", ")));
}

}  // namespace quorvel
