// What a user meets in the first hour: the status line, the result the plot
// follows, undoing "Clear all", the question on closing, the new table in
// view, and a window that fits the screen.

#include <QCloseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/elided_label.h"
#include "window/screen_fit.h"
#include "window/status_text.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

// ---------------------------------------------------------------------------
// The status line.

PeakTrace Trace(long long records, int values, long long column, double value, const char* label,
                std::vector<double> times = {})
{
    PeakTrace trace;
    trace.times = std::move(times);
    trace.scan.records = records;
    trace.scan.recordCount = static_cast<std::int32_t>(records + 1);
    trace.scan.valueCount = values;
    trace.scan.peakColumn = column;
    trace.scan.peakRecord = column == 0 ? 0 : 1;
    trace.scan.peakValue = value;
    trace.peakLabel = label;
    return trace;
}

TEST(StatusText, SaysWhatWasRead)
{
    const struct {
        PeakTrace trace;
        char separator;
        const char* text;
    } traces[] = {
        {Trace(1000, 1000, 412, 2.99, "1184.5 nm"), ',',
         "Peak column 412 (1184.5 nm) = 2,99 · 1000 records × 1000 values"},
        {Trace(1000, 1000, 412, 2.99, ""), '.', "Peak column 412 = 2.99 · 1000 records × 1000 values"},
        {Trace(1, 1, 1, -1e-5, "x"), ',', "Peak column 1 (x) = -1E-5 · 1 record × 1 value"},
        {Trace(0, 5, 0, 0, ""), ',', "0 records × 5 values"},
        // Times kept as a matrix gave them, and said.
        {Trace(3, 2, 1, 1.5, "", {0.1, 0.2, 0.3}), '.', "Peak column 1 = 1.5 · 3 records × 2 values"},
        {Trace(3, 2, 1, 1.5, "", {0.1, 0.4, 0.3}), ',',
         "Peak column 1 = 1,5 · 3 records × 2 values · record 3's time 0,3 is before record 2's 0,4"},
        {Trace(3, 2, 1, 1.5, "", {0.1, 0.1, 0.3}), '.',
         "Peak column 1 = 1.5 · 3 records × 2 values · record 2 repeats record 1's time 0.1"},
    };
    for (const auto& c : traces)
        EXPECT_EQ(TraceStatus(c.trace, c.separator), QString::fromUtf8(c.text));

    EXPECT_EQ(LoadedStatus(QStringLiteral("v457.asc"), 1047095), QStringLiteral("v457.asc · 1047095 lines"));
    EXPECT_EQ(LoadedStatus(QStringLiteral("one.asc"), 1), QStringLiteral("one.asc · 1 line"));
}

// The load status counts lines as the core's missing-line message does: a
// final line break starts no line, and an empty export has none.
TEST_F(WindowTest, LoadStatusAndMissingLineCountAlike)
{
    const struct {
        QByteArray bytes;
        const char* loaded;
        const char* missing;
    } cases[] = {
        {"", "v457.asc · 0 lines", "Line 6 is missing: the file is empty"},
        {"a\nb\n", "v457.asc · 2 lines", "Line 6 is missing: the text ends with line 2"},
        {"a\r\nb\r\n", "v457.asc · 2 lines", "Line 6 is missing: the text ends with line 2"},
        {"a\nb", "v457.asc · 2 lines", "Line 6 is missing: the text ends with line 2"},
        {"a\n\n", "v457.asc · 2 lines", "Line 6 is missing: the text ends with line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        WriteAll(Path(QStringLiteral("v457.asc")), c.bytes);
        Open();
        EXPECT_EQ(form_->Label1->text(), QString::fromUtf8(c.loaded));
        Ok();
        EXPECT_EQ(form_->Label1->text(), QString::fromUtf8(c.missing));
    }
}

TEST_F(WindowTest, StatusLineFollowsTheCommandsAndNeverTheTable)
{
    WriteExport(WorkedExample());
    Open();
    EXPECT_EQ(form_->Label1->text(), QStringLiteral("v457.asc · 193 lines"));
    Ok();
    EXPECT_EQ(form_->Label1->text(), QStringLiteral("Peak column 2 (ch 0002 AU) = 9 · 2 records × 2 values"));
    const QString table = OutputText();
    EXPECT_EQ(table, QString::fromUtf8("\n" + kTable + "\n").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    ClearAll();
    EXPECT_EQ(form_->Label1->text(), QString());

    // Too long for the bar: cut, whole in the tooltip.
    const QString longText = QStringLiteral("x").repeated(500);
    form_->Label1->SetStatus(longText);
    form_->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->Label1->toolTip(), longText);
    EXPECT_LE(form_->Label1->geometry().right(), form_->BitBtn1->geometry().left());
    EXPECT_NE(form_->Label1->fontMetrics().elidedText(longText, Qt::ElideRight, form_->Label1->contentsRect().width()),
              longText);
}

// In a window of its first size the status after "OK" on a big series shows
// the peak column and its value; a wider window shows more of it.
TEST_F(WindowTest, StatusShowsThePeakColumnAndTakesTheBarsFreeWidth)
{
    form_->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(form_->width(), 510);
    form_->Label1->SetStatus(TraceStatus(Trace(1000, 1000, 168, 5996.25, "ch 0168 AU"), ','));
    EXPECT_TRUE(form_->Label1->ShownText().startsWith(QStringLiteral("Peak column 168 (ch 0168 AU) = 5996,25")))
        << form_->Label1->ShownText().toStdString();

    const int narrow = form_->Label1->width();
    form_->resize(900, 367);
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->Label1->width(), narrow + 900 - 510);
    EXPECT_EQ(form_->Label1->ShownText(), form_->Label1->text());
}

// ---------------------------------------------------------------------------
// The last result, for whatever follows it.

TEST_F(WindowTest, LastTraceAndItsSignal)
{
    QSignalSpy changed(form_.get(), &TForm1::TraceChanged);
    WriteExport(WorkedExample());
    Open();
    EXPECT_FALSE(form_->LastTrace().has_value());
    Ok();
    ASSERT_EQ(changed.count(), 1);
    ASSERT_TRUE(form_->LastTrace().has_value());
    const PeakTrace& trace = *form_->LastTrace();
    EXPECT_EQ(trace.times, (std::vector<double>{0.5, 1}));
    EXPECT_EQ(trace.values, (std::vector<double>{9, 7}));
    EXPECT_EQ(trace.scan.peakColumn, 2);
    EXPECT_EQ(trace.scan.peakRecord, 1);
    EXPECT_EQ(trace.peakRow.values, (std::vector<double>{5, 9}));  // the window asks for the peak's row

    // A refused "OK" keeps the last result.
    form_->RichEdit1->setPlainText(QStringLiteral("no export"));
    Ok();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(form_->LastTrace().has_value());

    ClearAll();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(form_->LastTrace().has_value());
}

// ---------------------------------------------------------------------------
// "Clear all" undone, pane by pane.

TEST_F(WindowTest, ClearAllIsOneStepToUndoInEachPane)
{
    WriteExport(WorkedExample());
    Open();
    Ok();
    QTest::keyClicks(form_->Memo2, QStringLiteral("note"));
    const QString input = form_->RichEdit1->Text();
    const QString output = OutputText();
    ClearAll();
    EXPECT_EQ(form_->RichEdit1->Text(), QString());
    EXPECT_EQ(OutputText(), QString());

    QTest::keyClick(form_->Memo2, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(OutputText(), output);
    EXPECT_EQ(form_->RichEdit1->Text(), QString());
    QTest::keyClick(form_->RichEdit1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), input));
    Ok();
    EXPECT_TRUE(errors_.empty());
}

// ---------------------------------------------------------------------------
// Closing with a table no save has written.

TEST_F(WindowTest, ClosingAsksOnlyForAnUnsavedTable)
{
    WriteExport(WorkedExample());
    const struct {
        const char* name;
        bool ok;              // a table appended
        bool saved;           // and saved
        bool cleared;         // "Clear all" after it
        QMessageBox::StandardButton answer;
        bool asked;
        bool closed;
    } cases[] = {
        {"fresh window", false, false, false, QMessageBox::Cancel, false, true},
        {"table saved", true, true, false, QMessageBox::Cancel, false, true},
        {"table cleared away", true, false, true, QMessageBox::Cancel, false, true},
        {"unsaved, cancel", true, false, false, QMessageBox::Cancel, true, false},
        {"unsaved, discard", true, false, false, QMessageBox::Discard, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form_ = std::make_unique<TForm1>();
        form_->ShowError = [this](const QString& text) { errors_.push_back(text); };
        form_->DecimalSeparator = [] { return ','; };
        bool asked = false;
        form_->AskToSaveTable = [&] {
            asked = true;
            return c.answer;
        };
        form_->show();
        if (c.ok) {
            Open();
            Ok();
        }
        if (c.saved) {
            EXPECT_EQ(SaveAs({Path(QStringLiteral("table.dat"))}), 1);
        }
        if (c.cleared)
            ClearAll();
        EXPECT_EQ(form_->close(), c.closed);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(form_->isVisible(), !c.closed);
    }
    EXPECT_TRUE(errors_.empty());
}

// "Save" in the question saves through the dialog; a cancelled dialog
// keeps the window open.
TEST_F(WindowTest, ClosingWithSaveWritesTheTableFirst)
{
    WriteExport(WorkedExample());
    form_->AskToSaveTable = [] { return QMessageBox::Save; };
    form_->show();
    Open();
    Ok();

    WhenModalShows([&] { form_->SaveDialog1->reject(); });
    EXPECT_FALSE(form_->close());
    EXPECT_TRUE(form_->isVisible());

    // Named before the dialog shows again: selectFile leaves a name field
    // that has the focus alone.
    const QString target = Path(QStringLiteral("closing.dat"));
    form_->SaveDialog1->selectFile(target);
    WhenModalShows([&] {
        static_cast<QDialog*>(form_->SaveDialog1)->accept();
        if (form_->SaveDialog1->isVisible())
            form_->SaveDialog1->reject();
    });
    EXPECT_TRUE(form_->close());
    EXPECT_EQ(ReadAll(target), "\r\n" + kTable + "\r\n");
}

// ---------------------------------------------------------------------------
// The new table in view.

TEST_F(WindowTest, NewTableHeaderInViewAndTheCaretAtTheEnd)
{
    WriteExport(RandomExportSpec(60, 3, 9));
    form_->show();
    Open();
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const int headerBlock = form_->Memo2->document()->blockCount() - 1;
        Ok();
        QCoreApplication::processEvents();
        const QTextBlock header = form_->Memo2->document()->findBlockByNumber(headerBlock);
        ASSERT_EQ(header.text(), QString::fromUtf8(kHeader));
        EXPECT_TRUE(form_->Memo2->textCursor().atEnd());
        const QRect rect = form_->Memo2->cursorRect(QTextCursor(header));
        EXPECT_TRUE(form_->Memo2->viewport()->rect().contains(rect)) << rect.y();
    }
}

// ---------------------------------------------------------------------------
// The window on the screen.

TEST(ScreenFit, KeepsAFrameThatFitsAndMovesOneThatDoesNot)
{
    const QRect frame(371, 238, 518, 394);
    const struct {
        const char* name;
        QRect available;
        QRect fitted;
    } cases[] = {
        {"fits", QRect(0, 0, 1280, 1024), frame},
        {"fits exactly", QRect(371, 238, 518, 394), frame},
        {"right edge", QRect(0, 0, 800, 600), QRect(282, 206, 518, 394)},
        {"panel at the top", QRect(0, 300, 1280, 724), QRect(371, 300, 518, 394)},
        // QT_SCALE_FACTOR=2 on 1280 x 800 less a panel: too low even at the top.
        {"scaled small screen", QRect(0, 0, 640, 376), QRect(122, 0, 518, 376)},
        {"second screen on the left", QRect(-1280, 0, 1280, 1024), QRect(-518, 238, 518, 394)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FittedFrame(frame, c.available), c.fitted) << c.name;
}

TEST(ScreenFit, ThePlotWindowOpensBesideTheMainWindowOrAboveItsButtons)
{
    // The main window's frame at its first place, its bar of buttons along
    // the bottom; the plot window wants 1408 x 887 with its frame and reads
    // well from 1000 x 640.
    const QRect main(371, 238, 518, 394);
    const QRect buttons(375, 587, 510, 41);
    const QSize wanted(1408, 887);
    const QSize least(1000, 640);
    const struct {
        const char* name;
        QRect main;
        QRect available;
        QRect placed;
    } cases[] = {
        // Too narrow beside it: over its panes, above the buttons.
        {"1366 x 768", main, QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 587)},
        {"1366 x 768 less a panel at the top", main, QRect(0, 32, 1366, 736), QRect(0, 32, 1366, 555)},
        // Room on the right: beside it, cut to the screen's height.
        {"1920 x 1080", main, QRect(0, 0, 1920, 1080), QRect(889, 193, 1031, 887)},
        {"2560 x 1440", main, QRect(0, 0, 2560, 1440), QRect(889, 238, 1408, 887)},
        // The main window moved to the right: the plot on its left.
        {"main window on the right", main.translated(1000, 0), QRect(0, 0, 1920, 1080),
         QRect(0, 193, 1371, 887)},
    };
    for (const auto& c : cases) {
        const QRect bar = buttons.translated(c.main.topLeft() - main.topLeft());
        const QRect placed = BesideFrame(wanted, least, c.main, bar, c.available);
        EXPECT_EQ(placed, c.placed) << c.name << ": " << placed.x() << "," << placed.y() << " " << placed.width()
                                    << "x" << placed.height();
        EXPECT_TRUE(c.available.contains(placed)) << c.name;
        EXPECT_FALSE(placed.intersects(bar)) << c.name;
    }
}

TEST_F(WindowTest, WindowFitsTheAvailableScreen)
{
    form_->move(371, 238);
    form_->resize(510, 367);
    form_->FitOnScreen(QRect(0, 0, 1280, 1024));
    EXPECT_EQ(form_->pos(), QPoint(371, 238));
    EXPECT_EQ(form_->size(), QSize(510, 367));

    form_->FitOnScreen(QRect(0, 0, 640, 376));
    const QRect frame(form_->pos(), form_->size().grownBy(QMargins(4, 23, 4, 4)));
    EXPECT_TRUE(QRect(0, 0, 640, 376).contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width()
                                                      << "x" << frame.height();
}

}  // namespace
}  // namespace quorvel
