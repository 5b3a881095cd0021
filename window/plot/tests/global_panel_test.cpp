// The Global page: the SVD of the series, the global fit on its worker
// thread (progress, Cancel, a window closed or a new "OK" meanwhile), the
// results, the map's layers, the fit on the trace and the report.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "conversion/error.h"
#include "fitting/global_messages.h"
#include "fitting/global_summary.h"
#include "window/plot/global_panel.h"
#include "window/plot/chart_export.h"
#include "window/plot/plot_window.h"
#include "window/plot/series_map.h"
#include "window/plot/tests/plot_test_support.h"
#include "window/plot/trace_chart.h"

namespace quorvel {
namespace {

// Two decays shared by every column, noise-free: value c of record j is
// a1(c)·exp(−2 t) + a2(c)·exp(−0.3 t), t from 0 in steps of 0.25 s; the
// spectra are two bands of opposite sign in places, so neither rate is a
// column's alone.
constexpr double kFast = 2;
constexpr double kSlow = 0.3;
constexpr int kRecords = 40;
constexpr int kColumns = 12;

Series TwoDecays()
{
    Series series;
    series.records = kRecords;
    series.recordCount = kRecords + 1;
    series.valueCount = kColumns;
    series.timeUnit = "s";
    for (int j = 0; j < kRecords; ++j)
        series.times.push_back(0.25 * j);
    for (const double t : series.times) {
        for (int c = 0; c < kColumns; ++c) {
            const double a1 = std::exp(-0.5 * (c - 3) * (c - 3) / 4.0);
            const double a2 = 0.8 * std::exp(-0.5 * (c - 8) * (c - 8) / 6.0) - 0.2;
            series.values.push_back(a1 * std::exp(-kFast * t) + a2 * std::exp(-kSlow * t));
        }
    }
    for (int c = 0; c < kColumns; ++c) {
        series.labels.push_back(std::to_string(500 + 5 * c) + " nm");
        series.wavelengths.push_back(500 + 5 * c);
    }
    series.wavelengthUnit = "nm";
    return series;
}

double Number(const QString& text) { return QString(text).replace(u',', u'.').toDouble(); }

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A fit that runs until it is told to stop, reporting each iteration: what
// a long fit looks like to the window, without the wait.
GlobalFitResult EndlessFit(const SeriesMatrix&, const GlobalFitOptions& options)
{
    for (int iteration = 1;; ++iteration) {
        QThread::msleep(2);
        if (!options.progress(iteration, 1.0 / iteration)) {
            GlobalFitResult result;
            result.status = "cancelled";
            return result;
        }
    }
}

class GlobalPanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        window_ = std::make_unique<PlotWindow>();
        window_->ShowError = [this](const QString& text) { errors_.push_back(text); };
        window_->resize(1300, 760);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->Ui().Pages1->setCurrentWidget(&Page());
        ShowSeries(TwoDecays());
    }

    void ShowSeries(const Series& series)
    {
        window_->Show(PeakOf(series), ',', [series] { return series; }, QStringLiteral("/data/two decays.asc"));
        Settle();
    }

    GlobalPanel& Page() const { return *window_->Ui().GlobalPanel1; }

    // Fits with the page's controls and waits for the result.
    void FitAndWait()
    {
        QTest::mouseClick(Page().Fit1, Qt::LeftButton);
        ASSERT_TRUE(Page().WaitForFit(20000));
        Settle();
    }

    QString Cell(int row, int column) const
    {
        const QTableWidgetItem* item = Page().Results1->item(row, column);
        return item ? item->text() : QString();
    }
    // The table's row of `quantity`, or -1.
    int RowOf(const QString& quantity) const
    {
        for (int row = 0; row < Page().Results1->rowCount(); ++row) {
            if (Cell(row, 0) == quantity)
                return row;
        }
        return -1;
    }

    QString Path(const QString& name) const { return QDir(folder_.path()).filePath(name); }

    QTemporaryDir folder_;
    std::unique_ptr<PlotWindow> window_;
    std::vector<QString> errors_;
};

TEST_F(GlobalPanelTest, ShowsTheSingularValuesAndTheFirstVectorsOfTheSeries)
{
    // Made on its own thread; the page shows it when it ends.
    ASSERT_TRUE(Page().WaitForSvd(20000));
    const auto& svd = Page().Svd();
    ASSERT_TRUE(svd.has_value());
    ASSERT_TRUE(svd->ok) << svd->status;
    // Two components: two singular values, then nothing.
    ASSERT_EQ(svd->singularValues.size(), static_cast<std::size_t>(kColumns));
    EXPECT_GT(svd->singularValues[1], 1e-3 * svd->singularValues[0]);
    EXPECT_LT(svd->singularValues[2], 1e-9 * svd->singularValues[0]);
    const std::vector<QPointF> shown = Page().SingularValues->Points();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kColumns));
    EXPECT_EQ(shown[0], QPointF(1, svd->singularValues[0]));
    EXPECT_EQ(Page().LeftVectors->LegendNames(), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Page().LeftVectors->Points().size(), static_cast<std::size_t>(kRecords));
    // The spectral vectors over the wavelengths.
    EXPECT_EQ(Page().RightVectors->Points().front().x(), 500);
    EXPECT_EQ(Page().RightVectors->LegendNames().size(), 3);

    // A column range: the decomposition of those columns only.
    Page().ColumnFrom1->setValue(3);
    Page().ColumnTo1->setValue(10);
    ASSERT_TRUE(Page().WaitForSvd(20000));
    ASSERT_TRUE(Page().Svd()->ok);
    EXPECT_EQ(Page().Svd()->columns, 8U);
    EXPECT_EQ(Page().RightVectors->Points().front().x(), 510);

    // A Shift drag across the spectrum, 507 ... 531 nm: the columns at
    // 510 ... 530 nm.
    emit window_->Ui().SpectrumView->RangeDragged(507, 531);
    EXPECT_EQ(Page().ColumnFrom1->value(), 3);
    EXPECT_EQ(Page().ColumnTo1->value(), 7);
    ASSERT_TRUE(Page().WaitForSvd(20000));
    EXPECT_EQ(Page().Svd()->columns, 5U);
}

TEST_F(GlobalPanelTest, FitsTheSharedRatesOfANoiseFreeSeries)
{
    Page().Components1->setValue(2);
    FitAndWait();
    const auto& fit = Page().Result();
    ASSERT_TRUE(fit.has_value());
    ASSERT_TRUE(fit->ok) << fit->status;

    // Fast first, in the regional format, with the time unit.
    struct Case {
        const char* quantity;
        double value;
    };
    for (const Case& c : {Case{"k1 [1/s]", kFast}, Case{"k2 [1/s]", kSlow}, Case{"τ1 [s]", 1 / kFast},
                          Case{"τ2 [s]", 1 / kSlow}}) {
        SCOPED_TRACE(c.quantity);
        const int row = RowOf(QString::fromUtf8(c.quantity));
        ASSERT_GE(row, 0);
        EXPECT_FALSE(Cell(row, 1).contains(u'.')) << Cell(row, 1).toStdString();
        EXPECT_NEAR(Number(Cell(row, 1)), c.value, 1e-6 * c.value);
        EXPECT_FALSE(Cell(row, 2).isEmpty());
    }
    // One line per component, named by its τ.
    EXPECT_EQ(Page().Spectra->LegendNames(), QStringList({"τ = 0,500 s", "τ = 3,33 s"}));
    EXPECT_EQ(Page().Charts1->currentIndex(), 1);  // the results in front

    // The trace shows the global fit at the crosshair's column beside the
    // data, value for value.
    window_->SetCrosshair(4, 1);
    Settle();
    ASSERT_TRUE(window_->Ui().TraceView->LegendNames().contains(QStringLiteral("global fit")));
    const GlobalPanel::FittedTrace fitted = Page().FittedAt(4);
    const Series series = TwoDecays();
    ASSERT_EQ(fitted.values.size(), static_cast<std::size_t>(kRecords));
    for (long long j = 1; j <= kRecords; ++j)
        EXPECT_NEAR(fitted.values[static_cast<std::size_t>(j - 1)], series.Value(j, 4), 1e-9);
    // Its residuals under the trace while the trace has no fit of its own.
    EXPECT_EQ(window_->Ui().ResidualView->Title(), QStringLiteral("Residuals of the global fit"));
    EXPECT_EQ(window_->Ui().ResidualView->Points().size(), static_cast<std::size_t>(kRecords));
}

TEST_F(GlobalPanelTest, TheSpectraOfTheFitSaveAsAChartAlone)
{
    Page().Components1->setValue(2);
    FitAndWait();
    ASSERT_TRUE(Page().Result() && Page().Result()->ok);
    const QString path = Path(QStringLiteral("spectra.png"));
    SaveChartFile(path, window_->ChartSourceOf(PlotWindow::Chart::GlobalSpectra),
                  {640, 400, ChartPicture::Unit::Pixels, 96, 10}, QStringLiteral("two decays.asc"));
    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    EXPECT_EQ(image.size(), QSize(640, 400));
    EXPECT_EQ(image.text(QStringLiteral("Title")), QStringLiteral("two decays.asc"));
    // Both spectra are drawn, each in its legend's colour.
    EXPECT_GT(CountNear(image, Page().Spectra->CurveColor()), 100);
}

TEST_F(GlobalPanelTest, TheMapShowsTheFitOrItsResidualsWithinTheFitsRange)
{
    Page().Components1->setValue(2);
    Page().ColumnFrom1->setValue(2);
    Page().ColumnTo1->setValue(11);
    EXPECT_FALSE(Page().MapShows1->isEnabled());  // nothing but the data before a fit
    FitAndWait();
    ASSERT_TRUE(Page().Result()->ok) << Page().Result()->status;
    ASSERT_TRUE(Page().MapShows1->isEnabled());
    const Series series = TwoDecays();
    SeriesMap& map = *window_->Ui().MapView;

    Page().MapShows1->setCurrentIndex(2);  // residuals
    Settle();
    EXPECT_NEAR(map.ShownValue(5, 6), 0, 1e-9);
    EXPECT_TRUE(std::isnan(map.ShownValue(5, 1)));  // outside the fit's columns: blank
    EXPECT_TRUE(std::isnan(map.ShownValue(5, 12)));
    Page().MapShows1->setCurrentIndex(1);  // the fit
    Settle();
    EXPECT_NEAR(map.ShownValue(5, 6), series.Value(5, 6), 1e-9);
    Page().MapShows1->setCurrentIndex(0);
    Settle();
    EXPECT_EQ(map.ShownValue(5, 1), series.Value(5, 1));

    // A new "OK" takes the fit away, and the map shows the data again.
    Page().MapShows1->setCurrentIndex(2);
    ShowSeries(series);
    EXPECT_FALSE(Page().Result().has_value());
    EXPECT_EQ(Page().MapShows1->currentIndex(), 0);
    EXPECT_EQ(map.ShownValue(5, 1), series.Value(5, 1));
}

TEST_F(GlobalPanelTest, CancelStopsARunningFitAndTheWindowStaysUsable)
{
    Page().FitFunction = EndlessFit;
    QTest::mouseClick(Page().Fit1, Qt::LeftButton);
    ASSERT_TRUE(Page().Running());
    // The iteration and χ² show while it runs; the window answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Page().Status1->text().contains(QStringLiteral("iteration")); }, 5000));
    EXPECT_TRUE(Page().Status1->text().contains(QStringLiteral("χ²"))) << Page().Status1->text().toStdString();
    EXPECT_FALSE(Page().Fit1->isEnabled());
    EXPECT_TRUE(Page().Cancel1->isEnabled());
    window_->SetCrosshair(3, 7);
    EXPECT_EQ(window_->CrosshairColumn(), 3);

    QTest::mouseClick(Page().Cancel1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Page().Running(); }, 5000));
    EXPECT_FALSE(Page().Result().has_value());
    EXPECT_EQ(Page().Status1->text(), QStringLiteral("The fit was cancelled"));
    EXPECT_TRUE(Page().Fit1->isEnabled());
    EXPECT_FALSE(Page().Cancel1->isEnabled());

    // A new "OK" and closing the window each stop a running fit.
    QTest::mouseClick(Page().Fit1, Qt::LeftButton);
    ASSERT_TRUE(Page().Running());
    ShowSeries(TwoDecays());
    EXPECT_FALSE(Page().Running());
    QTest::mouseClick(Page().Fit1, Qt::LeftButton);
    ASSERT_TRUE(Page().Running());
    window_->close();
    EXPECT_FALSE(Page().Running());
    Settle();  // the dropped fit's late signal finds nothing to do
    EXPECT_FALSE(Page().Result().has_value());
}

TEST_F(GlobalPanelTest, TheFitsNotesShowUnderTheTableAndInTheReport)
{
    Page().Components1->setValue(2);
    FitAndWait();
    ASSERT_TRUE(Page().Result() && Page().Result()->ok);
    EXPECT_TRUE(Page().Result()->notes.empty());
    EXPECT_TRUE(Page().Notes1->isHidden());

    Page().FitFunction = [](const SeriesMatrix& matrix, const GlobalFitOptions& options) {
        GlobalFitResult result = FitGlobal(matrix, options);
        result.notes = {{GlobalNoteKind::ResidualStructure, "a component may be missing"},
                        {GlobalNoteKind::SigmaAboveValue, "rate 2's σ (3) exceeds its value (2)"}};
        return result;
    };
    FitAndWait();
    EXPECT_FALSE(Page().Notes1->isHidden());
    EXPECT_EQ(Page().Notes1->text(),
              QStringLiteral("Note: a component may be missing\nNote: rate 2's σ (3) exceeds its value (2)"));
    const std::string report = Page().ReportCsv();
    EXPECT_NE(report.find("a component may be missing; rate 2's σ (3) exceeds its value (2)"), std::string::npos)
        << report;

    // A fit not made shows its reason alone.
    Page().FitFunction = [](const SeriesMatrix&, const GlobalFitOptions&) {
        GlobalFitResult result;
        result.status = "rates 1 and 2 cannot be told apart in these data";
        result.notes = {{GlobalNoteKind::ResidualStructure, "a component may be missing"}};
        return result;
    };
    FitAndWait();
    EXPECT_TRUE(Page().Notes1->isHidden());
}

TEST_F(GlobalPanelTest, AFitNotMadeShowsItsReasonAndNoNumber)
{
    Page().FitFunction = [](const SeriesMatrix&, const GlobalFitOptions&) {
        GlobalFitResult result;
        result.status = "rates 1 and 2 cannot be told apart in these data";
        result.chi2 = 1.5;
        return result;
    };
    FitAndWait();
    EXPECT_EQ(Page().Status1->text(), QStringLiteral("rates 1 and 2 cannot be told apart in these data"));
    EXPECT_EQ(Page().Results1->rowCount(), 0);
    EXPECT_TRUE(Page().Spectra->Points().empty());
    EXPECT_FALSE(Page().MapShows1->isEnabled());
    EXPECT_FALSE(window_->Ui().TraceView->LegendNames().contains(QStringLiteral("global fit")));
    // The report says so in its one row, and holds no spectra.
    const std::string report = Page().ReportCsv();
    EXPECT_EQ(report, std::string(kGlobalSummaryHeader) + GlobalSummaryRows("/data/two decays.asc", *Page().Result()));
}

TEST_F(GlobalPanelTest, NoiseWeightsReachTheFitAndItsNotesShowUnderTheStatus)
{
    // Unchecked by default: today's fit; checked: the fit weighs columns by
    // their noise. The fit's notes follow the status, one a line.
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        Page().NoiseWeights1->setChecked(checked);
        Page().FitFunction = [checked](const SeriesMatrix& matrix, const GlobalFitOptions& options) {
            EXPECT_EQ(options.noiseWeights, checked);
            GlobalFitOptions plain = options;
            plain.components = 2;
            GlobalFitResult result = FitGlobal(matrix, plain);
            result.notes.push_back({GlobalNoteKind::NoiseDiffersBetweenColumns, GlobalNoiseDiffersNote(12)});
            return result;
        };
        FitAndWait();
        ASSERT_TRUE(Page().Result() && Page().Result()->ok) << Page().Result()->status;
        EXPECT_TRUE(Page().Status1->text().endsWith(
            QStringLiteral("\nthe noise differs 12× between columns; σ assumes one level: fit with noise weights")))
            << Page().Status1->text().toStdString();
    }
    EXPECT_TRUE(Page().NoiseWeights1->isEnabled());
}

TEST_F(GlobalPanelTest, TheTableShowsHeldQuantitiesAsFixedAndTheResponseWithItsUnit)
{
    // A result as the core gives it with a held rate, an offset and a held
    // response: the page shows what it is handed, in the regional format.
    Page().Irf1->setCurrentIndex(1);
    Page().FixIrf1->setChecked(true);
    Page().FitFunction = [](const SeriesMatrix& matrix, const GlobalFitOptions& options) {
        EXPECT_TRUE(options.irf.has_value());
        EXPECT_TRUE(options.fixIrf);
        GlobalFitResult result;
        result.ok = true;
        result.status = "ok";
        result.components = {{false, false, {2.5, 0.0125}, {0.4, 0.002}},
                             {false, true, {0.05, 0}, {20, 0}},
                             {true, false, {}, {}}};
        result.irfMu = Estimate{0.125, 0};
        result.irfSigma = Estimate{0.0375, 0};
        result.records = matrix.times.size();
        result.columns = matrix.columns;
        result.times.assign(matrix.times.begin(), matrix.times.end());
        result.spectra.assign(3 * matrix.columns, 1.0);
        result.fitted.assign(matrix.values.begin(), matrix.values.end());
        result.residuals.assign(matrix.values.size(), 0.0);
        result.points = static_cast<long long>(matrix.values.size());
        return result;
    };
    FitAndWait();
    struct Case {
        const char* quantity;
        const char* value;
        const char* sigma;
    };
    for (const Case& c : {Case{"k1 [1/s]", "2,500", "0,013"}, Case{"τ1 [s]", "0,4000", "0,0020"},
                          Case{"k2 [1/s]", "0,05", "fixed"}, Case{"τ2 [s]", "20", "fixed"},
                          Case{"offset", "included", ""}, Case{"IRF μ [s]", "0,125", "fixed"},
                          Case{"IRF σ [s]", "0,0375", "fixed"}}) {
        SCOPED_TRACE(c.quantity);
        const int row = RowOf(QString::fromUtf8(c.quantity));
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(row, 1), QString::fromUtf8(c.value));
        EXPECT_EQ(Cell(row, 2), QString::fromUtf8(c.sigma));
    }
    EXPECT_EQ(Page().Spectra->LegendNames(), QStringList({"τ = 0,400 s", "τ = 20,0 s (fixed)", "offset"}));
}

TEST_F(GlobalPanelTest, TheReportHoldsTheSummaryThenTheSpectraAllOrNothing)
{
    // No fit yet: an error, and no file.
    const QString path = Path(QStringLiteral("global.csv"));
    EXPECT_THROW(window_->SaveGlobalReport(path), Error);
    EXPECT_FALSE(QFile::exists(path));

    Page().Components1->setValue(2);
    Page().Offset1->setChecked(false);
    FitAndWait();
    ASSERT_TRUE(Page().Result()->ok) << Page().Result()->status;
    window_->SaveGlobalReport(path);
    const QString text = QString::fromUtf8(ReadFile(path));
    const QStringList parts = text.split(QStringLiteral("\n\n"));
    ASSERT_EQ(parts.size(), 2) << text.toStdString();
    const QStringList summary = parts[0].split(u'\n');
    ASSERT_EQ(summary.size(), 3);  // the header and one row per component
    EXPECT_EQ(summary[0] + u'\n', QString::fromLatin1(kGlobalSummaryHeader));
    EXPECT_TRUE(summary[1].startsWith(QStringLiteral("/data/two decays.asc,parallel,1,")));
    // '.' as the decimal point whatever the table shows: k1 read back.
    EXPECT_NEAR(summary[1].split(u',')[3].toDouble(), kFast, 1e-6 * kFast);
    const QStringList spectra = parts[1].split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(spectra.size(), kColumns + 1);
    EXPECT_EQ(spectra[0], QStringLiteral("column,label,wavelength,c1,c2"));
    EXPECT_TRUE(spectra[1].startsWith(QStringLiteral("1,500 nm,500,")));
    EXPECT_EQ(text.toStdString(), Page().ReportCsv());

    // A folder that cannot be written to leaves the old report as it was.
    EXPECT_THROW(window_->SaveGlobalReport(Path(QStringLiteral("missing/global.csv"))), Error);
    EXPECT_EQ(QString::fromUtf8(ReadFile(path)), text);
}

// After a global fit, another series takes its own ranges on the trace and
// its residuals: the fit's curve and the peak trace of the series before
// widened them (a 0–10 s axis over a 0–0.5 s series, a 0–1 value axis over
// values below 0.002).
TEST_F(GlobalPanelTest, ANewSeriesAfterAGlobalFitTakesItsOwnRangesOnTheTraceAndItsResiduals)
{
    Page().Components1->setValue(2);
    FitAndWait();
    ASSERT_TRUE(Page().Result() && Page().Result()->ok);
    ASSERT_TRUE(window_->Ui().TraceView->LegendNames().contains(QStringLiteral("global fit")));

    Series small = TwoDecays();
    for (double& t : small.times)
        t *= 0.05;
    for (double& v : small.values)
        v *= 2e-3;
    ShowSeries(small);
    const double tFrom = small.times.front();
    const double tTo = small.times.back();
    const auto [vLow, vHigh] = std::minmax_element(small.values.begin(), small.values.end());
    const double tSlack = 0.1 * (tTo - tFrom);
    const double vSlack = 0.1 * (*vHigh - *vLow);
    const auto within = [&](const TraceChart& chart, bool values) {
        const auto [x0, x1] = chart.XRange();
        EXPECT_GE(x0, tFrom - tSlack);
        EXPECT_LE(x1, tTo + tSlack);
        if (values) {
            const auto [y0, y1] = chart.YRange();
            EXPECT_GE(y0, *vLow - vSlack);
            EXPECT_LE(y1, *vHigh + vSlack);
        }
    };
    {
        SCOPED_TRACE("the new series shown");
        within(*window_->Ui().TraceView, true);
        EXPECT_FALSE(window_->Ui().TraceView->LegendNames().contains(QStringLiteral("global fit")));
    }
    {
        // Its own global fit: the residuals under the trace, over its times
        // and within its values.
        SCOPED_TRACE("the new series fitted");
        FitAndWait();
        ASSERT_TRUE(Page().Result() && Page().Result()->ok);
        within(*window_->Ui().TraceView, true);
        ASSERT_EQ(window_->Ui().ResidualView->Title(), QStringLiteral("Residuals of the global fit"));
        within(*window_->Ui().ResidualView, true);
    }
}

// "Save chart…" at the slide's 14 pt leaves the chart on screen as it was:
// its legend's font, its entries' and its place.
TEST_F(GlobalPanelTest, SavingAChartLeavesItsLegendOnScreenAsItWas)
{
    Page().Components1->setValue(2);
    FitAndWait();
    ASSERT_TRUE(Page().Result() && Page().Result()->ok);
    Page().Charts1->setCurrentIndex(1);
    Settle();
    TraceChart& spectra = *Page().Spectra;
    const std::vector<QFont> fonts = spectra.LegendFonts();
    const QRect place = spectra.LegendRect();
    ASSERT_GE(fonts.size(), 3u);
    for (const ChartPicture& picture : {ChartPicture::Slide(), ChartPicture::Paper()}) {
        SCOPED_TRACE(picture.fontPoints);
        SaveChartFile(Path(QStringLiteral("spectra.png")), window_->ChartSourceOf(PlotWindow::Chart::GlobalSpectra),
                      picture, QStringLiteral("two decays.asc"));
        Settle();
        EXPECT_EQ(spectra.LegendFonts(), fonts);
        EXPECT_EQ(spectra.LegendRect(), place);
    }
}

// Rates held on the page reach the fit, each one more component, and the
// table marks them; an entry that is no rate in the regional format stops
// the fit with a message that names it.
TEST_F(GlobalPanelTest, HeldRatesReachTheFitAndShowAsHeld)
{
    std::vector<double> given;
    int fits = 0;
    Page().FitFunction = [&](const SeriesMatrix& matrix, const GlobalFitOptions& options) {
        ++fits;
        given = options.fixedRates;
        return FitGlobal(matrix, options);
    };
    struct Bad {
        const char* text;
        const char* named;
    };
    for (const Bad& bad : {Bad{"abc", "\"abc\""}, Bad{"0,3 x", "\"x\""}, Bad{"1.5", "\"1.5\""}, Bad{"-1", "\"-1\""},
                           Bad{"0", "\"0\""}, Bad{"inf", "\"inf\""}}) {
        SCOPED_TRACE(bad.text);
        Page().FixedRates1->setText(QString::fromUtf8(bad.text));
        QTest::mouseClick(Page().Fit1, Qt::LeftButton);
        Settle();
        EXPECT_FALSE(Page().Running());
        EXPECT_TRUE(Page().Status1->text().startsWith(QStringLiteral("Fixed rates: "))) << Page().Status1->text().toStdString();
        EXPECT_TRUE(Page().Status1->text().contains(QString::fromUtf8(bad.named))) << Page().Status1->text().toStdString();
    }
    EXPECT_EQ(fits, 0);

    // Two rates apart by ';' and a space: both reach the fit.
    Page().Components1->setValue(1);
    Page().FixedRates1->setText(QStringLiteral("0,3; 0,05"));
    FitAndWait();
    EXPECT_EQ(given, (std::vector<double>{0.3, 0.05}));

    // The slow rate held, the fast one fitted: the noise-free series'
    // rates, the held one marked.
    Page().FixedRates1->setText(QStringLiteral(" 0,3 "));
    FitAndWait();
    EXPECT_EQ(given, std::vector<double>{0.3});
    ASSERT_TRUE(Page().Result() && Page().Result()->ok) << Page().Status1->text().toStdString();
    ASSERT_EQ(Page().Result()->components.size(), 2u);
    EXPECT_FALSE(Page().Result()->components[0].fixed);
    EXPECT_NEAR(Page().Result()->components[0].k.value, kFast, 1e-6);
    EXPECT_TRUE(Page().Result()->components[1].fixed);
    const int held = RowOf(QStringLiteral("k2 [1/s]"));
    ASSERT_GE(held, 0);
    EXPECT_EQ(Number(Cell(held, 1)), kSlow);
    EXPECT_EQ(Cell(held, 2), QStringLiteral("fixed"));
    EXPECT_NE(Cell(RowOf(QStringLiteral("k1 [1/s]")), 2), QStringLiteral("fixed"));
}

}  // namespace
}  // namespace quorvel
