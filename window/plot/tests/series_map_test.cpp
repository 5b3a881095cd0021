// The map of the whole series: records drawn at their true times, the
// crosshair, and the traces, spectra and pins that follow it.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "conversion/error.h"
#include "conversion/matrix_series.h"
#include "conversion/series_csv.h"
#include "window/plot/plot_window.h"
#include "window/plot/series_map.h"
#include "window/plot/tests/plot_test_support.h"
#include "window/plot/trace_chart.h"

namespace quorvel {
namespace {

// A series of `times.size()` records of `columns` values: value c of record
// j is rows[j - 1] + c / 1000 (so every column of a record looks alike on
// the map), labels "400 nm", "410 nm", ...
Series MakeSeries(const std::vector<double>& times, const std::vector<double>& rows, int columns)
{
    Series series;
    series.records = static_cast<long long>(times.size());
    series.recordCount = static_cast<std::int32_t>(series.records + 1);
    series.valueCount = columns;
    series.times = times;
    for (const double row : rows) {
        for (int c = 1; c <= columns; ++c)
            series.values.push_back(row + c / 1000.0);
    }
    for (int c = 1; c <= columns; ++c) {
        series.labels.push_back(std::to_string(390 + 10 * c) + " nm");
        series.wavelengths.push_back(390 + 10 * c);
    }
    series.wavelengthUnit = "nm";
    return series;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ends of the sequential colour scale.
const QColor kLowest(68, 1, 84);
const QColor kHighest(253, 231, 37);

bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 30;
}

class SeriesMapTest : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<PlotWindow>();
        window_->ShowError = [this](const QString& text) { errors_.push_back(text); };
        window_->resize(1000, 800);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    void ShowSeries(const Series& series, const QString& path = QStringLiteral("/data/day1.asc"))
    {
        window_->Show(PeakOf(series), ',', [series] { return series; }, path);
        Settle();
    }

    SeriesMap& Map() const { return *window_->Ui().MapView; }

    // The colour drawn at (x, time).
    QColor ColourAt(double x, double time) const
    {
        return Map().grab().toImage().pixelColor(Map().PositionOf(x, time).toPoint());
    }

    std::unique_ptr<PlotWindow> window_;
    std::vector<QString> errors_;
};

TEST_F(SeriesMapTest, EachRecordIsABandFromItsTimeToTheNextOnALinearLogOrLinLogAxis)
{
    // Records alternate between the lowest and the highest value. Spread
    // evenly, the records would swap places: on an even grid of four rows
    // over 0 ... 12 time 10.5 lies in the fourth row, here it is record 3.
    struct Case {
        const char* name;
        std::vector<double> times;
        int axis;  // the time axis' choice: linear, log, lin-log
        std::vector<std::pair<double, long long>> probes;  // time -> record drawn there
    };
    const std::vector<Case> cases = {
        {"linear", {0, 1, 10, 11}, 0, {{0.5, 1}, {5, 2}, {9.9, 2}, {10.5, 3}, {11.5, 4}}},
        {"log", {0.1, 1, 10, 100}, 1, {{0.3, 1}, {3, 2}, {30, 3}, {150, 4}}},
        {"clock set back", {0, 10, 1, 11}, 0, {{0.5, 1}, {5, 3}, {10.5, 2}, {11.5, 4}}},
        // Linear up to a hundredth of the last time (1), as the trace's,
        // logarithmic after it: time zero and the decades both in view.
        {"lin-log", {0, 0.5, 10, 100}, 2, {{0.2, 1}, {0.7, 2}, {5, 2}, {50, 3}, {150, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Series series = MakeSeries(c.times, {0, 100, 0, 100}, 5);
        window_->Ui().TimeAxis1->setCurrentIndex(c.axis);
        ShowSeries(series);
        ASSERT_EQ(Map().GetTimeScale(), static_cast<SeriesMap::TimeScale>(c.axis));
        if (c.axis == 2) {
            EXPECT_DOUBLE_EQ(Map().LinearUntil(), 1);
            EXPECT_EQ(window_->Ui().TraceView->GetTimeScale(), TraceChart::TimeScale::LinLog);
            // The decades take as much room as the linear span: 10 to 100
            // as wide as 0 to 1 times ln 10.
            const double perUnit = Map().PositionOf(420, 0).y() - Map().PositionOf(420, 1).y();
            const double decade = Map().PositionOf(420, 10).y() - Map().PositionOf(420, 100).y();
            EXPECT_NEAR(decade, perUnit * std::log(10.0), 1);
        }
        ASSERT_FALSE(Map().Diverging());
        for (const auto& [time, record] : c.probes) {
            SCOPED_TRACE(time);
            const auto cell = Map().CellAt(Map().PositionOf(420, time));
            ASSERT_TRUE(cell.has_value());
            EXPECT_EQ(cell->record, record);
            EXPECT_EQ(cell->column, 3);
            const bool high = series.Value(record, 1) > 50;
            EXPECT_TRUE(Near(ColourAt(420, time), high ? kHighest : kLowest)) << ColourAt(420, time).name().toStdString();
        }
        // Nothing is drawn before the first record or past the last band.
        EXPECT_FALSE(Map().CellAt(Map().PositionOf(420, c.axis == 1 ? 0.05 : -0.5)).has_value());
        EXPECT_FALSE(Map().CellAt(Map().PositionOf(460, c.times.back())).has_value());
    }
}

TEST_F(SeriesMapTest, ColourScaleDivergesAroundZeroOnlyWhenTheValuesChangeSign)
{
    struct Case {
        std::vector<double> rows;
        bool robust;
        bool diverging;
        double lower, upper;
    };
    // 200 records, one of them a spike: the robust range leaves it out.
    std::vector<double> spiky(200, 1);
    spiky[7] = 1000;
    std::vector<double> times(200);
    for (std::size_t j = 0; j < times.size(); ++j)
        times[j] = static_cast<double>(j);
    for (const Case& c : std::vector<Case>{{{-2, 1, 3}, false, true, -3.001, 3.001},
                                           {{1, 2, 3}, false, false, 1.001, 3.001},
                                           {spiky, false, false, 1.001, 1000.001},
                                           {spiky, true, false, 1.001, 1.001}}) {
        const std::vector<double> t(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(c.rows.size()));
        ShowSeries(MakeSeries(t, c.rows, 1));
        // After the series: it ticks robust colours by itself where a spike
        // would spend the scale.
        window_->Ui().Robust1->setChecked(c.robust);
        EXPECT_EQ(Map().Diverging(), c.diverging);
        const auto [lower, upper] = Map().ColourRange();
        if (c.lower == c.upper) {  // all alike once clipped: a span around it
            EXPECT_LT(lower, c.lower);
            EXPECT_GT(upper, c.upper);
            EXPECT_LT(upper, 2);
        } else {
            EXPECT_DOUBLE_EQ(lower, c.lower);
            EXPECT_DOUBLE_EQ(upper, c.upper);
        }
    }
}

TEST_F(SeriesMapTest, RobustColoursByDefaultOnlyWhereAFewExtremeValuesWouldSpendTheScaleAndSaidSo)
{
    std::vector<double> times(200);
    for (std::size_t j = 0; j < times.size(); ++j)
        times[j] = static_cast<double>(j);
    std::vector<double> decay(200);
    for (std::size_t j = 0; j < decay.size(); ++j)
        decay[j] = std::exp(-static_cast<double>(j) / 50);
    std::vector<double> spiky = decay;
    spiky[3] = 80;  // 4 columns each: 4 extreme values

    ShowSeries(MakeSeries(times, decay, 4));
    EXPECT_FALSE(window_->Ui().Robust1->isChecked());
    EXPECT_EQ(Map().ColourNote(), QString());

    ShowSeries(MakeSeries(times, spiky, 4));
    EXPECT_TRUE(window_->Ui().Robust1->isChecked());
    EXPECT_EQ(Map().ColourNote(), QStringLiteral("robust colours: 4 extreme values clipped"));
    EXPECT_LT(Map().ColourRange().second, 2);
    // Unticked, the plain scale and no note.
    window_->Ui().Robust1->setChecked(false);
    EXPECT_EQ(Map().ColourNote(), QString());
    EXPECT_GT(Map().ColourRange().second, 79);

    // The user's click is a choice that holds for the next series too.
    window_->Ui().Robust1->click();
    window_->Ui().Robust1->click();
    EXPECT_FALSE(window_->Ui().Robust1->isChecked());
    ShowSeries(MakeSeries(times, spiky, 4));
    EXPECT_FALSE(window_->Ui().Robust1->isChecked());
    EXPECT_GT(Map().ColourRange().second, 79);
}

TEST_F(SeriesMapTest, ClickAndArrowKeysMoveTheCrosshairAndTheChartsFollow)
{
    const Series series = MakeSeries({0, 1, 2, 4}, {1, 5, 3, 2}, 5);
    ShowSeries(series);
    // At first the peak: column 5 of record 2.
    EXPECT_EQ(window_->CrosshairColumn(), 5);
    EXPECT_EQ(window_->CrosshairRecord(), 2);
    EXPECT_EQ(window_->Ui().TraceView->Title(), QStringLiteral("Peak column 5 (440 nm)"));

    QWidget* plot = Map().focusProxy();
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier,
                      plot->mapFrom(&Map(), Map().PositionOf(420, 2.5).toPoint()));
    EXPECT_EQ(window_->CrosshairColumn(), 3);
    EXPECT_EQ(window_->CrosshairRecord(), 3);

    struct Step {
        Qt::Key key;
        long long column, record;
    };
    for (const Step& step : std::vector<Step>{{Qt::Key_Left, 2, 3},
                                              {Qt::Key_Left, 1, 3},
                                              {Qt::Key_Left, 1, 3},  // the edge holds
                                              {Qt::Key_Up, 1, 4},
                                              {Qt::Key_Up, 1, 4},
                                              {Qt::Key_Down, 1, 3},
                                              {Qt::Key_Right, 2, 3}}) {
        QTest::keyClick(plot, step.key);
        EXPECT_EQ(window_->CrosshairColumn(), step.column);
        EXPECT_EQ(window_->CrosshairRecord(), step.record);
    }
    // The trace at column 2 and the spectrum of record 3, each marked where
    // the crosshair is; the peak column's trace stays, marked as such.
    const std::vector<QPointF> trace = window_->Ui().TraceView->Points();
    ASSERT_EQ(trace.size(), 4u);
    for (long long j = 1; j <= 4; ++j)
        EXPECT_EQ(trace[static_cast<std::size_t>(j - 1)], QPointF(series.times[static_cast<std::size_t>(j - 1)], series.Value(j, 2)));
    EXPECT_EQ(window_->Ui().TraceView->Title(), QStringLiteral("Column 2 (410 nm)"));
    EXPECT_EQ(window_->Ui().TraceView->Marker(), QPointF(2, series.Value(3, 2)));
    EXPECT_EQ(window_->Ui().TraceView->LegendNames(),
              QStringList({QStringLiteral("column 2 (410 nm)"), QStringLiteral("peak column 5 (440 nm)")}));
    EXPECT_EQ(window_->Ui().SpectrumView->Title(), QStringLiteral("Record 3 (time 2)"));
    EXPECT_EQ(window_->Ui().SpectrumView->Marker(), QPointF(410, series.Value(3, 2)));
    EXPECT_EQ(window_->Ui().SpectrumView->Points().front(), QPointF(400, series.Value(3, 1)));

    // The hover readout in the regional format.
    EXPECT_EQ(Map().ReadoutAt(Map().PositionOf(410, 0.5)), QStringLiteral("time = 0   column 2 (410 nm)   value = 1,002"));
}

TEST_F(SeriesMapTest, BandAveragesTheChannelsAroundTheColumnClippedAtTheEdges)
{
    const Series series = MakeSeries({0, 1}, {1, 2}, 5);
    ShowSeries(series);
    struct Case {
        long long column;
        int band;
        const char* title;
        double first;  // record 1's mean
    };
    for (const Case& c : std::vector<Case>{{3, 1, "Mean of columns 2–4 (410–430 nm)", 1.003},
                                           {1, 2, "Mean of columns 1–3 (400–420 nm)", 1.002},
                                           {5, 1, "Mean of columns 4–5 (430–440 nm)", 1.0045}}) {
        window_->SetCrosshair(c.column, 1);
        window_->Ui().Band1->setValue(c.band);
        EXPECT_EQ(window_->Ui().TraceView->Title(), QString::fromUtf8(c.title));
        EXPECT_DOUBLE_EQ(window_->Ui().TraceView->Points().front().y(), c.first);
    }
}

TEST_F(SeriesMapTest, PinsKeepTheirCurvesAcrossExportsUpToEightAndClear)
{
    const Series day1 = MakeSeries({0, 1}, {1, 2}, 12);
    ShowSeries(day1, QStringLiteral("/data/day1.asc"));
    window_->SetCrosshair(3, 1);
    window_->Ui().PinTrace1->click();
    window_->Ui().PinSpectrum1->click();
    const Series day2 = MakeSeries({0, 1}, {3, -4}, 12);
    ShowSeries(day2, QStringLiteral("/data/day2.asc"));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Plot — day2.asc"));
    window_->SetCrosshair(3, 2);
    window_->Ui().PinTrace1->click();
    EXPECT_EQ(window_->Ui().TraceView->LegendNames(),
              QStringList({QStringLiteral("column 3 (420 nm)"), QStringLiteral("peak column 12 (510 nm)"),
                           QStringLiteral("column 3 (420 nm) · day1.asc"), QStringLiteral("column 3 (420 nm) · day2.asc")}));
    EXPECT_EQ(window_->Ui().SpectrumView->LegendNames(),
              QStringList({QStringLiteral("record 2 (time 1)"), QStringLiteral("record 1 (time 0) · day1.asc")}));

    // Normalised, each trace reaches ±1 at most, and one of them does.
    window_->Ui().Normalise1->setChecked(true);
    for (const QPointF& point : window_->Ui().TraceView->Points())
        EXPECT_LE(std::abs(point.y()), 1.0);
    EXPECT_DOUBLE_EQ(std::abs(window_->Ui().TraceView->Points().back().y()), 1.0);
    window_->Ui().Normalise1->setChecked(false);

    // The ninth pin makes room by dropping the oldest.
    for (long long c = 4; c <= 10; ++c) {
        window_->SetCrosshair(c, 1);
        window_->Ui().PinTrace1->click();
    }
    const QStringList names = window_->Ui().TraceView->LegendNames();
    ASSERT_EQ(names.size(), 2 + 8);
    EXPECT_EQ(names[2], QStringLiteral("column 3 (420 nm) · day2.asc"));
    EXPECT_EQ(names.back(), QStringLiteral("column 10 (490 nm) · day2.asc"));

    window_->Ui().ClearPins1->click();
    EXPECT_EQ(window_->Ui().TraceView->LegendNames(),
              QStringList({QStringLiteral("column 10 (490 nm)"), QStringLiteral("peak column 12 (510 nm)")}));
    EXPECT_TRUE(window_->Ui().SpectrumView->LegendNames().isEmpty());
}

TEST_F(SeriesMapTest, CsvExportsTheSeriesAndTheTracesWithTheirNamesAllOrNothing)
{
    QTemporaryDir folder;
    const auto path = [&](const char* name) { return QDir(folder.path()).filePath(QString::fromUtf8(name)); };
    const Series series = MakeSeries({0, 0.5}, {1, 2.25}, 3);
    ShowSeries(series);
    window_->ExportSeriesCsv(path("series.csv"));
    EXPECT_EQ(ReadFile(path("series.csv")), QByteArray::fromStdString(SeriesCsvText(series)));
    window_->ExportSeriesCsv(path("series.ascii"));
    EXPECT_EQ(ReadFile(path("series.ascii")), QByteArray::fromStdString(SeriesAsciiText(series)));

    window_->SetCrosshair(1, 1);
    window_->Ui().PinTrace1->click();
    window_->SetCrosshair(2, 1);
    window_->ExportTracesCsv(path("traces.csv"));
    EXPECT_EQ(ReadFile(path("traces.csv")),
              "time,column 2 (410 nm),peak column 3 (420 nm),column 1 (400 nm) · day1.asc\r\n"
              "0,1.002,1.003,1.001\r\n"
              "0.5,2.252,2.253,2.251\r\n");

    // A pin taken at other times cannot share the time column: refused,
    // and the file written before stays as it was.
    ShowSeries(MakeSeries({0, 2}, {1, 2}, 3), QStringLiteral("/data/day2.asc"));
    EXPECT_THROW(window_->ExportTracesCsv(path("traces.csv")), Error);
    EXPECT_TRUE(ReadFile(path("traces.csv")).startsWith("time,column 2 (410 nm)"));
    window_->Clear();
    EXPECT_THROW(window_->ExportSeriesCsv(path("none.csv")), Error);
    EXPECT_FALSE(QFile::exists(path("none.csv")));
}

}  // namespace
}  // namespace quorvel
