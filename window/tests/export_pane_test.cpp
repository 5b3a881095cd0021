// The input pane against the built batch command: for an export, "OK" gives
// the batch command's table or error, whether it converts the loaded lines (the
// pane unchanged), the pane's text (after an edit), or a pasted text.

#include <QClipboard>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loader/export_loader.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

const std::string kLineSeparator = "\xE2\x80\xA8";       // U+2028
const std::string kParagraphSeparator = "\xE2\x80\xA9";  // U+2029

// The worked example with `change` made to its LF text.
std::string Example(const std::function<void(ExportSpec&)>& change = {})
{
    ExportSpec series = WorkedExample("\n");
    if (change)
        change(series);
    return MakeExport(series);
}

enum Roads { kLoaded = 1, kEdited = 2, kPasted = 4, kAllRoads = 7 };

struct SameAsBatchCase {
    const char* name;
    std::function<std::string()> bytes;
    int roads;
};

void PrintTo(const SameAsBatchCase& c, std::ostream* out) { *out << c.name; }

class SameAsBatch : public WindowTest, public testing::WithParamInterface<SameAsBatchCase> {
protected:
    QString WindowResult()
    {
        errors_.clear();
        form_->Memo2->clear();
        Ok();
        if (!errors_.empty())
            return QStringLiteral("error: ") + errors_.front();
        return form_->Memo2->toPlainText();
    }
};

TEST_P(SameAsBatch, OkGivesTheBatchCommandsTableOrError)
{
    const SameAsBatchCase& c = GetParam();
    const QString path = Path(QStringLiteral("v457.asc"));
    WriteAll(path, QByteArray::fromStdString(c.bytes()));
    const QString batch = BatchResult(path);

    Open();
    ASSERT_TRUE(errors_.empty());
    ASSERT_TRUE(form_->RichEdit1->ShowsExportUnchanged());
    if (c.roads & kLoaded) {
        EXPECT_EQ(WindowResult().toStdString(), batch.toStdString()) << "loaded";
    }

    if (c.roads & kEdited) {
        QTextCursor edit(form_->RichEdit1->document());
        edit.insertText(QStringLiteral("x"));
        edit.deletePreviousChar();
        ASSERT_FALSE(form_->RichEdit1->ShowsExportUnchanged());
        EXPECT_EQ(WindowResult().toStdString(), batch.toStdString()) << "edited";
    }

    if (c.roads & kPasted) {
        const QString text = form_->RichEdit1->Text();
        form_->RichEdit1->clear();
        QApplication::clipboard()->setText(text);
        form_->RichEdit1->paste();
        ASSERT_TRUE(SameText(form_->RichEdit1->Text(), text));
        EXPECT_EQ(WindowResult().toStdString(), batch.toStdString()) << "pasted";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, SameAsBatch,
    testing::Values(
        // U+2028 is a character of the export, wherever it stands: as a
        // time's padding character it goes with the padding...
        SameAsBatchCase{"LineSeparatorAsPadding", [] { return WithLine(Example(), 111, "0.5" + kLineSeparator + ";"); },
                        kAllRoads},
        // ...in a value it is part of what is refused...
        SameAsBatchCase{"LineSeparatorInValue",
                        [] { return Example([](ExportSpec& s) { s.values[1][1] = "7" + kLineSeparator; }); },
                        kAllRoads},
        // ...and elsewhere it splits nothing.
        SameAsBatchCase{"LineSeparatorInFiller", [] { return WithLine(Example(), 3, "a" + kLineSeparator + "b"); },
                        kAllRoads},
        SameAsBatchCase{"LineSeparatorInABigExport",
                        [] {
                            ExportSpec series = RandomExportSpec(101, 100, 3);
                            series.lineEnd = "\n";
                            return WithLine(MakeExport(series), 3, kLineSeparator + "0.5 ;");
                        },
                        kAllRoads},
        // A paragraph separator is a block break to Qt's text document, a
        // break the pane shows and reads back: only the loaded export keeps
        // it a character.
        SameAsBatchCase{"ParagraphSeparatorInFiller",
                        [] { return WithLine(Example(), 3, "a" + kParagraphSeparator + "b"); }, kLoaded},
        SameAsBatchCase{"GroupedBigExport", [] { return MakeExport(RandomExportSpec(101, 100, 4)); }, kAllRoads},
        // What the loader reads in other ways.
        SameAsBatchCase{"Windows1252", [] { return WithLine(Example(), 111, "0.5\xB5; \xB0" "C"); }, kAllRoads},
        SameAsBatchCase{"RichText",
                        [] {
                            std::string rich = "{\\rtf1\\ansi ";
                            for (char ch : Example())
                                rich += ch == '\n' ? "\\par "s : std::string(1, ch);
                            return rich + "}";
                        },
                        kAllRoads},
        SameAsBatchCase{"LoneCrLineEnds", [] { return Example([](ExportSpec& s) { s.lineEnd = "\r"; }); },
                        kAllRoads},
        // The loader takes off one byte-order mark; a second is a character.
        SameAsBatchCase{"TwoByteOrderMarks",
                        [] { return "\xEF\xBB\xBF\xEF\xBB\xBF" + WithLine(Example(), 5, "\xEF\xBB\xBF" "3 ;"); },
                        kAllRoads},
        SameAsBatchCase{"NulInValue", [] { return Example([](ExportSpec& s) { s.values[0][1] = "9\0"s; }); },
                        kAllRoads},
        // The matrix layouts give the table the command gives them.
        SameAsBatchCase{"CsvMatrix", [] { return "time,400 nm,500 nm\r\n0.5,5,9\r\n1,9,7\r\n"s; }, kAllRoads},
        SameAsBatchCase{"SemicolonMatrix", [] { return "t [ps];400,5;500\n0,5;5;9,25\n1;9,5;7\n"s; }, kAllRoads},
        SameAsBatchCase{"AsciiMatrix",
                        [] { return "title\ncomment\nTime explicit\nIntervalnr 2\n0.5 1\n400 5 9\n500 9 7\n"s; },
                        kAllRoads},
        SameAsBatchCase{"RaggedCsvMatrix", [] { return "time,400,500\n0.5,5,9\n1,9\n"s; }, kAllRoads}),
    [](const testing::TestParamInfo<SameAsBatchCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

// A big paste goes in grouped, as "Open" puts an export in, and is one step
// to undo.
TEST_F(WindowTest, BigPasteGoesInGroupedAndUndoesInOneStep)
{
    const QString text = QString::fromStdString(ExportBytesToText(MakeExport(RandomExportSpec(101, 100, 6))));
    form_->RichEdit1->setPlainText(QStringLiteral("old"));
    form_->RichEdit1->selectAll();
    QApplication::clipboard()->setText(text);
    form_->RichEdit1->paste();
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), text));
    EXPECT_LT(form_->RichEdit1->document()->blockCount(), text.count(u'\n') / 16);
    Ok();
    EXPECT_TRUE(errors_.empty());

    form_->RichEdit1->undo();
    EXPECT_EQ(form_->RichEdit1->Text(), QStringLiteral("old"));
}

// The mark of a grouped block lives in the document: an export grouped by
// "Open", emptied by "Clear all" and brought back by undo reads as before,
// and a block split by Enter stays grouped on both sides.
TEST_F(WindowTest, GroupedLinesReadBackAfterUndoAndSplit)
{
    const ExportSpec series = RandomExportSpec(101, 100, 7);
    WriteExport(series);
    Open();
    const QString text = form_->RichEdit1->Text();
    ASSERT_TRUE(SameText(text, QString::fromStdString(ExportBytesToText(MakeExport(series)))));
    ClearAll();
    EXPECT_EQ(form_->RichEdit1->Text(), QString());
    form_->RichEdit1->undo();
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), text));

    // Enter in the middle of the second grouped block, then Backspace.
    const QTextBlock second = form_->RichEdit1->document()->firstBlock().next();
    QTextCursor cursor(second);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, second.length() / 2);
    form_->RichEdit1->setTextCursor(cursor);
    QString split = text;
    split.insert(cursor.position(), u'\n');
    QTest::keyClick(form_->RichEdit1, Qt::Key_Return);
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), split));
    QTest::keyClick(form_->RichEdit1, Qt::Key_Backspace);
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), text));
}

// Shift+Enter breaks the line: the pane cannot show a line separator it
// would read as a character.
TEST_F(WindowTest, ShiftEnterBreaksTheLine)
{
    QTest::keyClicks(form_->RichEdit1, QStringLiteral("a"));
    QTest::keyClick(form_->RichEdit1, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(form_->RichEdit1, QStringLiteral("b"));
    EXPECT_EQ(form_->RichEdit1->document()->blockCount(), 2);
    EXPECT_EQ(form_->RichEdit1->Text(), QStringLiteral("a\nb"));
}

}  // namespace
}  // namespace quorvel
