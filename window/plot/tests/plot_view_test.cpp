// The main window and its plot: "View" -> "Plot", and the plot following
// "OK" and "Clear all".

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/export_generator.h"
#include "window/main_window.h"
#include "window/tests/window_fixture.h"
#include "window/plot/plot_window.h"
#include "window/plot/tests/plot_test_support.h"
#include "window/plot/trace_chart.h"

namespace quorvel {
namespace {

class PlotViewTest : public WindowTest {
protected:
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
        QStringList lines = form_->Memo2->document()->toRawText().split(QChar::ParagraphSeparator, Qt::SkipEmptyParts);
        lines.removeFirst();
        return lines;
    }

};

TEST_F(PlotViewTest, ViewMenuRightOfFileShowsAndHidesThePlot)
{
    const QList<QAction*> menus = form_->MainMenu1->actions();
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
    form_->Plot1->trigger();
    EXPECT_TRUE(Plot().isVisible());
    EXPECT_TRUE(Plot().isWindow());
    EXPECT_FALSE(Plot().isModal());
    EXPECT_EQ(Plot().windowTitle(), QStringLiteral("Plot"));
    form_->Plot1->trigger();
    EXPECT_FALSE(Plot().isVisible());

    // Closing the plot window unchecks the item.
    form_->Plot1->trigger();
    EXPECT_TRUE(Plot().close());
    EXPECT_FALSE(Plot().isVisible());
    EXPECT_FALSE(form_->Plot1->isChecked());
    form_->Plot1->trigger();
    EXPECT_TRUE(Plot().isVisible());
}

TEST_F(PlotViewTest, FollowsOkIgnoresAFailedOkAndEmptiesOnClearAll)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "plot shown" : "plot hidden");
        form_->Plot1->setChecked(shown);
        for (const std::uint32_t seed : {3u, 4u}) {
            const ExportSpec series = RandomExportSpec(7, 5, seed);
            form_->BitBtn1->click();
            OpenAndOk(series);
            ASSERT_TRUE(errors_.empty());
            Settle();

            // The trace is the table, row by row.
            const std::vector<QPointF> trace = Plot().TraceView->Points();
            const QStringList rows = TableRows();
            ASSERT_EQ(trace.size(), static_cast<std::size_t>(rows.size()));
            for (std::size_t j = 0; j < trace.size(); ++j)
                EXPECT_EQ(RealText(trace[j].x(), ',') + QStringLiteral("    ") + RealText(trace[j].y(), ','),
                          rows[static_cast<qsizetype>(j)]);

            // The spectrum is the export's row holding the table's largest
            // value, at the column of the trace.
            const auto peak = std::max_element(trace.begin(), trace.end(),
                                               [](QPointF a, QPointF b) { return a.y() < b.y(); });
            const auto& row = series.values[static_cast<std::size_t>(peak - trace.begin())];
            const std::vector<QPointF> spectrum = Plot().SpectrumView->Points();
            ASSERT_EQ(spectrum.size(), row.size());
            for (std::size_t c = 0; c < row.size(); ++c) {
                EXPECT_EQ(spectrum[c].x(), static_cast<double>(c + 1));
                EXPECT_EQ(RealText(spectrum[c].y(), '.'), RealText(std::strtod(row[c].c_str(), nullptr), '.'));
            }
            const auto marker = Plot().SpectrumView->Marker();
            ASSERT_TRUE(marker.has_value());
            EXPECT_EQ(marker->y(), peak->y());
            EXPECT_EQ(Plot().TraceView->Title(),
                      QStringLiteral("Peak column %1 (ch %2 AU)")
                          .arg(marker->x())
                          .arg(static_cast<int>(marker->x()), 4, 10, QLatin1Char('0')));
        }

        // A failed "OK" leaves the plot as it was.
        const std::vector<QPointF> before = Plot().TraceView->Points();
        form_->RichEdit1->setPlainText(QStringLiteral("not an export"));
        form_->BitBtn2->click();
        EXPECT_EQ(errors_.size(), 1u);
        errors_.clear();
        EXPECT_EQ(Plot().TraceView->Points(), before);

        form_->BitBtn1->click();
        Settle();
        EXPECT_TRUE(Plot().TraceView->Points().empty());
        EXPECT_TRUE(Plot().SpectrumView->Points().empty());
        EXPECT_EQ(Plot().TraceView->Hint(), QStringLiteral("Press OK to plot a trace"));
        EXPECT_FALSE(form_->LastTrace().has_value());
    }
}

TEST_F(PlotViewTest, OpeningThePlotAfterOkShowsTheCurve)
{
    form_->show();
    OpenAndOk(RandomExportSpec(30, 20, 9));
    form_->Plot1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
    Settle();
    EXPECT_GT(CountNear(Plot().grab().toImage(), Plot().TraceView->CurveColor()), 200);
}

}  // namespace
}  // namespace quorvel
