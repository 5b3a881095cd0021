/*
 * Drives a TraceChart on screen with points, markers, curves, scales and sizes, and checks what it
 * reports back and what it paints. Most checks go through PositionOf, which turns a (time, value)
 * pair into a place on the chart; mouse events are aimed with it, and distances between such
 * places show how the axis is bent. Settle comes after a change and before positions or pixels are
 * read, so that they belong to the new state. One test stacks two charts in a window and checks
 * the PNG and PDF made from them.
 */
#include "window/plot/trace_chart.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <memory>
#include <vector>

#include "window/plot/chart_export.h"
#include "window/plot/tests/plot_test_support.h"

namespace quorvel {
namespace {

// A chart on screen (the offscreen platform's), at a known size.
class ChartTest : public testing::Test {
protected:
    // The fixture is built anew for each test, so no points, zoom or scale carry over. The comma
    // set here is why readouts are expected as "0,5". If the chart is not exposed in time, the
    // fatal assertion keeps the test body from running on a chart without a layout.
    void SetUp() override
    {
        chart_ = std::make_unique<TraceChart>();
        chart_->SetAxisTitles(QStringLiteral("time"), QStringLiteral("lambda"));
        chart_->SetDecimalSeparator(',');
        chart_->resize(600, 400);
        chart_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chart_.get()));
        Settle();
    }

    // The plotting surface, which takes the mouse and the keys.
    QWidget* Surface() const { return chart_->focusProxy(); }
    // PositionOf answers in the chart's own coordinates, while QTest sends events in those of the
    // widget it is given, so the point is mapped to the surface. Rounding to whole pixels can move
    // it by up to half a pixel each way.
    QPoint At(QPointF point) const { return Surface()->mapFrom(chart_.get(), chart_->PositionOf(point).toPoint()); }

    std::unique_ptr<TraceChart> chart_;
};

const std::vector<double> kTimes = {0.5, 1, 1.5, 2};
const std::vector<double> kValues = {9, 7, 8, -3};

// Pairs the two lists by index; ys must be at least as long as xs, as only the length of xs is
// looked at.
std::vector<QPointF> Zipped(const std::vector<double>& xs, const std::vector<double>& ys)
{
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < xs.size(); ++i)
        points.emplace_back(xs[i], ys[i]);
    return points;
}

TEST_F(ChartTest, KeepsEveryPointInTheOrderGiven)
{
    // x growing, and x going back (a clock set back): drawn as given.
    for (const std::vector<double>& xs : {kTimes, std::vector<double>{0.5, 1, 0.75, 2}}) {
        chart_->SetPoints(xs, kValues);
        Settle();
        EXPECT_EQ(chart_->Points(), Zipped(xs, kValues));
        EXPECT_EQ(chart_->Hint(), QString());
        // Points() alone would pass with nothing painted, so the grabbed picture must also hold
        // over 100 pixels close to the curve's colour.
        EXPECT_GT(CountNear(chart_->grab().toImage(), chart_->CurveColor()), 100);
    }
}

TEST_F(ChartTest, ClearLeavesTheHintAndNoCurve)
{
    chart_->SetPoints(kTimes, kValues);
    // The marker is set so that Clear has one to remove; without it the check for nullopt would
    // pass on a chart that never had any.
    chart_->SetMarker(1, 7);
    chart_->Clear(QStringLiteral("Press OK to plot a trace"));
    Settle();
    EXPECT_TRUE(chart_->Points().empty());
    EXPECT_EQ(chart_->Marker(), std::nullopt);
    EXPECT_EQ(chart_->Hint(), QStringLiteral("Press OK to plot a trace"));
    EXPECT_EQ(CountNear(chart_->grab().toImage(), chart_->CurveColor()), 0);
    // The middle of the 600 by 400 chart, where a leftover point could still be the nearest one.
    EXPECT_EQ(chart_->ReadoutAt(QPointF(300, 200)), QString());
}

TEST_F(ChartTest, MouseOverAPointReadsItInTheRegionalFormat)
{
    chart_->SetPoints(kTimes, kValues);
    Settle();
    // A few pixels off the point: the nearest point is read.
    QTest::mouseMove(Surface(), At({1, 7}) + QPoint(4, -3));
    EXPECT_EQ(chart_->Readout(), QStringLiteral("time = 1   lambda = 7"));
    QTest::mouseMove(Surface(), At({0.5, 9}));
    EXPECT_EQ(chart_->Readout(), QStringLiteral("time = 0,5   lambda = 9"));
}

TEST_F(ChartTest, ReadoutTakesThePointFromEveryPointNotADrawnSample)
{
    // 20 000 points on some 550 pixels: dozens to a pixel column, of which
    // the drawing keeps a few. The readout must still name the one point
    // under the mouse, with its own numbers.
    std::vector<double> xs;
    std::vector<double> ys;
    for (int i = 0; i < 20000; ++i) {
        // The sine makes neighbouring values jump up and down, and the slow rise of 1e-3 a point
        // sets apart values that the sine alone would bring close together.
        xs.push_back(i * 0.5);
        ys.push_back(std::sin(i * 0.37) * 100 + i * 1e-3);
    }
    chart_->SetPoints(xs, ys);
    Settle();
    ASSERT_EQ(chart_->Points().size(), xs.size());
    const QPointF point(xs[12345], ys[12345]);
    // Point 12345 lies at 12345 * 0.5 = 6172.5. Its value goes through RealText with the same
    // comma, so the whole text must match and not just a rounded number.
    EXPECT_EQ(chart_->ReadoutAt(chart_->PositionOf(point)),
              QStringLiteral("time = 6172,5   lambda = %1").arg(RealText(ys[12345], ',')));
}

TEST_F(ChartTest, DragZoomsAndDoubleClickOrHomeShowsTheWholeSeriesAgain)
{
    chart_->SetPoints(kTimes, kValues);
    Settle();
    // Where the point (1, 7) lies in the whole view; both the zoom and each way back are measured
    // against it.
    const QPointF whole = chart_->PositionOf({1, 7});
    for (const char* reset : {"Home", "double-click"}) {
        // A rectangle around the first two points.
        const QPoint from = At({0.5, 9}) + QPoint(-20, -20);
        // Time grows to the right and values grow upwards, so (0.5, 9) is the upper left corner
        // and (1, 7) the lower right; 20 pixels on each side keep both points inside the
        // rectangle.
        const QPoint to = At({1, 7}) + QPoint(20, 20);
        // Long enough after the last click not to make a double-click of it.
        QTest::mousePress(Surface(), Qt::LeftButton, {}, from, QApplication::doubleClickInterval() + 50);
        // The drag goes by way of its midpoint, so the chart gets a move with the button down
        // before the one that ends at the far corner.
        QTest::mouseMove(Surface(), (from + to) / 2);
        QTest::mouseMove(Surface(), to);
        QTest::mouseRelease(Surface(), Qt::LeftButton, {}, to);
        Settle();
        const QPointF zoomed = chart_->PositionOf({1, 7});
        // Adds the shift in x to the shift in y, so a zoom that moves the point along either axis
        // is noticed; 50 pixels is far beyond any rounding.
        EXPECT_GT(std::abs(zoomed.x() - whole.x()) + std::abs(zoomed.y() - whole.y()), 50) << reset;

        if (std::string_view(reset) == "Home") {
            Surface()->setFocus();
            QTest::keyClick(Surface(), Qt::Key_Home);
        } else {
            QTest::mouseDClick(Surface(), Qt::LeftButton, {}, Surface()->rect().center());
        }
        Settle();
        EXPECT_EQ(chart_->PositionOf({1, 7}), whole) << reset;
    }
}

TEST_F(ChartTest, MarkerStaysInTheWholeView)
{
    // The marker is set before the points on purpose: SetPoints must keep it, and the whole view
    // must stretch to time 3 and value 20 although the series ends at time 2 and peaks at 9.
    chart_->SetMarker(3, 20);  // beyond the series, as a marker may lie
    chart_->SetPoints(kTimes, kValues);
    Settle();
    EXPECT_EQ(chart_->Marker(), QPointF(3, 20));
    const QPointF marker = chart_->PositionOf({3, 20});
    EXPECT_TRUE(chart_->rect().contains(marker.toPoint()));
}

TEST_F(ChartTest, AShortValueAxisKeepsItsLabelsApart)
{
    // Residuals as a fit leaves them, on a chart as short as the residuals'
    // on a 1366 x 768 screen, and on taller ones.
    const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> residuals = {-31, 12, 42, -8, 3, -35, 20, 5};
    chart_->SetTitle(QStringLiteral("Residuals"));
    chart_->SetPoints(times, residuals);
    const int line = chart_->fontMetrics().height();
    for (const int height : {120, 140, 170, 400}) {
        SCOPED_TRACE(height);
        chart_->resize(600, height);
        Settle();
        const std::vector<double> ticks = chart_->YTicks();
        ASSERT_GE(ticks.size(), 1u);  // a number to read on the axis
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            // Pixels count downwards, so the smaller value has the larger y and the difference is
            // positive as long as the ticks come in rising order. The time 1 is arbitrary, as only
            // the height matters.
            const double apart = chart_->PositionOf({1, ticks[i - 1]}).y() - chart_->PositionOf({1, ticks[i]}).y();
            // Labels a line high, centred on their ticks, do not overlap.
            EXPECT_GE(apart, line) << "labels " << ticks[i - 1] << " and " << ticks[i];
        }
        // A tall chart keeps its five-odd ticks.
        if (height == 400) {
            // Without this, an axis could pass the spacing check simply by dropping nearly all its
            // ticks at any height.
            EXPECT_GE(ticks.size(), 4u);
        }
    }
}

TEST(ChartImages, ComposedPngAndPdfCarryTheTitle)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // With no margins and no spacing the lower chart starts exactly at top->height(), which is the
    // offset given for its part below and the line where the picture is cut in two.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new TraceChart;
    auto* bottom = new TraceChart;
    // Adding the charts to the layout makes them children of the window, which deletes them at the
    // end of the test; they need no delete of their own.
    layout->addWidget(top);
    layout->addWidget(bottom);
    top->SetPoints(kTimes, kValues);
    bottom->Clear(QStringLiteral("Press OK to plot a trace"));
    window.resize(500, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle();

    const std::vector<WindowImagePart> parts{{top->Plot(), QPoint(0, 0)},
                                                   {bottom->Plot(), QPoint(0, top->height())}};
    const QSize size(500, top->height() + bottom->height());
    const QByteArray png = WindowImageBytes(parts, size, WindowImageFormat::Png, "day1 ä.asc");
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG"));
    // The title has a non-ASCII letter, so it comes back intact only if the bytes passed in are
    // taken as UTF-8 and the PNG's text entry keeps the letter.
    EXPECT_EQ(image.text(QStringLiteral("Title")), QStringLiteral("day1 ä.asc"));
    EXPECT_EQ(image.size(), QSize(500, top->height() + bottom->height()));
    // The curve is in the top chart's part only.
    EXPECT_GT(CountNear(image.copy(0, 0, 500, top->height()), top->CurveColor()), 100);
    EXPECT_EQ(CountNear(image.copy(0, top->height(), 500, bottom->height()), top->CurveColor()), 0);

    const QByteArray pdf = WindowImageBytes(parts, size, WindowImageFormat::Pdf, "day1 ä.asc");
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    // The document's title as PDF text: UTF-16 behind its byte order mark.
    const QString title = QStringLiteral("day1 ä.asc");
    QByteArray utf16("\xFE\xFF");
    // Each 16-bit unit is written high byte first, to agree with the mark FE FF: "d" becomes 00 64
    // and "ä" becomes 00 E4.
    for (const QChar c : title)
        utf16 += QByteArray({static_cast<char>(c.unicode() >> 8), static_cast<char>(c.unicode() & 0xFF)});
    // A PDF string may hold its bytes as they are or as hexadecimal digits, so either form of the
    // title is accepted.
    EXPECT_TRUE(pdf.contains("/Title") && (pdf.contains(utf16) || pdf.contains(utf16.toHex().toUpper())))
        << pdf.left(2000).toStdString();
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_GT(pdf.size(), 1000);
}

TEST_F(ChartTest, LogAndLinLogTimeBendTheAxisAndKeepTheTimes)
{
    using Scale = TraceChart::TimeScale;
    // A logarithmic axis has no place for -1 and 0, yet Points() must still return them under each
    // scale.
    const std::vector<double> times = {-1, 0, 0.5, 1, 10, 100};
    const std::vector<double> values = {0, 9, 7, 5, 2, 1};
    chart_->SetPoints(times, values);
    chart_->SetMarker(10, 2);
    const auto x = [&](double t) { return chart_->PositionOf({t, 1}).x(); };
    struct Case {
        Scale scale;
        const char* name;
    };
    // Linear comes last, so the run also shows that the bent scales leave nothing behind once they
    // are switched off.
    for (const Case& c : {Case{Scale::LinLog, "lin-log"}, Case{Scale::Log, "log"}, Case{Scale::Linear, "linear"}}) {
        SCOPED_TRACE(c.name);
        chart_->SetTimeScale(c.scale, 1);
        Settle();
        EXPECT_EQ(chart_->GetTimeScale(), c.scale);
        // The chart keeps speaking in times, whatever the axis.
        EXPECT_EQ(chart_->Points(), Zipped(times, values));
        EXPECT_EQ(chart_->Marker(), QPointF(10, 2));
        EXPECT_EQ(chart_->ReadoutAt(chart_->PositionOf({10, 2})), QStringLiteral("time = 10   lambda = 2"));
        // The width in pixels from 10 to 100, which each scale below relates to another stretch of
        // the same axis.
        const double decade = x(100) - x(10);
        if (c.scale == Scale::LinLog) {
            // Linear up to 1, each decade after it ln 10 times as wide as 1.
            EXPECT_NEAR(x(0) - x(-1), x(1) - x(0), 1);
            EXPECT_NEAR(decade, x(10) - x(1), 1);
            // Past the limit of 1 the axis runs as 1 + ln t, which joins the linear part at the
            // same slope. From 10 to 100 it grows by ln 100 - ln 10 = 2.303, against 1 for the
            // stretch from 0 to 1.
            EXPECT_NEAR(decade, std::log(10.0) * (x(1) - x(0)), 1.5);
            EXPECT_EQ(chart_->ReadoutAt(chart_->PositionOf({-1, 0})), QStringLiteral("time = -1   lambda = 0"));
            const QStringList ticks = chart_->XTickLabels();
            EXPECT_TRUE(ticks.contains(QStringLiteral("0")) && ticks.contains(QStringLiteral("10")) &&
                        ticks.contains(QStringLiteral("100")))
                << ticks.join(QStringLiteral(" ")).toStdString();
        } else if (c.scale == Scale::Log) {
            EXPECT_NEAR(decade, x(10) - x(1), 1);
            EXPECT_EQ(chart_->ReadoutAt(chart_->PositionOf({0.5, 7})), QStringLiteral("time = 0,5   lambda = 7"));
        } else {
            // On a linear axis 10 to 100 spans 90 units and 0 to 10 spans 10, hence the factor 9.
            EXPECT_NEAR(decade, 9 * (x(10) - x(0)), 1);
        }
    }
}

TEST_F(ChartTest, ADragOnALinLogAxisGivesTimes)
{
    chart_->SetPoints({0, 1, 10, 100, 1000}, {9, 5, 3, 2, 1});
    chart_->SetTimeScale(TraceChart::TimeScale::LinLog, 1);
    Settle();
    std::vector<std::pair<double, double>> dragged;
    // Collects the ranges in a list and not in a single pair, so that a signal sent twice for one
    // drag, or not at all, is caught by the size check.
    QObject::connect(chart_.get(), &TraceChart::RangeDragged, [&](double from, double to) { dragged.emplace_back(from, to); });
    // Shift is held from press to release; the plain drag in the test above zooms instead of
    // giving a range.
    QTest::mousePress(Surface(), Qt::LeftButton, Qt::ShiftModifier, At({10, 5}));
    QTest::mouseMove(Surface(), At({100, 5}));
    QTest::mouseRelease(Surface(), Qt::LeftButton, Qt::ShiftModifier, At({100, 5}));
    ASSERT_EQ(dragged.size(), 1u);
    // On the logarithmic part one pixel stands for a fixed ratio of times, not a fixed span, so
    // the tolerance grows with the time: 0.5 at 10 and 5 at 100 are both 5 %.
    EXPECT_NEAR(dragged[0].first, 10, 0.5);
    EXPECT_NEAR(dragged[0].second, 100, 5);
}

TEST_F(ChartTest, TheLegendTakesTheCornerTheCurvesLeaveEmpty)
{
    // A decay fills the top left; a rise the top right and the bottom left.
    std::vector<double> times;
    std::vector<double> decay;
    std::vector<double> rise;
    for (int i = 0; i <= 50; ++i) {
        times.push_back(i);
        // Falls from 1 at time 0 to exp(-10), about 0.00005, at time 50, so the upper right stays
        // empty; the mirrored rise leaves the lower right empty.
        decay.push_back(std::exp(-i / 5.0));
        rise.push_back(1 - std::exp(-i / 5.0));
    }
    struct Case {
        const char* name;
        const std::vector<double>& values;
        Qt::Alignment corner;
    };
    for (const Case& c : {Case{"decay", decay, Qt::AlignRight | Qt::AlignTop},
                          Case{"rise", rise, Qt::AlignRight | Qt::AlignBottom}}) {
        SCOPED_TRACE(c.name);
        chart_->SetPoints(times, c.values);
        // The pinned curve and the fit lie on the same points as the trace, so they bring three
        // names into the legend without covering another corner.
        chart_->SetCurves({{times, c.values, QStringLiteral("pinned"), Qt::darkGreen}}, QStringLiteral("shown"));
        chart_->SetFitCurve(times, c.values, QStringLiteral("exp1 fit: k = 0,200 ± 0,010 1/s"));
        for (int i = 0; i < 3; ++i) {
            chart_->ResetView();
            Settle();
        }
        EXPECT_EQ(chart_->LegendCorner(), c.corner);
        EXPECT_EQ(chart_->LegendNames(), QStringList({QStringLiteral("shown"), QStringLiteral("pinned"),
                                                      QStringLiteral("exp1 fit: k = 0,200 ± 0,010 1/s")}));
    }
    // A corner set by hand stays.
    chart_->SetLegendPlace(Qt::AlignLeft | Qt::AlignTop, false);
    chart_->ResetView();
    Settle();
    EXPECT_EQ(chart_->LegendCorner(), Qt::AlignLeft | Qt::AlignTop);
}

// Neighbouring tick labels stand apart on every axis type and width: each
// label's text measured with the axis' font, at least a small gap between
// two (a lin-log axis ran "-0.50.511.522.53" together).
TEST_F(ChartTest, TickLabelsNeverRunIntoTheirNeighbours)
{
    struct Case {
        const char* name;
        TraceChart::TimeScale scale;
        double linearUntil;
        double from;
        double to;
    };
    // The third number is the end of the linear part and matters for the lin-log rows only; the
    // last two are the first and last time of the points.
    const Case cases[] = {
        {"linear 0 to 1", TraceChart::TimeScale::Linear, 0, 0, 1},
        {"linear long numbers", TraceChart::TimeScale::Linear, 0, 1000.00125, 1000.0125},
        {"linear −3e5 to 2e6", TraceChart::TimeScale::Linear, 0, -3e5, 2e6},
        {"log 1e-3 to 1e4", TraceChart::TimeScale::Log, 0, 1e-3, 1e4},
        {"log 0.5 to 3", TraceChart::TimeScale::Log, 0, 0.5, 3},
        {"lin-log −0.5 to 1000, linear to 3", TraceChart::TimeScale::LinLog, 3, -0.5, 1000},
        {"lin-log −1 to 1e5, linear to 1", TraceChart::TimeScale::LinLog, 1, -1, 1e5},
        {"lin-log −2 to 5000, linear to 20", TraceChart::TimeScale::LinLog, 20, -2, 5000},
    };
    constexpr double kGap = 2;
    // The narrow width leaves the least room for labels, the wide one lets more ticks in; both
    // must keep the gap.
    for (const int width : {300, 600}) {
        chart_->resize(width, 260);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + " px");
            std::vector<double> xs;
            std::vector<double> ys;
            for (int i = 0; i <= 200; ++i) {
                const double share = i / 200.0;
                // On a log axis the times are spaced by equal ratios, so the points spread evenly
                // over it: halfway from 1e-3 to 1e4 lies about 3.16. The lin-log rows start below
                // zero, where a ratio would make no sense, and take equal steps.
                xs.push_back(c.scale == TraceChart::TimeScale::Log ? c.from * std::pow(c.to / c.from, share)
                                                                   : c.from + (c.to - c.from) * share);
                // Since 7 is more than a full turn, the sine reaches both 1 and -1 and the values
                // run from about -0.00125 to 0.00075, which puts small numbers of both signs on
                // the value axis.
                ys.push_back(1e-3 * std::sin(7 * share) - 2.5e-4);
            }
            chart_->SetTimeScale(c.scale, c.linearUntil);
            chart_->SetPoints(xs, ys);
            Settle();
            const QFontMetricsF metrics(chart_->TickFont());
            for (const Qt::Orientation axis : {Qt::Horizontal, Qt::Vertical}) {
                const auto labels = chart_->TickLabels(axis);
                // With fewer than two labels the loop below would compare nothing and pass.
                ASSERT_GE(labels.size(), 2u) << "too few ticks on the " << (axis == Qt::Horizontal ? "x" : "y") << " axis";
                for (std::size_t i = 1; i < labels.size(); ++i) {
                    // Labels are centred on their ticks, so side by side they need half of each
                    // width: 30 and 40 pixels wide need 35 between the ticks, plus the gap of 2.
                    // One above the other they need one line's height.
                    const double extent = axis == Qt::Horizontal
                                              ? (metrics.horizontalAdvance(labels[i - 1].second) +
                                                 metrics.horizontalAdvance(labels[i].second)) / 2
                                              : metrics.height();
                    EXPECT_GE(std::abs(labels[i].first - labels[i - 1].first), extent + kGap)
                        << labels[i - 1].second.toStdString() << " and " << labels[i].second.toStdString();
                }
            }
        }
    }
}

// A title wider than the chart is cut with "…" to fit it; the whole title
// is its tooltip, and a short one is drawn whole with no tooltip.
TEST_F(ChartTest, ALongTitleIsElidedToTheChartsWidthWithTheWholeOfItAsTooltip)
{
    chart_->SetPoints(kTimes, kValues);
    const QString longTitle = QStringLiteral("Peak record 54 (time 0,529999971) of the series read from a rather long "
                                             "file name, column 317 at 641,25 nm");
    for (const int width : {300, 600}) {
        SCOPED_TRACE(width);
        chart_->resize(width, 300);
        chart_->SetTitle(longTitle);
        Settle();
        const QString shown = chart_->ShownTitle();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without its last character, the "…", the shown text must be an unchanged beginning of
        // the whole title.
        EXPECT_TRUE(longTitle.startsWith(shown.chopped(1)));
        // The width is measured in the bold form of the chart's font, as bold text usually runs
        // wider than plain and a plain measure could let too long a title pass.
        QFont bold = chart_->font();
        bold.setBold(true);
        EXPECT_LE(QFontMetrics(bold).horizontalAdvance(shown), width);
        EXPECT_EQ(chart_->TitleToolTip(), longTitle);
        EXPECT_EQ(chart_->Title(), longTitle);
    }
    // Set after the long one on the same chart, so the tooltip must also be taken away again, not
    // merely be absent from the start.
    chart_->SetTitle(QStringLiteral("Trace"));
    Settle();
    EXPECT_EQ(chart_->ShownTitle(), QStringLiteral("Trace"));
    EXPECT_EQ(chart_->TitleToolTip(), QString());
}

}  // namespace
}  // namespace quorvel
