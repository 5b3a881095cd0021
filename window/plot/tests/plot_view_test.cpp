// The main window and its plot: "View" -> "Plot", and the plot following
// "OK" and "Clear all".

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/peak_spike.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"
#include "conversion/table_writer.h"
#include "conversion/table_writer.h"
#include "fitting/fit_messages.h"
#include "tools/export_generator.h"
#include "tools/kinetics.h"
#include "window/plot/column_choice.h"
#include "window/checked_file_dialog.h"
#include "window/elided_label.h"
#include "window/main_window.h"
#include "window/tests/window_fixture.h"
#include "window/plot/fit_panel.h"
#include "window/plot/plot_window.h"
#include "window/plot/series_map.h"
#include "window/plot/tests/plot_test_support.h"
#include "window/plot/trace_chart.h"
#include "test_support/wrappers.h"

namespace quorvel {
namespace {

// The tests press the form's own actions and buttons and then read the result back from three
// places: the output pane, the status line and the charts of the plot window. The base class
// provides the form, the test folder and the errors collected in errors_.
class PlotViewTest : public WindowTest {
protected:
    // Goes the whole way from an export file to a table. It neither checks for errors nor runs the
    // event loop, so callers look at errors_ and call Settle() themselves. It leaves the output
    // pane's old text alone: clear the pane before a second call, or TableRows() sees two tables.
    void OpenAndOk(const ExportSpec& series)
    {
        WriteExport(series);
        form_->open1->trigger();
        form_->BitBtn2->click();
    }

    PlotWindow& Plot() const { return *form_->PlotWindow1; }

    // The table's rows as the output pane shows them, without the header.
    QStringList TableRows() const
    {
        // The raw text parts its paragraphs with U+2029 and not with '\n', hence the split
        // character. Skipping empty parts drops the blank paragraph after the last row.
        QStringList lines = form_->Memo2->document()->toRawText().split(QChar::ParagraphSeparator, Qt::SkipEmptyParts);
        // Takes off one header, so the pane must hold exactly one table: on an empty pane there is
        // nothing to remove, and a second table's header would be left among the rows.
        lines.removeFirst();
        return lines;
    }

};

TEST_F(PlotViewTest, ViewMenuRightOfFileShowsAndHidesThePlot)
{
    const QList<QAction*> menus = form_->MainMenu1->actions();
    // Fatal, because the next lines index the first two menus.
    ASSERT_GE(menus.size(), 2);
    EXPECT_EQ(menus[0], form_->File1->menuAction());
    EXPECT_EQ(menus[1], form_->View1->menuAction());
    EXPECT_EQ(form_->View1->title(), QStringLiteral("View"));
    EXPECT_EQ(form_->View1->actions(), QList<QAction*>{form_->Plot1});
    EXPECT_EQ(form_->Plot1->text(), QStringLiteral("Plot"));
    EXPECT_TRUE(form_->Plot1->isCheckable());

    form_->show();
    EXPECT_FALSE(form_->Plot1->isChecked());
    EXPECT_FALSE(Plot().isVisible());
    // Triggering a checkable action flips its check mark, so the same call shows the plot here and
    // hides it below.
    form_->Plot1->trigger();
    EXPECT_TRUE(Plot().isVisible());
    // A top-level window that is not modal: the main window stays usable while the plot is open.
    EXPECT_TRUE(Plot().isWindow());
    EXPECT_FALSE(Plot().isModal());
    EXPECT_EQ(Plot().windowTitle(), QStringLiteral("Plot"));
    form_->Plot1->trigger();
    EXPECT_FALSE(Plot().isVisible());

    // Closing the plot window unchecks the item.
    form_->Plot1->trigger();
    // close() returns true when the window accepts it. The window object outlives the close, as
    // the last trigger shows it again.
    EXPECT_TRUE(Plot().close());
    EXPECT_FALSE(Plot().isVisible());
    EXPECT_FALSE(form_->Plot1->isChecked());
    form_->Plot1->trigger();
    EXPECT_TRUE(Plot().isVisible());
}

TEST_F(PlotViewTest, FollowsOkIgnoresAFailedOkAndEmptiesOnClearAll)
{
    // The plot has to take in each "OK" while it is hidden as well, or opening it later would show
    // an old curve.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "plot shown" : "plot hidden");
        form_->Plot1->setChecked(shown);
        // Both exports have 7 records of 5 values and differ just in their numbers, so a plot that
        // kept the first curve would pass the size check and fail on the values.
        for (const std::uint32_t seed : {3u, 4u}) {
            const ExportSpec series = RandomExportSpec(7, 5, seed);
            // Empties the output pane of the previous round's table, so that TableRows() finds a
            // single header.
            form_->BitBtn1->click();
            OpenAndOk(series);
            ASSERT_TRUE(errors_.empty());
            Settle();

            // The trace is the table, row by row.
            const std::vector<QPointF> trace = Plot().Ui().TraceView->Points();
            const QStringList rows = TableRows();
            // Fatal, because the loop below uses the trace's index on the rows too.
            ASSERT_EQ(trace.size(), static_cast<std::size_t>(rows.size()));
            // Compares text and not numbers: x, four spaces and y, written with ',', must give the
            // row exactly, as in "0,5    9".
            for (std::size_t j = 0; j < trace.size(); ++j)
                EXPECT_EQ(RealText(trace[j].x(), ',') + QStringLiteral("    ") + RealText(trace[j].y(), ','),
                          rows[static_cast<qsizetype>(j)]);

            // The spectrum is the export's row holding the table's largest
            // value, at the column of the trace.
            const auto peak = std::max_element(trace.begin(), trace.end(),
                                               [](QPointF a, QPointF b) { return a.y() < b.y(); });
            // The trace has one point per record, so the index of its largest y is also the index
            // of the peak record in the export. On a tie max_element takes the first, the same
            // rule as PeakOf().
            const auto& row = series.values[static_cast<std::size_t>(peak - trace.begin())];
            const std::vector<QPointF> spectrum = Plot().Ui().SpectrumView->Points();
            ASSERT_EQ(spectrum.size(), row.size());
            for (std::size_t c = 0; c < row.size(); ++c) {
                // Labels such as "ch 0003 AU" give the spectrum no wavelengths, so its x is the
                // column number, counted from 1.
                EXPECT_EQ(spectrum[c].x(), static_cast<double>(c + 1));
                // The export holds its values as text. Both sides go through RealText, so they are
                // compared at the precision a table shows.
                EXPECT_EQ(RealText(spectrum[c].y(), '.'), RealText(std::strtod(row[c].c_str(), nullptr), '.'));
            }
            const auto marker = Plot().Ui().SpectrumView->Marker();
            // Fatal, because the marker is dereferenced in the checks that follow.
            ASSERT_TRUE(marker.has_value());
            EXPECT_EQ(marker->y(), peak->y());
            // The marker's x is the peak column, and the label pads it to four digits: column 3
            // gives "Peak column 3 (ch 0003 AU)".
            EXPECT_EQ(Plot().Ui().TraceView->Title(),
                      QStringLiteral("Peak column %1 (ch %2 AU)")
                          .arg(marker->x())
                          .arg(static_cast<int>(marker->x()), 4, 10, QLatin1Char('0')));
        }

        // A failed "OK" leaves the plot as it was.
        const std::vector<QPointF> before = Plot().Ui().TraceView->Points();
        // "OK" converts the text in the edit field, so replacing that text is enough to make it
        // fail without touching the export file.
        form_->RichEdit1->setPlainText(QStringLiteral("not an export"));
        form_->BitBtn2->click();
        EXPECT_EQ(errors_.size(), 1u);
        // The expected error is taken out again, otherwise the second round would stop at its
        // check for no errors.
        errors_.clear();
        EXPECT_EQ(Plot().Ui().TraceView->Points(), before);

        form_->BitBtn1->click();
        Settle();
        EXPECT_TRUE(Plot().Ui().TraceView->Points().empty());
        EXPECT_TRUE(Plot().Ui().SpectrumView->Points().empty());
        EXPECT_EQ(Plot().Ui().TraceView->Hint(), QStringLiteral("Press OK to plot a trace"));
        // The form's own copy of the last trace has to go as well, not just what the charts show.
        EXPECT_FALSE(form_->LastTrace().has_value());
    }
}

TEST_F(PlotViewTest, ShowsTheNumbersWithTheSeparatorOfItsTable)
{
    // The regional setting changes right after "OK" has read it: the plot
    // keeps the table's ',' and does not read the setting again.
    int reads = 0;
    // The first read gives ',' and each later one '.', so a second read anywhere shows up as a '.'
    // in the texts below. It is installed before "OK", which must be the first to read it.
    form_->DecimalSeparator = [&reads] { return reads++ == 0 ? ',' : '.'; };
    form_->show();
    form_->Plot1->trigger();
    // PositionOf() and ReadoutAt() work in widget positions, so the window has to be laid out on
    // screen before they are used.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
    OpenAndOk(WorkedExample());
    ASSERT_TRUE(errors_.empty());
    Settle();
    ASSERT_EQ(TableRows().value(0), QStringLiteral("0,5    9"));
    TraceChart& trace = *Plot().Ui().TraceView;
    // Axis titles with the export's units: its time lines say "time [s]",
    // its header "Units;absorbance" (over the "AU" every label ends in).
    EXPECT_EQ(trace.ReadoutAt(trace.PositionOf({0.5, 9})), QStringLiteral("time [s] = 0,5   absorbance = 9"));
    // Showing the window again is a likely moment to refresh it. If that read the setting anew,
    // the readout would turn into "0.5".
    Plot().hide();
    Plot().show();
    Settle();
    EXPECT_EQ(trace.ReadoutAt(trace.PositionOf({0.5, 9})), QStringLiteral("time [s] = 0,5   absorbance = 9"));
    SeriesMap& map = *Plot().Ui().MapView;
    // The map is read at column 1, which is not the peak column: at time 0.5 it holds 5, where the
    // trace of the peak column holds 9.
    EXPECT_EQ(map.ReadoutAt(map.PositionOf(map.ColumnX(1), 0.5)),
              QStringLiteral("time = 0,5 s   column 1 (ch 0001 AU)   absorbance = 5"));
    EXPECT_EQ(Plot().Ui().TraceView->AxisTitles(), QStringList({QStringLiteral("time [s]"), QStringLiteral("absorbance")}));
    EXPECT_EQ(Plot().Ui().ResidualView->AxisTitles().value(0), QStringLiteral("time [s]"));
    EXPECT_EQ(Plot().Ui().SpectrumView->AxisTitles().value(1), QStringLiteral("absorbance"));
    EXPECT_EQ(map.ValueTitle(), QStringLiteral("absorbance"));
}

// The table "OK" should make at `column` with `band` channels each side, as
// the core computes it from the export's series.
QStringList TableAt(const ExportSpec& spec, long long column, int band, char separator)
{
    // The lines are kept in a variable of their own, so that they last as long as the source built
    // on them.
    const LineList lines(MakeExport(spec));
    LineListSource source(lines);
    // A band of 0 means the column alone; a larger one takes the mean with that many neighbours on
    // each side. This path does not touch the window, so it can serve as the expected value.
    const ColumnTrace trace = TraceAt(ReadSeries(source, separator), column, band);
    // The table's lines less its header, as the one table writer makes them.
    QStringList rows = QString::fromStdString(TableText(trace.times, trace.values, separator, "\n")).split(u'\n');
    rows.removeFirst();
    rows.removeLast();  // after the last line's end
    return rows;
}

TEST_F(PlotViewTest, UseThisColumnMakesTheNextOkTableThereAndPeakColumnGoesBack)
{
    form_->show();
    form_->Plot1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
    const ExportSpec spec = RandomExportSpec(6, 7, 11);
    OpenAndOk(spec);
    Settle();
    // Kept for the end of the test, where going back to the peak column must give these same rows.
    const QStringList peakTable = TableRows();
    struct Case {
        long long column;
        int band;
        const char* status;
    };
    // The last two cases run over the edge of the 7 columns and are cut there: column 1 ± 2 would
    // be -1 to 3 and becomes 1–3, column 7 ± 1 would be 6 to 8 and becomes 6–7.
    for (const Case& c : std::vector<Case>{{3, 0, "6 records × 7 values · column 3 (ch 0003 AU)"},
                                           {1, 2, "6 records × 7 values · mean of columns 1–3"},
                                           {7, 1, "6 records × 7 values · mean of columns 6–7"}}) {
        SCOPED_TRACE(c.column);
        Plot().SetCrosshair(c.column, 2);
        // Column and band are both in place before the click, which turns the two into the choice
        // for the next "OK".
        Plot().Ui().Band1->setValue(c.band);
        const QString before = form_->Memo2->toPlainText();
        Plot().Ui().UseColumn1->click();
        // Only "OK" appends.
        EXPECT_EQ(form_->Memo2->toPlainText(), before);
        // The choice names the band as it was set, "OK takes column 1 ± 2", while the status line
        // after "OK" names the columns really averaged, 1–3. A band of 0 is left out of the text.
        EXPECT_EQ(Plot().Ui().Choice1->text(),
                  QStringLiteral("OK takes column %1").arg(c.column) +
                      (c.band > 0 ? QStringLiteral(" ± %1").arg(c.band) : QString()));
        form_->Memo2->clear();
        form_->BitBtn2->click();
        ASSERT_TRUE(errors_.empty());
        EXPECT_EQ(TableRows(), TableAt(spec, c.column, c.band, ','));
        // The expected texts contain '×' and '–', so they are decoded as UTF-8.
        EXPECT_EQ(form_->Label1->text(), QString::fromUtf8(c.status));
    }
    // Drops the chosen column, whatever the last case left behind.
    Plot().Ui().PeakColumn1->click();
    EXPECT_EQ(Plot().Ui().Choice1->text(), QStringLiteral("OK takes the peak column"));
    form_->Memo2->clear();
    form_->BitBtn2->click();
    EXPECT_EQ(TableRows(), peakTable);
}

TEST_F(PlotViewTest, UseThisColumnThenOkThenSaveWritesTheBatchCommandsBytes)
{
    form_->show();
    form_->Plot1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
    OpenAndOk(RandomExportSpec(9, 12, 5));
    Settle();
    struct Case {
        long long column;
        int band;
        QStringList options;
    };
    // One case without a band and one with it, each with the options that ask the batch command
    // for the same table.
    for (const Case& c : std::vector<Case>{{4, 0, {QStringLiteral("--column=4")}},
                                           {11, 2, {QStringLiteral("--column=11"), QStringLiteral("--band=2")}}}) {
        SCOPED_TRACE(c.column);
        Plot().SetCrosshair(c.column, 1);
        Plot().Ui().Band1->setValue(c.band);
        Plot().Ui().UseColumn1->click();
        form_->Memo2->clear();
        form_->BitBtn2->click();
        const QString saved = Path(QStringLiteral("window.dat"));
        form_->SaveDialog1->selectFile(saved);
        // Calls the dialog's handler directly, which saves to the selected file without the dialog
        // being shown.
        form_->SaveDialog1CanClose(nullptr);
        ASSERT_TRUE(errors_.empty());

        QProcess batch;
        // The batch command runs as its own process on the export file and has no window settings
        // to go by, so the ',' the window used is passed to it.
        batch.start(QStringLiteral(QUORVEL_CONVERT_PROGRAM),
                    c.options + QStringList{QStringLiteral("--decimal-separator=,"), Path(QStringLiteral("v457.asc"))});
        // Fatal after 30 seconds: the output of a process still running could be cut short and
        // would make the comparison meaningless.
        ASSERT_TRUE(batch.waitForFinished(30000));
        EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
        // Compares raw bytes, so a difference in line ends or in the header counts as well.
        EXPECT_EQ(ReadAll(saved), batch.readAllStandardOutput());
    }
}

TEST_F(PlotViewTest, TheChoiceIsForgottenOnOpenClearAllAndAnotherValueCount)
{
    form_->show();
    form_->Plot1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
    const ExportSpec first = RandomExportSpec(5, 6, 21);
    // Two more values per record than the first export, which makes a column chosen there
    // meaningless here.
    const ExportSpec wider = RandomExportSpec(5, 8, 22);
    // Each entry is one way to lose the choice. It runs after the choice is made and before the
    // next "OK", and the checks are the same for all three.
    for (const auto& [name, forget] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"Open", [&] { form_->open1->trigger(); }},
             {"Clear all", [&] {
                  form_->BitBtn1->click();
                  // Clearing also takes away the export's text, so it is opened again to give "OK"
                  // something to convert.
                  form_->open1->trigger();
              }},
             {"another value count", [&] {
                  // The text changes without an open, so it is the value count found by "OK", 8
                  // instead of 6, that has to end the choice. This is why the checks come after
                  // "OK".
                  form_->RichEdit1->setPlainText(QString::fromStdString(MakeExport(wider)));
              }}}) {
        SCOPED_TRACE(name);
        form_->BitBtn1->click();
        OpenAndOk(first);
        Settle();
        Plot().SetCrosshair(2, 1);
        Plot().Ui().UseColumn1->click();
        // Makes sure there is a choice to forget; without it the checks below would pass for
        // nothing.
        ASSERT_TRUE(form_->ColumnChoice1->Current().has_value());
        forget();
        form_->Memo2->clear();
        form_->BitBtn2->click();
        ASSERT_TRUE(errors_.empty());
        EXPECT_FALSE(form_->ColumnChoice1->Current().has_value());
        EXPECT_EQ(Plot().Ui().Choice1->text(), QStringLiteral("OK takes the peak column"));
        // Compared as std::string, because == on two const char* would compare addresses. In this
        // case the expected table comes from the wider export.
        const bool widened = std::string(name) == "another value count";
        const QStringList peak = QString::fromStdString([&] {
                                     std::string text;
                                     for (const std::string& line :
                                          ExtractPeakTrace(LineList(MakeExport(widened ? wider : first)), ','))
                                         text += line + "\n";
                                     return text;
                                 }())
                                     .split(u'\n', Qt::SkipEmptyParts)
                                     .mid(1);
        // Having no choice is not enough: the table must also be the one a peak search on the
        // current text gives.
        EXPECT_EQ(TableRows(), peak);
    }
}

// A generated export whose peak column is a spike: the status line and the
// plot say so and offer the largest band; "Use it" (a click on either)
// moves the crosshair there and the next "OK" takes that column. A clean
// export says nothing, and the peak column's table is as before.
TEST_F(PlotViewTest, ASpikeIsToldAndUseItTakesTheLargestBand)
{
    form_->show();
    form_->Plot1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
    KineticsOptions options;
    options.records = 40;
    options.values = 60;
    options.spike = true;
    // The generator also returns the truth about what it built, so the test can ask for the
    // spike's column instead of fixing a number.
    const KineticsExport spiked = MakeKineticsSpec(options);
    const LineList lines(MakeExport(spiked.spec));
    LineListSource source(lines);
    const Series series = ReadSeries(source, ',');
    const PeakSpikeFinding finding = FindPeakSpike(series);
    // The core has to find the spike first, or there would be nothing for the window to tell.
    ASSERT_TRUE(finding.spike);
    const long long band = finding.band.column;
    // The expected note comes from the core's own function, so the status line and the plot are
    // held to the same wording.
    const QString note = QString::fromStdString(PeakSpikeText(series, finding, ','));
    ASSERT_TRUE(note.startsWith(QStringLiteral("The peak column %1 is a spike in one channel; the largest band peaks at ")
                                    .arg(spiked.truth.spikeColumn)))
        << note.toStdString();

    OpenAndOk(spiked.spec);
    Settle();
    ASSERT_TRUE(errors_.empty());
    const QStringList peakTable = TableRows();
    // A spike is reported but does not change what "OK" does: the table is still that of the
    // spike's single column until the user takes the other one.
    EXPECT_EQ(peakTable, TableAt(spiked.spec, spiked.truth.spikeColumn, 0, ','));
    EXPECT_TRUE(form_->Label1->text().startsWith(note + QStringLiteral(" — Use it · Peak column %1 (")
                                                            .arg(spiked.truth.spikeColumn)))
        << form_->Label1->text().toStdString();
    EXPECT_TRUE(Plot().Ui().Spike1->isVisible());
    EXPECT_TRUE(Plot().Ui().Spike1->text().startsWith(note)) << Plot().Ui().Spike1->text().toStdString();
    EXPECT_TRUE(Plot().Ui().Spike1->text().contains(QStringLiteral(">Use it</a>")));
    // A fit of the spike's channel fits the spike's fading: it says so first.
    FitPanel& fit = *Plot().Ui().FitPanel1;
    fit.Model1->setCurrentIndex(1);  // exp1
    fit.Fit1->click();
    // The leading line break pins the note to the start of a line of its own in the fit's status.
    EXPECT_TRUE(fit.Status1->text().contains(QStringLiteral("\npeak column is a spike")))
        << fit.Status1->text().toStdString();

    // "Use it" in the status line.
    QTest::mouseClick(form_->Label1, Qt::LeftButton);
    // One click does two things, checked here and in the next line: it moves the crosshair and
    // makes the column the choice for "OK".
    EXPECT_EQ(Plot().CrosshairColumn(), band);
    EXPECT_EQ(Plot().Ui().Choice1->text(), QStringLiteral("OK takes column %1").arg(band));
    EXPECT_FALSE(Plot().Ui().Spike1->text().contains(QStringLiteral("Use it")));
    // The band's trace is no spike's.
    fit.Fit1->click();
    // The fit is run again first, because the status text belongs to the last fit and would still
    // be about the spike's column.
    EXPECT_FALSE(fit.Status1->text().contains(QStringLiteral("spike"))) << fit.Status1->text().toStdString();
    form_->Memo2->clear();
    form_->BitBtn2->click();
    EXPECT_EQ(TableRows(), TableAt(spiked.spec, band, 0, ','));
    // Taken, it is no longer offered.
    EXPECT_FALSE(form_->Label1->text().contains(QStringLiteral("Use it"))) << form_->Label1->text().toStdString();

    // Back to the peak column, and "Use it" in the plot window.
    Plot().Ui().PeakColumn1->click();
    EXPECT_TRUE(Plot().Ui().Spike1->text().contains(QStringLiteral(">Use it</a>")));
    // Moves the crosshair away, so that the check below cannot pass on the position left by the
    // first "Use it".
    Plot().SetCrosshair(1, 1);
    // Sends the label's signal itself, which saves finding the link's place inside the text for a
    // mouse click.
    emit Plot().Ui().Spike1->linkActivated(QStringLiteral("use"));
    EXPECT_EQ(Plot().CrosshairColumn(), band);
    EXPECT_EQ(Plot().Ui().Choice1->text(), QStringLiteral("OK takes column %1").arg(band));

    // A clean export: not a word, and the peak column's table.
    options.spike = false;
    // All other options are unchanged, so the spike is the one setting that differs between the
    // two exports.
    const KineticsExport clean = MakeKineticsSpec(options);
    form_->Memo2->clear();
    OpenAndOk(clean.spec);
    Settle();
    ASSERT_TRUE(errors_.empty());
    EXPECT_FALSE(form_->Label1->text().contains(QStringLiteral("spike"))) << form_->Label1->text().toStdString();
    // The column chosen above is dropped when this export is opened, so the status line is about
    // the peak column again.
    EXPECT_TRUE(form_->Label1->text().startsWith(QStringLiteral("Peak column ")));
    EXPECT_FALSE(Plot().Ui().Spike1->isVisible());
    const LineList cleanLines(MakeExport(clean.spec));
    LineListSource cleanSource(cleanLines);
    EXPECT_EQ(TableRows(), TableAt(clean.spec, PeakColumnOf(ReadSeries(cleanSource, ',')), 0, ','));
}

TEST_F(PlotViewTest, AFitWhoseRateChangesAcrossTheNeighbouringColumnsSaysSo)
{
    // The generator's 490 nm column at low noise: the decaying band's k is
    // biased by a rising band's edge, which the neighbours' rates show; with
    // one rate in both bands the same fit says nothing of it.
    form_->show();
    form_->Plot1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
    // The two rounds are each other's control: the note must appear with different rates and stay
    // away with equal ones.
    for (const bool oneRate : {false, true}) {
        KineticsOptions options;
        options.noise = 0.0005;
        // A fixed seed makes the noise, and so the fitted rates, the same in every run.
        options.seed = 2;
        if (oneRate)
            options.rates = {2, 2};
        const KineticsExport made = MakeKineticsSpec(options);
        form_->Memo2->clear();
        OpenAndOk(made.spec);
        Settle();
        ASSERT_TRUE(errors_.empty());
        // Column 61 of 200 over 400-700 nm: 490.5 nm.
        Plot().SetCrosshair(61, 1);
        FitPanel& fit = *Plot().Ui().FitPanel1;
        // Checks that the panel follows the crosshair before fitting: column 61 with a band of 0.
        // 61LL gives the pair the panel's column type.
        ASSERT_EQ(fit.Columns(), std::optional(std::pair(61LL, 0)));
        fit.Model1->setCurrentIndex(1);  // exp1
        fit.Fit1->click();
        // The result is optional, so it is tested for being there before its ok flag is read.
        ASSERT_TRUE(fit.Result() && fit.Result()->ok);
        EXPECT_EQ(fit.Status1->text().contains(QString::fromStdString(FitRateChangesAcrossColumnsNote())), !oneRate)
            << fit.Status1->text().toStdString();
    }
}

TEST_F(PlotViewTest, TitleAndSaveDialogsNameTheExport)
{
    // The space in the name checks that titles and suggested file names take it over unchanged.
    WriteExport(WorkedExample(), QStringLiteral("day 1.asc"));
    form_->OpenExport(Path(QStringLiteral("day 1.asc")));
    form_->BitBtn2->click();
    // The suggestion keeps the export's base name and swaps the suffix. value(0) gives an empty
    // string when nothing is selected, so a missing suggestion fails the comparison and does not
    // crash.
    EXPECT_EQ(QFileInfo(form_->SaveDialog1->selectedFiles().value(0)).fileName(), QStringLiteral("day 1.dat"));
    EXPECT_EQ(QFileInfo(Plot().Ui().SaveDialog1->selectedFiles().value(0)).fileName(), QStringLiteral("day 1.png"));
    EXPECT_EQ(Plot().windowTitle(), QStringLiteral("Plot — day 1.asc"));
}

TEST_F(PlotViewTest, OpeningThePlotAfterOkShowsTheCurve)
{
    // The plot stays closed until after "OK", the opposite order to the tests above, so the curve
    // must come from a trace taken in while hidden.
    form_->show();
    OpenAndOk(RandomExportSpec(30, 20, 9));
    form_->Plot1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
    Settle();
    // Looks at the pixels, as Points() could be right with nothing drawn. The bound of 200 asks
    // for a visible line without depending on its exact length.
    EXPECT_GT(CountNear(Plot().grab().toImage(), Plot().Ui().TraceView->CurveColor()), 200);
}

}  // namespace
}  // namespace quorvel
