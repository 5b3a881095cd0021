// The plot window's fit panel: its fit of the trace shown, the report it
// saves and copies, and the fit going away with the trace it was made on.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "conversion/error.h"
#include "test_support/file_size_limit.h"
#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/series.h"
#include "fitting/exponential_fit.h"
#include "fitting/fit_report.h"
#include "tools/kinetics.h"
#include "window/main_window.h"
#include "window/plot/fit_panel.h"
#include "window/plot/plot_window.h"
#include "window/plot/tests/plot_test_support.h"
#include "window/plot/trace_chart.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

// Loads a generated export into the plot window and works the panel as a user would. Expected
// results come from the fitting and reading functions themselves, called on the same data, so the
// tests check that the window passes on the right trace, window and format.
class FitPanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        Plot().ShowError = [this](const QString& text) { errors_.push_back(text); };
        KineticsOptions options;
        options.records = 60;
        options.values = 40;
        // Kept for the whole test, so that Shown can build the same export again.
        kinetics_ = MakeKineticsSpec(options);
        WriteExport(kinetics_.spec);
        form_->show();
        form_->Plot1->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
        Open();
        Ok();
        Settle();
        ASSERT_GT(Plot().CrosshairColumn(), 0) << "the series is not on the map";
    }

    PlotWindow& Plot() const { return *form_->PlotWindow1; }
    FitPanel& Panel() const { return *Plot().Ui().FitPanel1; }

    // Fits with the entry at index `model`: 0 is None, 1 the single and 2 the double exponential.
    // The window is left as the panel has it, so a test that wants another one must call SetWindow
    // first.
    void FitWith(int model)
    {
        Panel().Model1->setCurrentIndex(model);
        Panel().Fit1->click();
        Settle();
    }

    // The trace the panel fits, as the core reads it from the export.
    ColumnTrace Shown() const
    {
        // A named list rather than a temporary, so that the lines outlast the source reading them.
        const LineList lines(MakeExport(kinetics_.spec));
        LineListSource source(lines);
        // Takes the column and band from the window at the time of the call. A trace fetched
        // before the crosshair or the band changes is out of date afterwards.
        return TraceAt(ReadSeries(source, ','), Plot().CrosshairColumn(), Plot().Ui().Band1->value());
    }

    // A cleared fit must vanish in four places: the panel's result, its table, the curve over the
    // trace and the residuals. A fit that failed is different, as it still leaves a result with
    // its reason.
    void ExpectNoFitShown() const
    {
        EXPECT_FALSE(Panel().Result().has_value());
        EXPECT_EQ(Panel().Results1->rowCount(), 0);
        EXPECT_TRUE(Plot().Ui().TraceView->FitCurvePoints().empty());
        EXPECT_TRUE(Plot().Ui().ResidualView->Points().empty());
    }

    KineticsExport kinetics_;
};

TEST_F(FitPanelTest, ReportEqualsTheBatchCommandsSummaryRowAtThePeakAndAtAChosenBand)
{
    struct Case {
        const char* name;
        long long column;  // 0: the peak column as OK found it
        int band;
        QStringList options;
    };
    for (const Case& c : std::vector<Case>{{"peak column", 0, 0, {}},
                                           {"column 12 ± 2", 12, 2, {"--column=12", "--band=2"}},
                                           {"column 30", 30, 0, {"--column=30"}}}) {
        SCOPED_TRACE(c.name);
        // Column 0 leaves the crosshair where OK put it. The other cases also set the band,
        // because the 2 from the second case would otherwise carry over into the third.
        if (c.column > 0) {
            Plot().SetCrosshair(c.column, 1);
            Plot().Ui().Band1->setValue(c.band);
        }
        FitWith(1);
        ASSERT_TRUE(Panel().Result().has_value());
        ASSERT_TRUE(Panel().Result()->ok) << Panel().Result()->status;

        // The table and Copy in the regional format.
        // The quantities with their units, from the export's "time [s]".
        const std::vector<FitReportLine> lines = FitReportLines(*Panel().Result(), ',', "s");
        ASSERT_EQ(Panel().Results1->rowCount(), static_cast<int>(lines.size()));
        EXPECT_EQ(Panel().Results1->item(0, 0)->text(), QStringLiteral("k [1/s]"));
        EXPECT_EQ(Panel().Results1->item(1, 0)->text(), QStringLiteral("tau [s]"));
        EXPECT_EQ(Panel().Results1->item(2, 0)->text(), QStringLiteral("t_half [s]"));
        for (int row = 0; row < Panel().Results1->rowCount(); ++row) {
            const FitReportLine& line = lines[static_cast<std::size_t>(row)];
            EXPECT_EQ(Panel().Results1->item(row, 0)->text().toStdString(),
                      line.unit.empty() ? line.quantity : line.quantity + " [" + line.unit + "]");
            EXPECT_EQ(Panel().Results1->item(row, 1)->text().toStdString(), line.value);
            EXPECT_EQ(Panel().Results1->item(row, 2)->text().toStdString(), line.sigma);
        }
        Panel().Copy1->click();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), FitReportTabText(*Panel().Result(), ','));
        // The trace's legend gives the rate with its σ and unit.
        const std::string rate = "exp1 fit: k = " + lines[0].value + " ± " + lines[0].sigma + " 1/s";
        EXPECT_EQ(Panel().LegendText().toStdString(), rate);
        EXPECT_TRUE(Plot().Ui().TraceView->LegendNames().contains(QString::fromStdString(rate)));

        const QString report = Path(QStringLiteral("report.csv"));
        // Writes straight to the path, without the file dialog.
        Plot().SaveFitReport(report);
        const QString summary = Path(QStringLiteral("summary.csv"));
        QProcess batch;
        // Runs the separate program on the same export with the same column, band and model. Its
        // summary must equal the saved report to the last byte, so header, number format and line
        // ends count too.
        batch.start(QStringLiteral(QUORVEL_CONVERT_PROGRAM),
                    c.options + QStringList{QStringLiteral("--fit=exp1"), QStringLiteral("--summary=") + summary,
                                            QStringLiteral("--decimal-separator=,"),
                                            Path(QStringLiteral("v457.asc"))});
        // A program that hangs fails the test after 30 seconds.
        ASSERT_TRUE(batch.waitForFinished(30000));
        EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
        EXPECT_EQ(ReadAll(report).toStdString(), ReadAll(summary).toStdString());
        // The band is the row's last cell: a band at a column does not read as the column alone.
        EXPECT_TRUE(ReadAll(report).toStdString().ends_with(",ok," + std::to_string(c.band) + ",\n"))
            << ReadAll(report).toStdString();
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_F(FitPanelTest, TheDefaultWindowSaysWhyAndAFitThatDoesNotFitSaysSo)
{
    // A rise after a 2 s baseline: the reason stands under from and to
    // while they hold the default, in the panel's regional format.
    FitPanel::Trace rise;
    // 201 points from 0 to 10 s. The small sine stands in for noise: the baseline is not perfectly
    // flat, yet the values are the same on every run.
    for (int i = 0; i <= 200; ++i) {
        const double t = 0.05 * i;
        rise.times.push_back(t);
        rise.values.push_back((t <= 2 ? 0.0 : 1 - std::exp(-(t - 2))) + 0.01 * std::sin(37.0 * t));
    }
    rise.timeUnit = "s";
    rise.file = "rise.asc";
    Panel().SetTrace(rise, ',', true);
    const DefaultWindow window = ChooseFitWindow(rise.times, rise.values);
    // Makes sure the trace really brings about the case meant here, before the texts are compared.
    ASSERT_EQ(window.start, FitWindowStart::BaselineEnd);
    EXPECT_EQ(Panel().From(), window.from);
    EXPECT_EQ(Panel().WindowReason1->text().toStdString(), FitWindowReason(window, "s", ','));
    // The comma after the 2 shows that the reason follows the separator given to SetTrace.
    EXPECT_TRUE(Panel().WindowReason1->text().startsWith(QStringLiteral("from: end of the baseline at 2,")));
    FitWith(1);
    ASSERT_TRUE(Panel().Result() && Panel().Result()->ok);
    EXPECT_FALSE(Panel().Status1->text().contains(QStringLiteral("not random")));
    // The CSV gives the reason with a decimal point and without the unit, although the panel shows
    // it with a comma.
    EXPECT_TRUE(Panel().ReportCsv().ends_with(",ok,0," + FitWindowReason(window, "", '.') + "\n")) << Panel().ReportCsv();
    // A window of the user's has nothing to explain.
    Panel().SetWindow(3, 10);
    EXPECT_TRUE(Panel().WindowReason1->text().isEmpty());

    // One exponential on a rise-then-decay: ok, and the note under the status.
    FitPanel::Trace hump = rise;
    for (std::size_t i = 0; i < hump.times.size(); ++i) {
        const double t = hump.times[i];
        // Starts at 0, peaks near 0.92 s at about 0.94 and then decays. With two rates in it, a
        // single exponential leaves a systematic remainder.
        hump.values[i] = 2 * (std::exp(-0.5 * t) - std::exp(-2 * t)) + 0.005 * std::sin(37.0 * t);
    }
    Panel().SetTrace(hump, '.', true);
    FitWith(1);
    // The fit still counts as ok; the note is advice and does not turn it into a failure.
    ASSERT_TRUE(Panel().Result() && Panel().Result()->ok);
    EXPECT_TRUE(Panel().Status1->text().endsWith(
        QStringLiteral("\nthe residuals are not random: try a double exponential or another window")))
        << Panel().Status1->text().toStdString();
    // The same note fills the last cell of the CSV row, where the window's reason stood before.
    EXPECT_TRUE(Panel().ReportCsv().ends_with(",ok,0,the residuals are not random: try a double exponential or "
                                              "another window\n"));
}

TEST_F(FitPanelTest, AFitThatCannotBeMadeShowsItsReasonAndNoNumber)
{
    const ColumnTrace trace = Shown();
    const std::size_t last = trace.times.size() - 1;
    struct Case {
        const char* name;
        int model;
        double from;
        double to;
    };
    // Windows count both ends, so last - 2 to last holds 3 points and last - 5 to last holds 6.
    // The third case swaps the ends.
    for (const Case& c : std::vector<Case>{{"exp1 over 3 points", 1, trace.times[last - 2], trace.times[last]},
                                           {"exp2 over 6 points", 2, trace.times[last - 5], trace.times[last]},
                                           {"from after to", 1, trace.times[last], trace.times[0]}}) {
        SCOPED_TRACE(c.name);
        Panel().Model1->setCurrentIndex(c.model);
        Panel().SetWindow(c.from, c.to);
        Panel().Fit1->click();
        Settle();
        // The expected reason comes from the fit function with the same window, so a reworded
        // message does not break the test.
        const FitResult expected = FitExponential(trace.times, trace.values,
                                                  c.model == 2 ? FitModel::Exp2 : FitModel::Exp1, c.from, c.to);
        ASSERT_FALSE(expected.ok);
        // A failed fit is still a result: it carries the reason, while the table, curve and
        // residuals stay empty.
        ASSERT_TRUE(Panel().Result().has_value());
        EXPECT_EQ(Panel().Status1->text().toStdString(), expected.status);
        EXPECT_EQ(Panel().Results1->rowCount(), 0);
        EXPECT_TRUE(Plot().Ui().TraceView->FitCurvePoints().empty());
        EXPECT_TRUE(Plot().Ui().ResidualView->Points().empty());
        // The report can be had for a failed fit too, and then gives its reason.
        EXPECT_EQ(Panel().ReportTabText().toStdString(), FitReportTabText(expected, ','));
    }
}

TEST_F(FitPanelTest, TheCurveLiesWithinTheWindowAndTheResidualsUnderIt)
{
    const ColumnTrace trace = Shown();
    // Normalising changes the drawn values, so the curve has to be scaled along with the points to
    // stay on them.
    for (const bool normalised : {false, true}) {
        SCOPED_TRACE(normalised ? "normalised" : "as read");
        Plot().Ui().Normalise1->setChecked(normalised);
        Panel().Model1->setCurrentIndex(1);
        Panel().SetWindow(trace.times[10], trace.times[40]);
        Panel().Fit1->click();
        Settle();
        ASSERT_TRUE(Panel().Result() && Panel().Result()->ok);
        const std::vector<QPointF> curve = Plot().Ui().TraceView->FitCurvePoints();
        ASSERT_GE(curve.size(), 2u);
        // Compared exactly: the curve starts and ends on the window's own limits and not merely
        // near them.
        EXPECT_EQ(curve.front().x(), trace.times[10]);
        EXPECT_EQ(curve.back().x(), trace.times[40]);
        for (const QPointF& point : curve) {
            ASSERT_GE(point.x(), trace.times[10]);
            ASSERT_LE(point.x(), trace.times[40]);
        }
        // Drawn over the trace as shown: at the window's start the curve
        // is near the shown point.
        const std::vector<QPointF> shown = Plot().Ui().TraceView->Points();
        // Record 10 is the window's first point. The bound is 5 % of its shown height, so it holds
        // at either scale.
        EXPECT_NEAR(curve.front().y(), shown[10].y(), 0.05 * std::abs(shown[10].y()));
        // Records 10 to 40 with both ends included: 40 - 10 + 1 = 31.
        EXPECT_EQ(Plot().Ui().ResidualView->Points().size(), 31u);
        EXPECT_GT(CountNear(Plot().grab().toImage(), Plot().Ui().TraceView->FitColor()), 50);
    }
}

TEST_F(FitPanelTest, ANewOkOrAnotherTraceClearsTheFitAndAnotherRecordKeepsIt)
{
    FitWith(1);
    ASSERT_TRUE(Panel().Result().has_value());
    // The same trace, another record's spectrum: the fit stays.
    Plot().SetCrosshair(Plot().CrosshairColumn(), 3);
    Settle();
    EXPECT_TRUE(Panel().Result().has_value());
    EXPECT_FALSE(Plot().Ui().TraceView->FitCurvePoints().empty());

    const long long column = Plot().CrosshairColumn();
    // Each change runs on its own after a fresh fit, since the one before has already cleared the
    // last. Choosing None comes last, and no fit follows it.
    for (const auto& [name, change] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"another column", [&] { Plot().SetCrosshair(column == 1 ? 2 : column - 1, 1); }},
             {"a band", [&] { Plot().Ui().Band1->setValue(1); }},
             {"a new OK", [&] { Ok(); }},
             {"model None", [&] { Panel().Model1->setCurrentIndex(0); }}}) {
        SCOPED_TRACE(name);
        FitWith(1);
        // Without this a round could pass just because there was no fit to clear.
        ASSERT_TRUE(Panel().Result().has_value());
        change();
        Settle();
        ExpectNoFitShown();
    }
}

TEST_F(FitPanelTest, AShiftDragOnTheTraceSetsTheWindowAndAPlainOneDoesNot)
{
    const ColumnTrace trace = Shown();
    // The inner widget is the one that handles the mouse, so events go there and positions are
    // mapped into it.
    QWidget* plot = Plot().Ui().TraceView->focusProxy();
    const auto at = [&](std::size_t record) {
        return plot->mapFrom(Plot().Ui().TraceView, Plot().Ui().TraceView->PositionOf({trace.times[record], trace.values[record]}));
    };
    const auto send = [&](QEvent::Type type, QPointF position, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
        // The left button is named as the cause of every event; `buttons` tells which are still
        // held, hence none on release.
        QMouseEvent event(type, position, plot->mapToGlobal(position), Qt::LeftButton, buttons, keys);
        QApplication::sendEvent(plot, &event);
    };
    const auto drag = [&](std::size_t from, std::size_t to, Qt::KeyboardModifiers keys) {
        send(QEvent::MouseButtonPress, at(from), Qt::LeftButton, keys);
        send(QEvent::MouseMove, (at(from) + at(to)) / 2, Qt::LeftButton, keys);
        send(QEvent::MouseMove, at(to), Qt::LeftButton, keys);
        send(QEvent::MouseButtonRelease, at(to), Qt::NoButton, keys);
        Settle();
    };
    const double before = Panel().From();
    // The pixel where record 10 lies before the drag. Had the view zoomed, the same time would lie
    // elsewhere afterwards.
    const QPointF view = at(10);
    // A pixel's worth of time: where the mouse can put a time.
    const double pixel = (trace.times.back() - trace.times.front()) / (at(trace.times.size() - 1).x() - at(0).x());

    drag(40, 10, Qt::ShiftModifier);  // right to left: still from < to
    EXPECT_NEAR(Panel().From(), trace.times[10], pixel);
    EXPECT_NEAR(Panel().To(), trace.times[40], pixel);
    EXPECT_NE(Panel().From(), before);
    EXPECT_EQ(at(10), view) << "the Shift drag zoomed";
    FitWith(1);
    ASSERT_TRUE(Panel().Result() && Panel().Result()->ok);
    // The fit takes the dragged limits as they are, without snapping them to a record.
    EXPECT_EQ(Panel().Result()->from, Panel().From());
    EXPECT_EQ(Panel().Result()->to, Panel().To());

    const double from = Panel().From();
    // Without Shift the same gesture belongs to the chart, and the window must not follow it.
    drag(20, 50, Qt::NoModifier);  // a zoom
    EXPECT_EQ(Panel().From(), from);
}

TEST_F(FitPanelTest, AFailedSaveLeavesTheOldReportAndTheBoxSaysWhy)
{
    // Nothing has been fitted yet, so the save is refused before a file is made.
    EXPECT_THROW(Plot().SaveFitReport(Path(QStringLiteral("none.csv"))), Error);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("none.csv"))));
    FitWith(1);
    // A disk that fills up after a few bytes: a report written straight
    // into the file would leave it cut short.
    const QString existing = Path(QStringLiteral("report.csv"));
    const QByteArray old = "an older report";
    WriteAll(existing, old);
    int shown = 0;
    // Plays the user while the dialog blocks the test. It queues itself again after the first try,
    // so it must give up on the second showing or the dialog would stay open.
    std::function<void()> user = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_EQ(dialog, static_cast<QFileDialog*>(Plot().Ui().FitDialog1));
        if (++shown > 1) {
            dialog->reject();
            return;
        }
        // "Replace?" first, then the dialog back after the failure.
        WhenModalShows([] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        QTimer::singleShot(0, user);
        dialog->selectFile(existing);
        // QFileDialog makes accept protected; through the base class it can be called and still
        // runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    };
    // Queued before the trigger, which does not return until the dialog is closed.
    QTimer::singleShot(0, user);
    {
        // The limit ends with this block, so it covers the save alone and not the checks below.
        const FileSizeLimit full(8);
        Plot().Ui().SaveFitReport1->trigger();
    }
    // Once for the failed save, and once more because the dialog comes back so that another name
    // can be chosen.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("Cannot create file %1.").arg(existing)});
    EXPECT_EQ(ReadAll(existing), old);
    // The two are the export and the old report.
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2u) << "a temporary file is left";
}

}  // namespace
}  // namespace quorvel
