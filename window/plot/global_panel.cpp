/*
 * Reads a whole series, shows its singular value decomposition and fits all its columns together,
 * with both calculations on worker threads. SetSeries fills the controls and starts the
 * decomposition; Fit copies the controls into a job, and Finished takes the result back on the
 * window's thread, where ShowResult draws it. Each job holds its own share of the series, and a
 * finished job counts only while it is still the current one, so late signals from dropped work do
 * nothing. The map's layers, the fitted traces and the CSV are all made from the same stored fit.
 * Replacing the series or closing the panel first waits for both threads.
 */
#include "window/plot/global_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "conversion/error.h"
#include "conversion/number_text.h"
#include "fitting/fit_report.h"
#include "fitting/global_summary.h"
#include "window/plot/trace_chart.h"
#include "window/save_file.h"

namespace quorvel {

// One fit on the worker thread. The thread's function owns a share of it,
// and through it of the series, so neither can go while the fit reads them.
struct GlobalPanel::Job {
    std::shared_ptr<const Series> series;
    // A copy taken at "Fit", so later changes in the controls do not reach a running fit.
    GlobalFitOptions options;
    // Also a copy, so putting another function into FitFunction affects the next fit, not this
    // one.
    std::function<GlobalFitResult(const SeriesMatrix&, const GlobalFitOptions&)> fit;
    // Set on the window's thread and read on the worker, which hands it to the fit as the progress
    // call's answer.
    std::atomic<bool> cancel{false};
    // Stays 0 until the fit first reports; ShowProgress takes 0 as nothing to show yet.
    std::atomic<int> iteration{0};
    std::atomic<double> chi2{0};
    GlobalFitResult result;  // written by the thread, read once it has ended
    QElapsedTimer clock;     // from "Fit" to the result shown
};

struct GlobalPanel::SvdJob {
    std::shared_ptr<const Series> series;
    // The range as the boxes stood when the job was made; a later change needs another job.
    MatrixRange range;
    SvdResult result;  // written by the thread, read once it has ended
};

namespace {

// Both enums are positions in their combo boxes' lists and must follow the order of the entries
// added in the constructor.
enum IrfIndex { kNoIrf = 0, kGaussianIrf = 1 };
enum LayerIndex { kDataLayer = 0, kFitLayer = 1, kResidualLayer = 2 };

// The singular values shown: the first few say how many components there
// are; the rest is noise.
constexpr std::size_t kShownSingularValues = 20;
// ShowSvd takes one colour for each vector without starting over, so this must not exceed the
// number of component colours.
constexpr std::size_t kShownVectors = 3;
// How often the status shows the running fit's iteration and χ².
constexpr int kProgressMs = 100;
constexpr int kMaxTableHeight = 260;

// The components' lines: apart from each other and from the map's crosshair.
const QColor kComponentColors[] = {QColor(31, 102, 170), QColor(220, 90, 20),  QColor(40, 150, 60),
                                   QColor(150, 60, 170), QColor(0, 160, 170),  QColor(200, 60, 130),
                                   QColor(90, 90, 90)};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A number to `digits` significant digits for a legend or the progress
// line, without an exponent where a plain number is as short.
QString Short(double value, int digits, char separator)
{
    // With 3 digits, 0.01234 has a logarithm floor of -2, so 3 - 1 + 2 = 4 decimals give "0.0123".
    // With 2 digits, 1234.4 would need -2 decimals; held at 0, it shows as "1234", since digits
    // before the point are not dropped. Infinity and NaN fail the range test and take the last
    // branch, which keeps them away from the logarithm.
    QString text;
    const double magnitude = std::abs(value);
    if (magnitude == 0) {
        text = QStringLiteral("0");
    } else if (magnitude >= 1e-3 && magnitude < 1e6) {
        const int decimals = std::max(0, digits - 1 - static_cast<int>(std::floor(std::log10(magnitude))));
        text = QString::number(value, 'f', decimals);
    } else {
        text = QString::number(value, 'g', digits);
    }
    // The number is first written with a point whatever the locale, then the point is exchanged.
    if (separator != '.')
        text.replace(u'.', QChar::fromLatin1(separator));
    return text;
}

// Enough decimals in a time box to tell the first records apart: three
// significant digits of the smallest time above zero, six of the largest.
int TimeDecimals(const std::vector<double>& times)
{
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0;
    for (const double t : times) {
        // Zero is left out: its logarithm has no use as a number of decimals, and a first record
        // at 0 is common.
        if (t != 0)
            smallest = std::min(smallest, std::abs(t));
        largest = std::max(largest, std::abs(t));
    }
    // Past this line at least one time is not zero, so smallest is no longer infinite.
    if (largest == 0)
        return 3;
    // For the times 0, 0.02 and 500 the largest asks for 6 - 2 - 1 = 3 decimals and the smallest
    // for 3 + 2 - 1 = 4; the boxes get 4, enough for both.
    const int forLargest = 6 - static_cast<int>(std::floor(std::log10(largest))) - 1;
    const int forSmallest = 3 - static_cast<int>(std::floor(std::log10(smallest))) - 1;
    return std::clamp(std::max(forLargest, forSmallest), 0, 12);
}

}  // namespace

GlobalPanel::GlobalPanel(QWidget* parent) : QWidget(parent), progress_(new QTimer(this))
{
    // The function each new job copies; it can be replaced on the panel before "Fit".
    FitFunction = FitGlobal;

    SingularValues = new TraceChart(this);
    SingularValues->SetTitle(QStringLiteral("Singular values"));
    SingularValues->SetAxisTitles(QStringLiteral("number"), QStringLiteral("singular value"));
    SingularValues->SetLogAxes(false, true);
    LeftVectors = new TraceChart(this);
    LeftVectors->SetTitle(QStringLiteral("Time vectors"));
    RightVectors = new TraceChart(this);
    RightVectors->SetTitle(QStringLiteral("Spectral vectors"));
    for (TraceChart* chart : {LeftVectors, RightVectors}) {
        chart->SetLegendAlways(true);
        chart->SetLegendPlace(Qt::AlignRight | Qt::AlignTop, true);
    }
    Spectra = new TraceChart(this);
    Spectra->SetTitle(QStringLiteral("Spectra of the components"));
    Spectra->SetLegendAlways(true);
    Spectra->SetLegendPlace(Qt::AlignRight | Qt::AlignTop, true);

    Components1 = new QSpinBox(this);
    Components1->setRange(1, 6);
    Components1->setToolTip(QStringLiteral("Components whose rate is fitted"));
    Model1 = new QComboBox(this);
    Model1->addItems({QStringLiteral("Parallel (DAS)"), QStringLiteral("Sequential A → B → … (EAS)")});
    Model1->setToolTip(QStringLiteral("Parallel: each component decays on its own (decay-associated spectra). "
                                      "Sequential: A → B → C … at the same rates (evolution-associated spectra)"));
    Offset1 = new QCheckBox(QStringLiteral("Offset"), this);
    Offset1->setToolTip(QStringLiteral("A component that does not decay (with an IRF: its step)"));
    NoiseWeights1 = new QCheckBox(QStringLiteral("Noise weights"), this);
    NoiseWeights1->setToolTip(QStringLiteral("Weigh each column by its inverse noise, as a first fit's residuals "
                                             "show it, and fit again: σ that hold where the noise differs between "
                                             "columns, such as at a detector's edges"));
    Irf1 = new QComboBox(this);
    Irf1->addItems({QStringLiteral("None"), QStringLiteral("Gaussian")});
    IrfMu1 = new QDoubleSpinBox(this);
    IrfSigma1 = new QDoubleSpinBox(this);
    IrfMu1->setPrefix(QStringLiteral("μ "));
    IrfSigma1->setPrefix(QStringLiteral("σ "));
    IrfMu1->setToolTip(QStringLiteral("The response's centre: its start value"));
    IrfSigma1->setToolTip(QStringLiteral("The response's width as a standard deviation: its start value"));
    FixIrf1 = new QCheckBox(QStringLiteral("fixed"), this);
    FixIrf1->setToolTip(QStringLiteral("μ and σ are held at these values"));
    FixedRates1 = new QLineEdit(this);
    FixedRates1->setPlaceholderText(QStringLiteral("none"));
    FixedRates1->setToolTip(QStringLiteral("Rates held in the fit [1/time unit], each one more component beside "
                                           "the fitted ones; apart by spaces or ';'"));
    From1 = new QDoubleSpinBox(this);
    To1 = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* box : {IrfMu1, IrfSigma1, From1, To1}) {
        // Each change of a time or column box starts a decomposition, so the boxes report a number
        // when it is finished and not at every key.
        box->setKeyboardTracking(false);
        box->setRange(-1e300, 1e300);
        box->setDecimals(6);
    }
    // Comes after setRange, which would put the negative lower end back; a width below zero has no
    // meaning.
    IrfSigma1->setMinimum(0);
    ColumnFrom1 = new QSpinBox(this);
    ColumnTo1 = new QSpinBox(this);
    for (QSpinBox* box : {ColumnFrom1, ColumnTo1}) {
        box->setKeyboardTracking(false);
        box->setToolTip(QStringLiteral("The first and last column fitted; a drag across the spectrum with Shift held "
                                       "sets both"));
    }
    Fit1 = new QPushButton(QStringLiteral("Fit"), this);
    Cancel1 = new QPushButton(QStringLiteral("Cancel"), this);
    Status1 = new QLabel(this);
    Status1->setWordWrap(true);
    Status1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Results1 = new QTableWidget(0, 3, this);
    Results1->setHorizontalHeaderLabels({QStringLiteral("quantity"), QStringLiteral("value"), QStringLiteral("σ")});
    Results1->verticalHeader()->hide();
    Results1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    Results1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Results1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Results1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Results1->setFixedHeight(110);
    Notes1 = new QLabel(this);
    Notes1->setWordWrap(true);
    Notes1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Notes1->hide();
    MapShows1 = new QComboBox(this);
    MapShows1->addItems({QStringLiteral("Data"), QStringLiteral("Global fit"), QStringLiteral("Residuals")});
    MapShows1->setToolTip(QStringLiteral("What the map shows; the fit and residuals only within the fit's range"));

    // The layout has no parent here; the form takes it over in addRow. The "fixed" box gets no
    // stretch, so the widget beside it takes the spare width.
    const auto row = [this](std::initializer_list<QWidget*> widgets) {
        auto* line = new QHBoxLayout;
        for (QWidget* widget : widgets)
            line->addWidget(widget, widget == FixIrf1 ? 0 : 1);
        return line;
    };
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(QStringLiteral("Components"), Components1);
    form->addRow(QStringLiteral("Model"), Model1);
    form->addRow(QString(), row({Offset1, NoiseWeights1}));
    form->addRow(QStringLiteral("Fixed rates"), FixedRates1);
    form->addRow(QStringLiteral("IRF"), row({Irf1, FixIrf1}));
    form->addRow(QString(), row({IrfMu1, IrfSigma1}));
    form->addRow(QStringLiteral("Time"), row({From1, To1}));
    form->addRow(QStringLiteral("Columns"), row({ColumnFrom1, ColumnTo1}));
    form->addRow(QString(), row({Fit1, Cancel1}));

    auto* svdPage = new QWidget(this);
    auto* svdLayout = new QVBoxLayout(svdPage);
    svdLayout->setContentsMargins(0, 0, 0, 0);
    for (TraceChart* chart : {SingularValues, LeftVectors, RightVectors}) {
        chart->setMinimumHeight(115);
        svdLayout->addWidget(chart);
    }
    // The results in a page of their own, shown after each fit: the page
    // fits a laptop's screen without scrolling.
    auto* resultsPage = new QWidget(this);
    auto* resultsLayout = new QVBoxLayout(resultsPage);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->addWidget(Results1);
    resultsLayout->addWidget(Notes1);
    auto* mapLine = new QFormLayout;
    mapLine->addRow(QStringLiteral("Map shows"), MapShows1);
    resultsLayout->addLayout(mapLine);
    Spectra->setMinimumHeight(170);
    resultsLayout->addWidget(Spectra, 1);
    Charts1 = new QTabWidget(this);
    Charts1->addTab(svdPage, QStringLiteral("SVD"));
    Charts1->addTab(resultsPage, QStringLiteral("Results"));
    Charts1->setMinimumHeight(380);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->addLayout(form);
    layout->addWidget(Status1);
    layout->addWidget(Charts1, 1);
    // The page scrolls rather than squeezing its charts on a small screen.
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The boxes would ask for the width of their largest number (1e300):
    // they take what a time needs, so the page fits beside the charts.
    const int boxWidth = fontMetrics().horizontalAdvance(QStringLiteral("σ 0.000000 ms")) + 30;
    for (QWidget* box : std::initializer_list<QWidget*>{Components1, Model1, Irf1, IrfMu1, IrfSigma1, From1, To1,
                                                        ColumnFrom1, ColumnTo1, MapShows1})
        box->setMinimumWidth(std::min(box->minimumSizeHint().width(), boxWidth));
    // As wide as the controls need beside the scroll bar: nothing cut off
    // on the right.
    scroll->setMinimumWidth(content->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(Fit1, &QPushButton::clicked, this, &GlobalPanel::Fit);
    connect(Cancel1, &QPushButton::clicked, this, &GlobalPanel::Cancel);
    connect(Irf1, &QComboBox::currentIndexChanged, this, [this] { EnableControls(); });
    // from_ keeps the exact first time until this signal replaces it by what the user entered; the
    // code that fills the boxes blocks the signal for that reason.
    connect(From1, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        from_ = value;
        UpdateSvd();
    });
    connect(To1, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        to_ = value;
        UpdateSvd();
    });
    for (QSpinBox* box : {ColumnFrom1, ColumnTo1})
        connect(box, &QSpinBox::valueChanged, this, [this] { UpdateSvd(); });
    connect(MapShows1, &QComboBox::currentIndexChanged, this, [this] { emit MapLayerChanged(); });
    progress_->setInterval(kProgressMs);
    connect(progress_, &QTimer::timeout, this, &GlobalPanel::ShowProgress);
    // Puts the panel in its state without a series. It reaches the charts, buttons and timer, so
    // it must come after all of them are made.
    ClearSeries();
}

GlobalPanel::~GlobalPanel()
{
    // A QThread must not be destroyed while it runs, and the finished handlers use this panel, so
    // both threads are ended before the members go.
    CancelAndWait();
    DropSvd();
}

void GlobalPanel::SetSeries(std::shared_ptr<const Series> series, char separator, const QString& exportPath)
{
    // Both workers end before series_ changes. Otherwise an old result could be drawn with the new
    // series' times and wavelengths.
    CancelAndWait();
    DropSvd();
    series_ = std::move(series);
    separator_ = separator;
    exportPath_ = exportPath;
    // The lines below read the smallest and largest time through iterators, which an empty series
    // does not have.
    if (!series_ || series_->records == 0 || series_->valueCount <= 0) {
        ClearSeries();
        return;
    }
    const Series& s = *series_;
    // The smallest and largest time, not the first and last record's, so the window covers the
    // series even where the times are out of order.
    const auto [first, last] = std::minmax_element(s.times.begin(), s.times.end());
    from_ = *first;
    to_ = *last;
    const QLocale locale(separator == ',' ? QLocale::German : QLocale::C);
    const int decimals = TimeDecimals(s.times);
    for (QDoubleSpinBox* box : {IrfMu1, IrfSigma1, From1, To1}) {
        // Changing the decimals rounds the value held; unblocked, that would overwrite from_ or
        // to_ and start a decomposition for each box.
        const QSignalBlocker blocker(box);
        box->setLocale(locale);
        box->setGroupSeparatorShown(false);
        box->setDecimals(decimals);
        box->setSingleStep(std::pow(10.0, -decimals + 1));
    }
    {
        const QSignalBlocker fromBlocker(From1);
        const QSignalBlocker toBlocker(To1);
        // The box may round, but from_ and to_ keep the exact times, so the first and last record
        // are not lost from the range by rounding.
        From1->setValue(from_);
        To1->setValue(to_);
        // Start values of the right order: the response at the first
        // record, as wide as the first step between records.
        IrfMu1->setValue(*first);
        // With records at -1 and -0.5 the width starts at 0.5; a single record has no step and
        // gives 0.
        IrfSigma1->setValue(s.times.size() > 1 ? std::abs(s.times[1] - s.times[0]) : 0);
    }
    for (QSpinBox* box : {ColumnFrom1, ColumnTo1}) {
        // A narrower range pulls the old value in and would signal a change before both ends are
        // set.
        const QSignalBlocker blocker(box);
        box->setRange(1, s.valueCount);
    }
    {
        const QSignalBlocker fromBlocker(ColumnFrom1);
        const QSignalBlocker toBlocker(ColumnTo1);
        ColumnFrom1->setValue(1);
        ColumnTo1->setValue(s.valueCount);
    }
    const QString unit = TimeUnit();
    for (QDoubleSpinBox* box : {IrfMu1, IrfSigma1, From1, To1})
        box->setSuffix(unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
    LeftVectors->SetAxisTitles(unit.isEmpty() ? QStringLiteral("time") : QStringLiteral("time [%1]").arg(unit),
                               QStringLiteral("U"));
    const QString columnTitle = s.wavelengths.empty() ? QStringLiteral("column")
                                : s.wavelengthUnit.empty()
                                    ? QStringLiteral("wavelength")
                                    : QStringLiteral("wavelength [%1]").arg(Text(s.wavelengthUnit));
    RightVectors->SetAxisTitles(columnTitle, QStringLiteral("V"));
    // The amplitudes are in the data's unit: the header's, else the labels'.
    const std::string& valueUnit = s.headerUnit.empty() ? s.valueUnit : s.headerUnit;
    Spectra->SetAxisTitles(columnTitle, valueUnit.empty() ? QStringLiteral("amplitude")
                                                          : QStringLiteral("amplitude [%1]").arg(Text(valueUnit)));
    for (TraceChart* chart : {SingularValues, LeftVectors, RightVectors, Spectra})
        chart->SetDecimalSeparator(separator);
    svd_.reset();
    for (TraceChart* chart : {SingularValues, LeftVectors, RightVectors})
        chart->Clear(QStringLiteral("Decomposing the series…"));
    // Before the decomposition starts, so the old fit, its map layer and its spectra are gone when
    // the listeners next ask.
    ClearFit();
    UpdateSvd();
}

void GlobalPanel::ClearSeries()
{
    // Does nothing when SetSeries has already ended the threads; it matters for a call from
    // outside while one still runs.
    CancelAndWait();
    DropSvd();
    series_.reset();
    svd_.reset();
    // Otherwise the page's next showing would ask for a decomposition that no longer has a series.
    svdStale_ = false;
    const QString hint = QStringLiteral("Press OK with the plot window open to read the whole series");
    for (TraceChart* chart : {SingularValues, LeftVectors, RightVectors})
        chart->Clear(hint);
    ClearFit();
}

void GlobalPanel::SetTimeScale(TraceChart::TimeScale scale, double linearUntil)
{
    // The chart is touched just for a real change. The end of the linear part counts in the mixed
    // scale alone, so a different value under another scale is ignored.
    if (LeftVectors->GetTimeScale() != scale || (scale == TraceChart::TimeScale::LinLog && LeftVectors->LinearUntil() != linearUntil))
        LeftVectors->SetTimeScale(scale, linearUntil);
}

QString GlobalPanel::TimeUnit() const { return series_ ? Text(series_->timeUnit) : QString(); }

double GlobalPanel::ColumnX(std::size_t column) const
{
    // The column is an index from 0 here, unlike in the boxes: index 411 gives its wavelength, or
    // 412 where the series has none.
    if (series_ && column < series_->wavelengths.size())
        return series_->wavelengths[column];
    return static_cast<double>(column + 1);
}

void GlobalPanel::SetColumnRange(long long first, long long last)
{
    if (!series_ || first > last)
        return;
    {
        // Both ends change before either is acted on; unblocked, the first would start a
        // decomposition over a range that mixes the old and the new end.
        const QSignalBlocker fromBlocker(ColumnFrom1);
        const QSignalBlocker toBlocker(ColumnTo1);
        // Limited while still a long long, so a drag far outside cannot overflow the int. In a
        // series of 1024 columns, -5 to 2000 becomes 1 to 1024.
        ColumnFrom1->setValue(static_cast<int>(std::clamp<long long>(first, 1, series_->valueCount)));
        ColumnTo1->setValue(static_cast<int>(std::clamp<long long>(last, 1, series_->valueCount)));
    }
    UpdateSvd();  // once for both ends
}

GlobalFitOptions GlobalPanel::Options() const
{
    GlobalFitOptions options;
    options.components = Components1->value();
    options.model = Model1->currentIndex() == 1 ? GlobalModel::Sequential : GlobalModel::Parallel;
    options.offset = Offset1->isChecked();
    options.noiseWeights = NoiseWeights1->isChecked();
    // Without a Gaussian response the options keep no IRF at all, and a tick left in "fixed" is
    // not passed on.
    if (Irf1->currentIndex() == kGaussianIrf) {
        options.irf = GlobalFitOptions::Irf{IrfMu1->value(), IrfSigma1->value()};
        options.fixIrf = FixIrf1->isChecked();
    }
    // A list that cannot be read gives no rates here. Fit looks at the error before it calls this,
    // and UpdateSvd uses the range alone.
    options.fixedRates = ReadHeldRates().rates;
    // Taken from the members rather than the boxes, whose rounded values could leave out the first
    // or last record.
    options.range.timeFrom = from_;
    options.range.timeTo = to_;
    if (series_) {
        // The columns go in counted from 1, both ends included; firstColumn in the results is an
        // index from 0.
        options.range.columnFrom = static_cast<std::size_t>(ColumnFrom1->value());
        options.range.columnTo = static_cast<std::size_t>(ColumnTo1->value());
    }
    return options;
}

GlobalPanel::HeldRates GlobalPanel::ReadHeldRates() const
{
    // A ',' parts the list only where it is no decimal separator.
    const QString parts = separator_ == ',' ? QStringLiteral("[\\s;]+") : QStringLiteral("[\\s;,]+");
    // With a comma as decimal separator "0,5 1,2" reads as 0.5 and 1.2; with a point "0.5,1.2"
    // gives the same two rates.
    HeldRates held;
    for (const QString& part : FixedRates1->text().split(QRegularExpression(parts), Qt::SkipEmptyParts)) {
        const std::string text = part.toStdString();
        const std::optional<long double> rate = ParseReal(text, separator_, separator_);
        // Checked after the conversion to double, where a huge long double turns infinite. Writing
        // the test as not above 0 turns away NaN as well as zero and negative numbers.
        if (!rate || !std::isfinite(static_cast<double>(*rate)) || !(*rate > 0)) {
            // One bad entry empties the whole list, so no fit runs with part of the rates the user
            // wrote. The caller tells this from an empty box by the error text.
            held.rates.clear();
            held.error = QStringLiteral("Fixed rates: \"%1\" is no rate; write rates above 0 in 1/time unit "
                                        "with '%2' as decimal separator, apart by spaces or ';'")
                             .arg(part, QChar::fromLatin1(separator_));
            return held;
        }
        held.rates.push_back(static_cast<double>(*rate));
    }
    return held;
}

void GlobalPanel::UpdateSvd()
{
    if (!series_)
        return;
    // Made for the page the user looks at: "OK" with another page in front
    // costs nothing here.
    if (!isVisible()) {
        // showEvent looks at this mark and makes up for the skipped call.
        svdStale_ = true;
        return;
    }
    svdStale_ = false;
    if (svdThread_) {
        // One decomposition runs at a time. Three changes of the range during a run set the same
        // flag and lead to one further run, with the last range.
        svdAgain_ = true;  // the range as it stands once this one ends
        return;
    }
    auto job = std::make_shared<SvdJob>();
    job->series = series_;
    job->range = Options().range;
    svdJob_ = job;
    // The captured share keeps the job, and with it the series, in place until the thread's
    // function is gone.
    svdThread_ = QThread::create([job] {
        const Series& s = *job->series;
        job->result = SeriesSvd({s.times, s.values, static_cast<std::size_t>(s.valueCount)}, kShownVectors, job->range);
    });
    // Connected before the start, so that even a very short run is noticed. The panel is the
    // receiver, so SvdFinished runs on its thread and may touch the charts.
    connect(svdThread_, &QThread::finished, this, [this, job] { SvdFinished(job); });
    svdThread_->start();
}

void GlobalPanel::SvdFinished(const std::shared_ptr<SvdJob>& job)
{
    // WaitForSvd may have handled this job already while its finished signal was still queued; the
    // second call ends here.
    if (!job || job != svdJob_)
        return;  // dropped: another series
    // The finished signal comes shortly before the thread has really ended, and deleting it needs
    // the end.
    svdThread_->wait();
    delete std::exchange(svdThread_, nullptr);
    svdJob_.reset();
    svd_ = std::move(job->result);
    // Shown even if the range has changed meanwhile: the charts keep this picture until the next
    // run replaces it.
    ShowSvd();
    // The thread pointer is already null here, so UpdateSvd starts a new run instead of setting
    // the flag again.
    if (std::exchange(svdAgain_, false))
        UpdateSvd();
}

void GlobalPanel::DropSvd()
{
    // Cleared first, so that a range change noted for the old series does not start another run.
    svdAgain_ = false;
    if (!svdThread_)
        return;
    // It cannot be stopped; it ends in at most a few seconds.
    svdThread_->wait();
    delete std::exchange(svdThread_, nullptr);
    // With no current job, the finished signal still in the queue is turned away in SvdFinished.
    svdJob_.reset();
}

bool GlobalPanel::WaitForSvd(int ms)
{
    // One deadline for the whole loop: SvdFinished may start a follow-up run, and that one gets
    // the time left, not ms anew.
    const QDeadlineTimer deadline(ms);
    while (svdThread_) {
        if (!svdThread_->wait(deadline))
            return false;
        // A share of its own, because SvdFinished takes a reference and resets svdJob_ while it
        // still needs the job.
        const std::shared_ptr<SvdJob> job = svdJob_;
        SvdFinished(job);
    }
    return true;
}

void GlobalPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (svdStale_)
        UpdateSvd();
}

void GlobalPanel::ShowSvd()
{
    // Needs svd_ to be set; SvdFinished stores the result just before it calls this.
    const SvdResult& svd = *svd_;
    if (!svd.ok) {
        // The reason alone, no numbers.
        for (TraceChart* chart : {SingularValues, LeftVectors, RightVectors})
            chart->Clear(Text(svd.status));
        return;
    }
    const std::size_t shown = std::min(svd.singularValues.size(), kShownSingularValues);
    std::vector<double> numbers(shown);
    for (std::size_t i = 0; i < shown; ++i)
        numbers[i] = static_cast<double>(i + 1);
    // The values are numbered from 1 and cut to the same count as the numbers, so both lists are
    // equally long.
    SingularValues->SetPoints(numbers, {svd.singularValues.begin(), svd.singularValues.begin() + static_cast<std::ptrdiff_t>(shown)});

    std::vector<double> times(svd.records);
    // The decomposition covers a part of the series, so its record 0 is record firstRecord there;
    // the columns below are shifted in the same way.
    for (std::size_t r = 0; r < svd.records; ++r)
        times[r] = series_->times[svd.firstRecord + r];
    std::vector<double> xs(svd.columns);
    for (std::size_t c = 0; c < svd.columns; ++c)
        xs[c] = ColumnX(svd.firstColumn + c);
    const auto show = [&](TraceChart* chart, const std::vector<double>& at, const std::vector<double>& vectors,
                          std::size_t length) {
        if (svd.vectors == 0) {
            chart->Clear(QStringLiteral("No vectors"));
            return;
        }
        // The vectors lie one after another, each `length` values long: with 500 records the
        // second time vector starts at 500.
        const auto vector = [&](std::size_t i) {
            const auto begin = vectors.begin() + static_cast<std::ptrdiff_t>(i * length);
            return std::vector<double>(begin, begin + static_cast<std::ptrdiff_t>(length));
        };
        // The chart takes the first vector as its points and the others as curves on top, which is
        // why the loop starts at 1 and the name "1" is given separately.
        chart->SetPoints(at, vector(0));
        std::vector<TraceChart::Curve> curves;
        for (std::size_t i = 1; i < svd.vectors; ++i)
            curves.push_back({at, vector(i), QString::number(i + 1), kComponentColors[i]});
        chart->SetCurves(curves, QStringLiteral("1"));
        chart->ResetView();
    };
    show(LeftVectors, times, svd.left, svd.records);
    show(RightVectors, xs, svd.right, svd.columns);
}

void GlobalPanel::Fit()
{
    // One fit at a time; thread_ and job_ hold a single run, and starting over would lose the
    // thread still running.
    if (!series_ || Running())
        return;
    // Checked before ClearFit, so a slip in the rates leaves the last fit and its spectra in
    // place.
    if (const HeldRates held = ReadHeldRates(); !held.error.isEmpty()) {
        Status1->setText(held.error);
        return;
    }
    auto job = std::make_shared<Job>();
    job->series = series_;
    job->options = Options();
    job->fit = FitFunction;
    // The job outlives every call: the thread's function holds it.
    Job* raw = job.get();
    // Called on the worker thread, so it touches nothing but the job's atomics. It holds a plain
    // pointer because the options are part of the job: a shared one would make the job own itself
    // and keep it from being freed.
    job->options.progress = [raw](int iteration, double chi2) {
        raw->iteration.store(iteration);
        raw->chi2.store(chi2);
        return !raw->cancel.load();
    };
    // Comes before the status is set below, because it writes its own hint there, and before
    // thread_ is set, so it still finds the panel idle.
    ClearFit();
    job_ = job;
    thread_ = QThread::create([job] {
        const Series& s = *job->series;
        job->result = job->fit({s.times, s.values, static_cast<std::size_t>(s.valueCount)}, job->options);
    });
    // Queued to this thread; a job dropped before it ends is ignored there.
    connect(thread_, &QThread::finished, this, [this, job] { Finished(job); });
    // Stays until the timer finds the first iteration reported.
    Status1->setText(QStringLiteral("Fitting…"));
    job->clock.start();
    progress_->start();
    thread_->start();
    // Last, when thread_ is set: Running then holds, which locks the inputs and enables "Cancel".
    EnableControls();
}

bool GlobalPanel::Running() const { return thread_ != nullptr; }

void GlobalPanel::Cancel()
{
    if (!job_)
        return;
    // This is a request alone. The fit hears of it at its next progress call, and the controls
    // stay locked until Finished or CancelAndWait has cleared the thread.
    job_->cancel.store(true);
    Status1->setText(QStringLiteral("Cancelling…"));
}

void GlobalPanel::CancelAndWait()
{
    if (!thread_)
        return;
    // job_ is set and reset together with thread_, so it needs no check of its own here.
    job_->cancel.store(true);
    thread_->wait();
    delete std::exchange(thread_, nullptr);
    // From now on the queued finished signal of this job no longer matches job_, and Finished
    // passes it over.
    job_.reset();
    progress_->stop();
    Status1->setText(QStringLiteral("The fit was cancelled"));
    EnableControls();
}

bool GlobalPanel::WaitForFit(int ms)
{
    if (!thread_)
        return true;
    // On a timeout everything stays as it is, and the finished signal brings the result later.
    if (!thread_->wait(QDeadlineTimer(ms)))
        return false;
    // Finished resets job_ while it works with the reference it was given, so it gets a separate
    // share and not the member itself.
    const std::shared_ptr<Job> job = job_;
    Finished(job);
    return true;
}

void GlobalPanel::ShowProgress()
{
    // After a cancel the timer still ticks until the thread ends; returning here keeps
    // "Cancelling…" in view.
    if (!job_ || job_->cancel.load())
        return;
    const int iteration = job_->iteration.load();
    if (iteration == 0)
        return;
    // Iteration and χ² are two separate atomics, so the pair shown may come from neighbouring
    // iterations; nothing but this line depends on them.
    Status1->setText(QStringLiteral("Fitting… iteration %1, χ² = %2")
                         .arg(iteration)
                         .arg(Short(job_->chi2.load(), 6, separator_)));
}

void GlobalPanel::Finished(const std::shared_ptr<Job>& job)
{
    // Also reached after WaitForFit has already taken the result, when the queued signal comes
    // second.
    if (!job || job != job_)
        return;  // dropped: a new series or the window closed
    thread_->wait();
    delete std::exchange(thread_, nullptr);
    job_.reset();
    progress_->stop();
    // The flag decides, not the result: a fit that ended just before it saw the cancel is dropped
    // as well.
    if (job->cancel.load()) {
        Status1->setText(QStringLiteral("The fit was cancelled"));
    } else {
        // A fit that failed is stored too; ShowResult then gives its reason in place of numbers.
        fit_ = std::move(job->result);
        // Taken from the job, since the tick box can be changed again while this result is still
        // shown.
        fixedIrf_ = job->options.fixIrf;
        fitSeconds_ = static_cast<double>(job->clock.elapsed()) / 1000;
        ShowResult();
        Charts1->setCurrentIndex(1);  // the results, or why there are none
        emit FitChanged();
    }
    EnableControls();
}

void GlobalPanel::ClearFit()
{
    const bool had = fit_.has_value();
    fit_.reset();
    {
        // The map goes back to the data without MapLayerChanged; if a fit was there, FitChanged
        // below tells the listeners, so they are not called twice.
        const QSignalBlocker blocker(MapShows1);
        MapShows1->setCurrentIndex(kDataLayer);
    }
    ShowResult();
    EnableControls();
    if (had)
        emit FitChanged();
}

void GlobalPanel::EnableControls()
{
    // While a fit runs the inputs are locked, so the controls on the page match the options the
    // job was given.
    const bool idle = series_ && !Running();
    for (QWidget* widget : std::initializer_list<QWidget*>{Components1, Model1, Offset1, NoiseWeights1, FixedRates1, Irf1, From1, To1,
                                                           ColumnFrom1, ColumnTo1, Fit1})
        widget->setEnabled(idle);
    const bool irf = idle && Irf1->currentIndex() == kGaussianIrf;
    for (QWidget* widget : std::initializer_list<QWidget*>{IrfMu1, IrfSigma1, FixIrf1})
        widget->setEnabled(irf);
    Cancel1->setEnabled(Running());
    // The fit and residual layers exist for a successful fit alone, so the choice is closed
    // without one.
    MapShows1->setEnabled(fit_ && fit_->ok);
}

void GlobalPanel::ShowResult()
{
    // Emptied first, so the early return below leaves no rows of an earlier fit.
    Results1->setRowCount(0);
    QStringList notes;
    if (fit_ && fit_->ok)
        for (const GlobalNote& note : fit_->notes)
            notes.push_back(QStringLiteral("Note: ") + Text(note.text));
    Notes1->setText(notes.join(u'\n'));
    Notes1->setVisible(!notes.isEmpty());
    if (!fit_ || !fit_->ok) {
        if (!fit_)
            Status1->setText(series_ ? QStringLiteral("Choose the components and press Fit")
                                     : QStringLiteral("Press OK with the plot window open to read the whole series"));
        else
            Status1->setText(Text(fit_->status));  // the reason alone: no number of a fit not made
        Spectra->Clear(fit_ ? Text(fit_->status) : QStringLiteral("The spectra of a global fit show here"));
        return;
    }
    const GlobalFitResult& fit = *fit_;
    Status1->setText(QStringLiteral("Fitted %1 records × %2 columns in %3 iterations (%4 s)")
                         .arg(fit.records)
                         .arg(fit.columns)
                         .arg(fit.iterations)
                         .arg(Short(fitSeconds_, 2, separator_)));
    // What the fit has to say beyond "ok", one note a line.
    for (const GlobalNote& note : fit.notes)
        Status1->setText(Status1->text() + QLatin1Char('\n') + Text(note.text));

    const QString unit = TimeUnit();
    const QString timeUnit = unit.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(unit);
    const QString rateUnit = unit.isEmpty() ? QString() : QStringLiteral(" [1/%1]").arg(unit);
    struct Line {
        QString quantity, value, sigma;
    };
    std::vector<Line> lines;
    const auto estimate = [&](const QString& quantity, const Estimate& e, bool fixed) {
        const RoundedEstimate rounded = RoundWithSigma(e.value, e.sigma, separator_);
        // A value held in the fit has no uncertainty of its own, so the σ column says so in words.
        lines.push_back({quantity, Text(rounded.value), fixed ? QStringLiteral("fixed") : Text(rounded.sigma)});
    };
    int number = 0;
    for (const GlobalComponent& component : fit.components) {
        // The offset has neither rate nor lifetime and takes no number: an offset between two
        // decaying components leaves them as k1 and k2.
        if (component.isOffset) {
            lines.push_back({QStringLiteral("offset"), QStringLiteral("included"), QString()});
            continue;
        }
        ++number;
        estimate(QStringLiteral("k%1%2").arg(number).arg(rateUnit), component.k, component.fixed);
        estimate(QStringLiteral("τ%1%2").arg(number).arg(timeUnit), component.tau, component.fixed);
    }
    if (fit.irfMu)
        estimate(QStringLiteral("IRF μ%1").arg(timeUnit), *fit.irfMu, fixedIrf_);
    if (fit.irfSigma)
        estimate(QStringLiteral("IRF σ%1").arg(timeUnit), *fit.irfSigma, fixedIrf_);
    lines.push_back({QStringLiteral("χ²"), Short(fit.chi2, 6, separator_), QString()});
    lines.push_back({QStringLiteral("RMSE"), Short(fit.rmse, 6, separator_), QString()});
    lines.push_back({QStringLiteral("points"), QString::number(fit.points), QString()});
    Results1->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const Line& line = lines[static_cast<std::size_t>(row)];
        int column = 0;
        for (const QString* text : {&line.quantity, &line.value, &line.sigma}) {
            auto* item = new QTableWidgetItem(*text);
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            Results1->setItem(row, column++, item);
        }
    }
    // As tall as its lines, up to a share of the page: the spectra below
    // stay in view.
    const int rows = static_cast<int>(lines.size());
    // With a header of 24 pixels, rows of 20 and a frame of 1, nine lines give 24 + 180 + 2 = 206;
    // twelve would give 266 and are held at 260, where the table scrolls.
    Results1->setFixedHeight(std::min(Results1->horizontalHeader()->height() +
                                          rows * Results1->verticalHeader()->defaultSectionSize() +
                                          2 * Results1->frameWidth(),
                                      kMaxTableHeight));

    // One line per component over the fit's columns, named by its τ.
    std::vector<double> xs(fit.columns);
    for (std::size_t c = 0; c < fit.columns; ++c)
        xs[c] = ColumnX(fit.firstColumn + c);
    std::vector<TraceChart::Curve> curves;
    for (std::size_t i = 0; i < fit.components.size(); ++i) {
        const GlobalComponent& component = fit.components[i];
        // The spectra lie one component after another, each as long as the fit has columns: with
        // 300 columns the third starts at 600.
        const auto begin = fit.spectra.begin() + static_cast<std::ptrdiff_t>(i * fit.columns);
        QString name = component.isOffset ? QStringLiteral("offset")
                                          : QStringLiteral("τ = %1").arg(Short(component.tau.value, 3, separator_));
        if (!component.isOffset && !unit.isEmpty())
            name += QStringLiteral(" ") + unit;
        if (component.fixed)
            name += QStringLiteral(" (fixed)");
        // Starts over when the colours run out: with seven of them the eighth component gets the
        // first again.
        curves.push_back({xs, std::vector<double>(begin, begin + static_cast<std::ptrdiff_t>(fit.columns)), name,
                          kComponentColors[i % std::size(kComponentColors)]});
    }
    // The lines below take the front curve, which an empty list does not have.
    if (curves.empty()) {
        Spectra->Clear(QStringLiteral("No components"));
        return;
    }
    Spectra->SetPoints(curves.front().xs, curves.front().ys);
    // Copied before the erase, which removes the curve the name belongs to. The first component is
    // drawn as the chart's points, the rest as curves on top.
    const QString firstName = curves.front().name;
    curves.erase(curves.begin());
    Spectra->SetCurves(curves, firstName);
    Spectra->ResetView();
}

GlobalPanel::MapLayer GlobalPanel::ShownLayer() const
{
    switch (MapShows1->currentIndex()) {
    case kFitLayer:
        return MapLayer::Fit;
    case kResidualLayer:
        return MapLayer::Residuals;
    // Covers the data entry and also -1, the index of a combo box with nothing chosen.
    default:
        return MapLayer::Data;
    }
}

std::shared_ptr<const std::vector<double>> GlobalPanel::LayerValues(MapLayer layer) const
{
    // Null means there is no layer to draw from a fit: the data are asked for, or no successful
    // fit exists.
    if (layer == MapLayer::Data || !series_ || !fit_ || !fit_->ok)
        return nullptr;
    const GlobalFitResult& fit = *fit_;
    const auto columns = static_cast<std::size_t>(series_->valueCount);
    // The copy below writes at offsets made from these numbers, so a fit reaching past the series'
    // records or columns is turned away first.
    if (fit.firstRecord + fit.records > static_cast<std::size_t>(series_->records) ||
        fit.firstColumn + fit.columns > columns)
        return nullptr;
    const std::vector<double>& source = layer == MapLayer::Fit ? fit.fitted : fit.residuals;
    if (source.size() != fit.records * fit.columns)
        return nullptr;
    // As large as the whole series, so the map can use it in place of the data; NaN marks the
    // cells outside the fit's range.
    auto values = std::make_shared<std::vector<double>>(series_->values.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t r = 0; r < fit.records; ++r) {
        // Copies one record's stretch into its place in the full matrix. With 100 columns in the
        // series and a fit from record 2 and column index 10, the fit's row 3 lands at (2 + 3) *
        // 100 + 10 = 510.
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(r * fit.columns), fit.columns,
                    values->begin() + static_cast<std::ptrdiff_t>((fit.firstRecord + r) * columns + fit.firstColumn));
    }
    return values;
}

GlobalPanel::FittedTrace GlobalPanel::FittedAt(long long column) const
{
    if (!fit_ || !fit_->ok || column < 1)
        return {};
    const GlobalFitResult& fit = *fit_;
    // The caller counts columns from 1, the fit from 0; the check above for a column below 1 keeps
    // the unsigned result from wrapping round.
    const auto c = static_cast<std::size_t>(column - 1);
    // A column outside the fitted range, or arrays that do not match the fit's size, give an empty
    // trace, so the indexes below stay within both lists.
    if (c < fit.firstColumn || c >= fit.firstColumn + fit.columns || fit.fitted.size() != fit.records * fit.columns ||
        fit.residuals.size() != fit.fitted.size())
        return {};
    FittedTrace trace;
    trace.times = fit.times;
    trace.values.resize(fit.records);
    trace.residuals.resize(fit.records);
    for (std::size_t r = 0; r < fit.records; ++r) {
        // Rows are records and hold the fitted columns alone. With firstColumn 10 and 50 columns,
        // column 13 has index 12, so record 2 is read at 2 * 50 + 2 = 102.
        trace.values[r] = fit.fitted[r * fit.columns + (c - fit.firstColumn)];
        trace.residuals[r] = fit.residuals[r * fit.columns + (c - fit.firstColumn)];
    }
    return trace;
}

std::string GlobalPanel::ReportCsv() const
{
    // The series is needed as well, because its labels and wavelengths go into the spectra. A fit
    // that failed is not an error here and still gets its summary.
    if (!fit_ || !series_)
        throw Error("There is no global fit to save: press Fit on the Global page");
    // One file, so that it is written all or nothing: the summary, then
    // after a blank line the spectra (none for a fit not made).
    std::string text = std::string(kGlobalSummaryHeader) + GlobalSummaryRows(exportPath_.toStdString(), *fit_);
    if (fit_->ok) {
        text += '\n';
        text += GlobalSpectraCsv(*fit_, series_->labels, series_->wavelengths);
    }
    return text;
}

void GlobalPanel::SaveReport(const QString& path) const
{
    // Made in full before the path is touched, so the error for a missing fit leaves an existing
    // file as it was.
    const std::string text = ReportCsv();
    SaveAllOrNothing(path, QByteArray::fromStdString(text));
}

}  // namespace quorvel
