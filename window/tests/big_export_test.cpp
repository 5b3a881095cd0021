// A big export in the window: it loads while the window paints and the
// status line says so, shows at once in a view of its lines, and works there
// as in the edit pane: OK, the failing field selected, copying, the first
// edit (the status line saying it takes a while), Clear all and its undo.

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "conversion/line_count.h"
#include "loader/export_loader.h"
#include "window/elided_label.h"
#include "window/status_text.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

// Records the status line's text at each paint of it.
class PaintedStatus : public QObject {
public:
    explicit PaintedStatus(ElidedLabel* label) : label_(label) { label->installEventFilter(this); }
    bool Showed(const QString& start) const
    {
        return std::any_of(texts_.begin(), texts_.end(), [&](const QString& text) { return text.startsWith(start); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ && event->type() == QEvent::Paint)
            texts_ << label_->text();
        return false;
    }

private:
    ElidedLabel* label_;
    QStringList texts_;
};

// Some 5 MB (past the size shown in a view), LF line ends; with `badLine`,
// channel 7's value in the 1200th record is broken, after a character of
// two UTF-8 bytes, and *badLine is its line (from 1).
std::string BigExport(long long* badLine = nullptr)
{
    ExportSpec series = RandomExportSpec(2000, 100, 5);
    series.lineEnd = "\n";
    std::string text = MakeExport(series);
    if (badLine) {
        std::size_t at = 0;
        for (int k = 0; k < 1200; ++k)
            at = text.find("# ch 0007 AU\n", at) + 1;
        const std::size_t begin = text.rfind('\n', at) + 1;
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        text.replace(begin, end - begin, "\xC2\xB5" "1.5x# ch 7");
        *badLine = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n') + 1;
    }
    return text;
}

class BigExportTest : public WindowTest {
protected:
    void Load(const std::string& text)
    {
        WriteAll(Path(QStringLiteral("v457.asc")), QByteArray::fromStdString(text));
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        Open();
        ASSERT_TRUE(errors_.empty());
        ASSERT_TRUE(form_->RichEdit1->Viewing());
    }
    QWidget* View() const { return form_->RichEdit1->focusProxy(); }
};

TEST_F(BigExportTest, ShowsAtOnceWhileTheStatusLineSaysItLoads)
{
    const std::string text = BigExport();
    ASSERT_GT(text.size(), std::size_t{4} << 20);
    PaintedStatus painted(form_->Label1);
    form_->Label1->SetStatus(QStringLiteral("before"));
    Load(text);
    EXPECT_TRUE(painted.Showed(QStringLiteral("Loading v457.asc…")));

    EXPECT_EQ(form_->Label1->text(), LoadedStatus(QStringLiteral("v457.asc"), TextLineCount(ExportBytesToLines(text))));
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), QString::fromStdString(text)));
    EXPECT_TRUE(form_->RichEdit1->ShowsExportUnchanged());
    EXPECT_FALSE(form_->RichEdit1->document()->isUndoAvailable());

    // Select all and copy: the whole export.
    QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(SameText(QApplication::clipboard()->text(), QString::fromStdString(text)));

    // OK on the loaded lines, and again on the editable text after an edit
    // that leaves it as it was (the first key makes it editable).
    Ok();
    const QString fromLines = OutputText();
    ASSERT_TRUE(errors_.empty());
    ASSERT_GT(fromLines.count(u'\n'), 2000);
    QTest::keyClick(View(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(View(), Qt::Key_X);
    ASSERT_FALSE(form_->RichEdit1->Viewing());
    QTest::keyClick(form_->RichEdit1, Qt::Key_Backspace);
    ASSERT_FALSE(form_->RichEdit1->ShowsExportUnchanged());
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), QString::fromStdString(text)));
    Ok();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(OutputText(), fromLines + fromLines.mid(1));  // after the first table's lone line break
}

TEST_F(BigExportTest, SelectsTheFailingFieldAndTakesItRetyped)
{
    long long badLine = 0;
    const std::string text = BigExport(&badLine);
    Load(text);
    Ok();
    ASSERT_EQ(errors_, std::vector<QString>{QString::fromUtf8("'\xC2\xB5" "1,5x' is not a valid floating point value.")});
    errors_.clear();
    const QString status = QStringLiteral("Line %1, column 1: ").arg(badLine) +
                           QString::fromUtf8("'\xC2\xB5" "1,5x' is not a valid floating point value");
    EXPECT_EQ(form_->Label1->text(), status);
    QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("\xC2\xB5" "1.5x"));

    // Typed over: the first key makes the text editable (once it is made:
    // the keys typed before wait for it), the status line saying afterwards
    // what it said before.
    QTest::keyClicks(View(), QStringLiteral("1"));
    QTest::keyClicks(form_->RichEdit1, QStringLiteral(".5"));
    QTRY_VERIFY_WITH_TIMEOUT(!form_->RichEdit1->Viewing(), 60000);
    EXPECT_EQ(form_->Label1->text(), status);
    const std::string field = "\xC2\xB5" "1.5x";
    std::string mended = text;
    mended.replace(mended.find(field), field.size(), "1.5");
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), QString::fromStdString(mended)));
    form_->Memo2->clear();
    Ok();
    EXPECT_TRUE(errors_.empty());
    EXPECT_TRUE(OutputText().startsWith(QString::fromUtf8(kHeader + "\n"))) << OutputText().left(80).toStdString();
}

// Holds back the making of the pane's editable text until released, at the
// latest when the test ends: the pane waits for the thread it holds back
// when it goes.
class HeldMaking {
public:
    explicit HeldMaking(ExportPane* pane, bool held) : release_(std::make_shared<std::atomic<bool>>(!held))
    {
        pane->BeforeMakingEditable = [release = release_] {
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    ~HeldMaking() { Release(); }
    HeldMaking(const HeldMaking&) = delete;
    HeldMaking& operator=(const HeldMaking&) = delete;
    void Release() { *release_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> release_;
};

// The first edit of a big export, typed once its editable text is made (the
// user has read a while) or at once, while it is still being made (held
// back here): the value field of channel 7 in the 1200th record is typed
// over with 99999, which makes channel 7 the peak. Typed at once, the key
// returns at once, the window served and not busy; the keys typed while
// the text is made, into the view and into the pane itself, one of them
// taken back by Backspace, are kept and go in after it in order, and a
// click on the view meanwhile is dropped. "OK" then, before the text is
// made, waits for it (busy: keys typed meanwhile are dropped) and converts
// the edited text. The pane then
// holds the export with that change and nothing else, and "OK" gives the
// batch command's table of the edited file.
struct FirstEditCase {
    const char* name;
    bool typedAtOnce;
    bool okBeforeTheTextIsMade;
};

void PrintTo(const FirstEditCase& c, std::ostream* out) { *out << c.name; }

class FirstEdit : public BigExportTest, public testing::WithParamInterface<FirstEditCase> {};

TEST_P(FirstEdit, KeepsTheTextExactlyAndOkGivesTheCommandsTable)
{
    HeldMaking making(form_->RichEdit1, GetParam().typedAtOnce);
    const std::string text = BigExport();
    Load(text);
    form_->Label1->SetStatus(QStringLiteral("read"));
    if (GetParam().typedAtOnce)
        EXPECT_FALSE(form_->RichEdit1->EditableReady());
    else
        QTRY_VERIFY_WITH_TIMEOUT(form_->RichEdit1->EditableReady(), 60000);

    std::size_t at = 0;
    for (int k = 0; k < 1200; ++k)
        at = text.find("# ch 0007 AU\n", at) + 1;
    const std::size_t begin = text.rfind('\n', at) + 1;
    const std::size_t end = text.find('#', begin);
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n') + 1;
    PanePlace field;
    field.lineExists = true;
    field.line = line;
    field.column = 1;
    field.end = static_cast<int>(end - begin);
    form_->RichEdit1->SelectField(field);
    const std::string edited = text.substr(0, begin) + "99999" + text.substr(end);
    const QString path = Path(QStringLiteral("edited.asc"));
    WriteAll(path, QByteArray::fromStdString(edited));
    const QString batch = BatchResult(path);
    ASSERT_TRUE(batch.startsWith(QString::fromUtf8(kHeader))) << batch.left(80).toStdString();

    QTest::keyClick(View(), Qt::Key_9);
    if (!GetParam().typedAtOnce) {
        ASSERT_FALSE(form_->RichEdit1->Viewing());
        QTest::keyClicks(form_->RichEdit1, QStringLiteral("9999"));
    } else {
        EXPECT_TRUE(form_->RichEdit1->Viewing());
        EXPECT_TRUE(form_->RichEdit1->EditPending());
        EXPECT_FALSE(form_->Busy());
        EXPECT_TRUE(form_->Label1->text().startsWith(QStringLiteral("Making the export editable…")));
        QTest::keyClick(View(), Qt::Key_8);
        QTest::keyClick(View(), Qt::Key_Backspace);
        QTest::keyClicks(View(), QStringLiteral("99"));
        QTest::mouseClick(form_->RichEdit1->ViewViewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::keyClicks(form_->RichEdit1, QStringLiteral("99"));
        EXPECT_TRUE(form_->RichEdit1->ShowsExportUnchanged());
        if (GetParam().okBeforeTheTextIsMade) {
            bool waited = false;
            QTimer::singleShot(0, [&] {
                waited = true;
                EXPECT_TRUE(form_->Busy());
                QTest::keyClicks(View(), QStringLiteral("5"));  // after "OK": not in its table
                QTest::keyClicks(form_->RichEdit1, QStringLiteral("5"));
                making.Release();
            });
            Ok();
            EXPECT_TRUE(waited);
            EXPECT_TRUE(errors_.empty());
            EXPECT_EQ(form_->Memo2->toPlainText().toStdString(), "\n" + batch.toStdString());
            EXPECT_EQ(form_->TraceName(), QStringLiteral("(edited)"));
        } else {
            making.Release();
            QTRY_VERIFY_WITH_TIMEOUT(!form_->RichEdit1->Viewing(), 60000);
            EXPECT_EQ(form_->Label1->text(), QStringLiteral("read"));
        }
    }
    ASSERT_FALSE(form_->RichEdit1->Viewing());
    EXPECT_FALSE(form_->RichEdit1->EditPending());
    EXPECT_FALSE(form_->Busy());
    EXPECT_EQ(form_->focusWidget(), form_->RichEdit1);
    ASSERT_FALSE(form_->RichEdit1->ShowsExportUnchanged());
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), QString::fromStdString(edited)));

    form_->Memo2->clear();
    Ok();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(form_->Memo2->toPlainText().toStdString(), batch.toStdString());
    EXPECT_EQ(form_->TraceName(), QStringLiteral("(edited)"));
}

INSTANTIATE_TEST_SUITE_P(BigExportTest, FirstEdit,
                         testing::Values(FirstEditCase{"AfterItsTextIsMade", false, false},
                                         FirstEditCase{"BeforeItsTextIsMade", true, false},
                                         FirstEditCase{"BeforeItsTextIsMadeThenOk", true, true}),
                         [](const testing::TestParamInfo<FirstEditCase>& info) { return std::string(info.param.name); });

// What ends the wait of a first edit typed before the text is made, other
// than the text: Esc gives the edit up (the pane as loaded and unmodified,
// the status line saying so), and the making goes on, so that a later key
// goes in at once; closing the window gives it up as well; a load over it
// puts the kept keys in first and asks whether to replace them, and the
// keys stay in the old export's text, never in the new one; "Clear all"
// puts them in first too, so that undo brings them back.
enum class WaitEnd { kEsc, kClose, kLoadReplacing, kLoadKeeping, kClearAll };

struct WaitEndCase {
    const char* name;
    WaitEnd end;
};

void PrintTo(const WaitEndCase& c, std::ostream* out) { *out << c.name; }

class FirstEditWaitEnds : public BigExportTest, public testing::WithParamInterface<WaitEndCase> {};

TEST_P(FirstEditWaitEnds, NeverPutsTheKeysIntoAnotherText)
{
    HeldMaking making(form_->RichEdit1, true);
    const std::string text = BigExport();
    Load(text);
    form_->Label1->SetStatus(QStringLiteral("read"));
    QTest::keyClicks(View(), QStringLiteral("99"));  // at the start: nothing is selected
    ASSERT_TRUE(form_->RichEdit1->EditPending());

    const QString loaded = QString::fromStdString(text);
    const QString small = QString::fromStdString(MakeExport(WorkedExample())).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    bool asked = false;
    switch (GetParam().end) {
    case WaitEnd::kEsc:
        EXPECT_TRUE(form_->GiveUpEdit1->isEnabled());
        QTest::keyClick(View(), Qt::Key_Escape);
        EXPECT_EQ(form_->Label1->text(), EditGivenUpStatus());
        break;
    case WaitEnd::kClose:
        EXPECT_TRUE(form_->close());
        EXPECT_FALSE(form_->isVisible());
        break;
    case WaitEnd::kLoadReplacing:
    case WaitEnd::kLoadKeeping:
        WriteExport(WorkedExample());
        form_->AskToReplaceEdits = [&asked](const QString&) {
            asked = true;
            return GetParam().end == WaitEnd::kLoadReplacing;
        };
        QTimer::singleShot(0, [&making] { making.Release(); });
        Open();
        EXPECT_TRUE(asked);
        EXPECT_TRUE(errors_.empty());
        break;
    case WaitEnd::kClearAll:
        QTimer::singleShot(0, [&making] { making.Release(); });
        ClearAll();
        break;
    }
    EXPECT_FALSE(form_->RichEdit1->EditPending());
    EXPECT_FALSE(form_->GiveUpEdit1->isEnabled());
    making.Release();
    if (GetParam().end == WaitEnd::kEsc || GetParam().end == WaitEnd::kClose) {
        // The making goes on; given up, the keys never go in.
        QTRY_VERIFY_WITH_TIMEOUT(form_->RichEdit1->EditableReady(), 60000);
        QApplication::processEvents();
        EXPECT_TRUE(form_->RichEdit1->Viewing());
        EXPECT_TRUE(form_->RichEdit1->ShowsExportUnchanged());
        EXPECT_FALSE(form_->RichEdit1->HoldsEdits());
        EXPECT_FALSE(form_->RichEdit1->document()->isModified());
        EXPECT_TRUE(SameText(form_->RichEdit1->Text(), loaded));
    }
    switch (GetParam().end) {
    case WaitEnd::kEsc:
        // A later key goes in at once, with no wait.
        QTest::keyClick(View(), Qt::Key_7);
        EXPECT_FALSE(form_->RichEdit1->Viewing());
        EXPECT_FALSE(form_->RichEdit1->EditPending());
        EXPECT_TRUE(SameText(form_->RichEdit1->Text(), u'7' + loaded));
        break;
    case WaitEnd::kClose:
        form_.reset();
        break;
    case WaitEnd::kLoadReplacing:
        EXPECT_FALSE(form_->RichEdit1->Viewing());
        EXPECT_TRUE(form_->RichEdit1->ShowsExportUnchanged());
        EXPECT_FALSE(form_->RichEdit1->HoldsEdits());
        EXPECT_EQ(form_->RichEdit1->Text(), small);
        break;
    case WaitEnd::kLoadKeeping:
        EXPECT_FALSE(form_->RichEdit1->Viewing());
        EXPECT_TRUE(form_->RichEdit1->HoldsEdits());
        EXPECT_TRUE(SameText(form_->RichEdit1->Text(), QStringLiteral("99") + loaded));
        break;
    case WaitEnd::kClearAll:
        EXPECT_FALSE(form_->RichEdit1->Viewing());
        EXPECT_EQ(form_->RichEdit1->Text(), QString());
        form_->RichEdit1->undo();
        EXPECT_TRUE(SameText(form_->RichEdit1->Text(), QStringLiteral("99") + loaded));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(BigExportTest, FirstEditWaitEnds,
                         testing::Values(WaitEndCase{"Esc", WaitEnd::kEsc}, WaitEndCase{"Close", WaitEnd::kClose},
                                         WaitEndCase{"LoadReplacing", WaitEnd::kLoadReplacing},
                                         WaitEndCase{"LoadKeeping", WaitEnd::kLoadKeeping},
                                         WaitEndCase{"ClearAll", WaitEnd::kClearAll}),
                         [](const testing::TestParamInfo<WaitEndCase>& info) { return std::string(info.param.name); });

TEST_F(BigExportTest, ClearAllGoesAndUndoBringsTheViewBack)
{
    const std::string text = BigExport();
    Load(text);
    ClearAll();
    EXPECT_FALSE(form_->RichEdit1->Viewing());
    EXPECT_EQ(form_->RichEdit1->Text(), QString());
    EXPECT_FALSE(form_->RichEdit1->ShowsExportUnchanged());

    form_->RichEdit1->undo();
    EXPECT_TRUE(form_->RichEdit1->Viewing());
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), QString::fromStdString(text)));
    EXPECT_TRUE(form_->RichEdit1->ShowsExportUnchanged());
    Ok();
    EXPECT_TRUE(errors_.empty());
    form_->RichEdit1->redo();
    EXPECT_FALSE(form_->RichEdit1->Viewing());
    EXPECT_EQ(form_->RichEdit1->Text(), QString());
}

TEST_F(BigExportTest, FileDroppedOnTheViewLoads)
{
    Load(BigExport());
    WriteExport(WorkedExample(), QStringLiteral("dropped.asc"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Path(QStringLiteral("dropped.asc")))});
    QWidget* target = form_->RichEdit1->ViewViewport();
    ASSERT_TRUE(target->acceptDrops());
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QTRY_COMPARE(form_->Label1->text(), QStringLiteral("dropped.asc · 193 lines"));
    EXPECT_FALSE(form_->RichEdit1->Viewing());
    EXPECT_EQ(form_->RichEdit1->Text(), QString::fromStdString(MakeExport(WorkedExample())).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

}  // namespace
}  // namespace quorvel
