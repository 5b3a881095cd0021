// The ways to open an export besides "Open": "Open file...", a dropped file,
// and `quorvel FILE`.

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "window/command_line.h"
#include "window/elided_label.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

// Gives the expected pane text for a series. Each CR LF pair becomes a lone LF, so the result can
// be compared directly with what RichEdit1->Text() returns; a line break that is already a lone LF
// passes through unchanged.
QString ExportText(const ExportSpec& series)
{
    return QString::fromStdString(MakeExport(series)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

TEST_F(WindowTest, FileMenuKeepsOpenAndSaveFirst)
{
    // Separators stand as "-" in the list, so one comparison fixes the entries, their order and
    // the grouping. A new menu entry has to be added here as well. The ellipsis in "Open file…" is
    // the single character, not three dots.
    QStringList items;
    for (const QAction* action : form_->File1->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, QStringList({"Open", "Save", "-", "Open file…", "-", "Quit"}));
}

// "Open file..." through the real dialog: where it starts, what it offers,
// what it loads, and where it starts the next time.
TEST_F(WindowTest, OpenFileLoadsTheChosenExportAndStartsThereNextTime)
{
    // The export goes in a subfolder so that its folder differs from the current directory.
    // Otherwise the second start of the dialog could not be told from the first.
    QDir().mkdir(Path(QStringLiteral("runs")));
    const QString chosen = Path(QStringLiteral("runs/series.asc"));
    WriteExport(WorkedExample(), QStringLiteral("runs/series.asc"));

    QString startedIn;
    QStringList filters;
    // Set up before the trigger below, because trigger() does not return while the modal dialog
    // runs its own event loop. What the dialog shows is copied into locals here and checked once
    // it has closed.
    WhenModalShows([&] {
        EXPECT_EQ(QApplication::activeModalWidget(), form_->OpenDialog1);
        startedIn = form_->OpenDialog1->directory().absolutePath();
        filters = form_->OpenDialog1->nameFilters();
        form_->OpenDialog1->selectFile(chosen);
        // QFileDialog makes accept() protected while QDialog has it public, hence the cast. The
        // call is still virtual, so the dialog's own handling of the chosen file runs.
        static_cast<QDialog*>(form_->OpenDialog1)->accept();  // as the "Open" button does
        // If accept() was refused the dialog is still open. Rejecting it ends the modal loop, so
        // the test goes on to fail at the checks below instead of hanging.
        if (form_->OpenDialog1->isVisible())
            form_->OpenDialog1->reject();
    });
    form_->OpenFile1->trigger();
    // With nothing opened before, the dialog starts in the current directory.
    EXPECT_EQ(startedIn, QDir::currentPath());
    EXPECT_EQ(filters, QStringList({"All series (*.asc *.ascii *.csv *.tsv *.txt *.dat)", "ASCI (*.asc)",
                                    "Glotaran ASCII (*.ascii)", "Delimited matrices (*.csv *.tsv *.txt)",
                                    "Tables (*.dat)", "All files (*)"}));
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(form_->RichEdit1->Text(), ExportText(WorkedExample()));
    // The label carries the bare file name: runs/series.asc shows as series.asc.
    EXPECT_EQ(form_->Label1->text(), QStringLiteral("series.asc · 193 lines"));
    Ok();
    // The output is the table with one newline before and one after it. Line ends are reduced to
    // LF on the expected side, as ExportText does for the input.
    EXPECT_EQ(OutputText(), QString::fromUtf8("\n" + kTable + "\n").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // The second visit only notes the folder and cancels. The folder has to be runs, taken from
    // the file loaded on the first visit.
    WhenModalShows([&] {
        startedIn = form_->OpenDialog1->directory().absolutePath();
        form_->OpenDialog1->reject();
    });
    form_->OpenFile1->trigger();
    EXPECT_EQ(startedIn, QFileInfo(chosen).absolutePath());
}

// A load that fails keeps the dialog open, with the box over it, and the
// pane as it was.
TEST_F(WindowTest, OpenFileThatFailsKeepsTheDialogAndThePane)
{
    form_->RichEdit1->setPlainText(QStringLiteral("typed by hand"));
    const QString gone = Path(QStringLiteral("gone.asc"));
    // gone.asc is never written, so loading it must fail. CanClose() is called directly, without
    // showing the dialog: its false result is the refusal that keeps the dialog open, and the load
    // is tried inside that call.
    form_->OpenDialog1->selectFile(gone);
    EXPECT_FALSE(form_->OpenDialog1->CanClose());
    EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("Cannot open file %1.").arg(gone)});
    EXPECT_EQ(form_->RichEdit1->Text(), QStringLiteral("typed by hand"));
}

// A drop that carries a file loads the file, whether the file manager also
// put its name in as text or not, wherever on the window it lands. A drop
// of text alone is the pane's as ever.
TEST_F(WindowTest, DroppedFileLoadsWhereverItLands)
{
    WriteExport(WorkedExample(), QStringLiteral("dropped.asc"));
    const QString file = Path(QStringLiteral("dropped.asc"));
    form_->show();
    // Each row names where the drop lands and whether the mime data also holds the path as text.
    // The rows for the output pane and the button bar show that the file goes to the input pane
    // even when it is dropped elsewhere.
    const struct {
        const char* name;
        QWidget* target;
        bool withText;
    } cases[] = {
        {"input pane", form_->RichEdit1->viewport(), true},
        {"input pane, URL only", form_->RichEdit1->viewport(), false},
        {"output pane", form_->Memo2->viewport(), true},
        {"button bar", form_->Panel2, true},
    };
    for (const auto& c : cases) {
        // Both panes are reset for each case, so text loaded by the previous row cannot make this
        // one pass. The word "table" in Memo2 must still be there after the load.
        form_->RichEdit1->setPlainText(QStringLiteral("before"));
        form_->Memo2->setPlainText(QStringLiteral("table"));
        // The events below keep only a pointer to this object, so it has to outlive both of them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        if (c.withText)
            data.setText(file);
        // Sent where the window system delivers it: to the window, which
        // hands it to the widget under the pointer that takes drops.
        const QPoint at = c.target->mapTo(form_.get(), c.target->rect().center());
        // A target that takes drops gets the events itself, otherwise the window does. Event
        // positions are relative to the receiver, so the point is mapped back from window
        // coordinates; when the window is the receiver, the mapping returns the same point.
        QWidget* receiver = c.target->acceptDrops() ? c.target : form_.get();
        const QPoint local = receiver->mapFrom(form_.get(), at);
        QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.name;
        QDropEvent drop(QPointF(local), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &drop);
        EXPECT_TRUE(drop.isAccepted()) << c.name;
        // Runs whatever the drop left in the event queue, so that work put off until after the
        // event is done before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(form_->RichEdit1->Text(), ExportText(WorkedExample())) << c.name;
        EXPECT_EQ(form_->Memo2->toPlainText(), QStringLiteral("table")) << c.name;
        EXPECT_EQ(form_->Label1->text(), QStringLiteral("dropped.asc · 193 lines")) << c.name;
    }
    EXPECT_TRUE(errors_.empty());

    // From here on the mime data has text and no URL, so nothing can be loaded and the drop must
    // end up as inserted text.
    form_->RichEdit1->setPlainText(QStringLiteral("ab"));
    QMimeData text;
    text.setText(QStringLiteral("dropped text"));
    QWidget* viewport = form_->RichEdit1->viewport();
    // cursorRect() answers in viewport coordinates, which is what events sent to the viewport
    // need. A new QTextCursor stands at the start of the document, so the drop lands before "ab".
    const QPoint start = form_->RichEdit1->cursorRect(QTextCursor(form_->RichEdit1->document())).center();
    QDragEnterEvent enter(start, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(start), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QCoreApplication::processEvents();
    // Only the presence of the text is checked, not the exact place where it was inserted.
    EXPECT_TRUE(form_->RichEdit1->Text().contains(QStringLiteral("dropped text")));
}

// A failed load from a drop has to end in the error box, with the pane's text kept. Comparing the
// whole errors_ list also demands that the failure is reported exactly once, with the full path
// from the URL.
TEST_F(WindowTest, DroppedFileThatCannotBeLoadedShowsTheBox)
{
    form_->RichEdit1->setPlainText(QStringLiteral("before"));
    const QString gone = Path(QStringLiteral("gone.asc"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(gone)});
    // The drop goes where the drag's entering was taken.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->RichEdit1->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->RichEdit1->viewport(), &drop);
    QCoreApplication::processEvents();
    EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("Cannot open file %1.").arg(gone)});
    EXPECT_EQ(form_->RichEdit1->Text(), QStringLiteral("before"));
}

// ---------------------------------------------------------------------------
// A load over the user's edits.

enum class Road { kOpenFile, kDrop, kFileArgument };

// A load over edits in the input pane asks first: Replace loads, Cancel
// keeps the edits and the status line. A pane as loaded (or edited and
// undone back to that), emptied or fresh is replaced without a question.
TEST_F(WindowTest, LoadOverEditsAsksReplaceOrCancel)
{
    WriteExport(WorkedExample());
    // The second export differs from the worked example in its times, so the pane's text tells
    // which one is loaded. Both have 193 lines, so in the label only the file name tells them
    // apart.
    ExportSpec other = WorkedExample();
    other.times = {"2", "3"};
    WriteExport(other, QStringLiteral("other.asc"));
    const QString loaded = ExportText(WorkedExample());

    // Sends real key events, so the text counts as the user's edit and can be undone. The cursor
    // goes to the end first, which is why the kept text in the table is the loaded text followed
    // by x.
    const auto type = [&](const QString& keys) {
        form_->RichEdit1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form_->RichEdit1, keys);
    };
    const struct {
        const char* name;
        std::function<void()> before;  // what the user did to the pane
        Road road;
        // Rows that expect no question answer false. If one were asked after all, the load would
        // be declined and the text check would fail along with the check of the asked list.
        bool replace;        // the answer, when asked
        bool asked;
        // A null string marks a row where the load goes through; the test below is isNull(), not
        // isEmpty().
        QString keptText;    // empty: other.asc replaced the pane
        QString keptStatus;
    } cases[] = {
        {"fresh pane", [] {}, Road::kOpenFile, false, false, {}, {}},
        {"loaded", [&] { Open(); }, Road::kDrop, false, false, {}, {}},
        {"edited, undone", [&] { Open(); type(QStringLiteral("x")); form_->RichEdit1->undo(); }, Road::kDrop, false,
         false, {}, {}},
        {"cleared", [&] { Open(); ClearAll(); }, Road::kFileArgument, false, false, {}, {}},
        {"edited, replace", [&] { Open(); type(QStringLiteral("x")); }, Road::kOpenFile, true, true, {}, {}},
        {"edited, cancel, dialog", [&] { Open(); type(QStringLiteral("x")); }, Road::kOpenFile, false, true,
         loaded + u'x', QStringLiteral("v457.asc · 193 lines")},
        {"edited, cancel, drop", [&] { Open(); type(QStringLiteral("x")); }, Road::kDrop, false, true, loaded + u'x',
         QStringLiteral("v457.asc · 193 lines")},
        {"typed, cancel", [&] { type(QStringLiteral("by hand")); }, Road::kFileArgument, false, true,
         QStringLiteral("by hand"), QString()},
        {"typed, replace", [&] { type(QStringLiteral("by hand")); }, Road::kDrop, true, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new window, so neither edits, undo history nor status carry over. The
        // hooks belong to the window and must be set again before c.before() runs, since that step
        // may already load a file.
        form_ = std::make_unique<TForm1>();
        form_->ShowError = [this](const QString& text) { errors_.push_back(text); };
        form_->DecimalSeparator = [] { return ','; };
        // Collects the file name from each question, so the comparison below catches a missing
        // question, a needless one and a repeated one.
        QStringList asked;
        form_->AskToReplaceEdits = [&](const QString& fileName) {
            asked << fileName;
            return c.replace;
        };
        form_->show();
        c.before();

        const QString file = Path(QStringLiteral("other.asc"));
        switch (c.road) {
        case Road::kOpenFile:
            WhenModalShows([&] {
                form_->OpenDialog1->selectFile(file);
                static_cast<QDialog*>(form_->OpenDialog1)->accept();
                // After a Cancel the dialog may still be open, and it must be closed here for
                // trigger() to return.
                if (form_->OpenDialog1->isVisible())
                    form_->OpenDialog1->reject();
            });
            form_->OpenFile1->trigger();
            break;
        case Road::kDrop: {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            QWidget* viewport = form_->RichEdit1->viewport();
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &enter);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &drop);
            QCoreApplication::processEvents();
            break;
        }
        case Road::kFileArgument:
            // Guarded() is expected to return true even in the row where the user cancels:
            // declining to replace the edits is not a failure and shows no error box.
            EXPECT_TRUE(form_->Guarded([&] { form_->OpenExport(file); }));
            break;
        }

        EXPECT_EQ(asked, c.asked ? QStringList{QStringLiteral("other.asc")} : QStringList());
        if (c.keptText.isNull()) {
            EXPECT_EQ(form_->RichEdit1->Text(), ExportText(other));
            // The newly loaded text must count as unedited, or the next load would ask about edits
            // nobody made.
            EXPECT_TRUE(form_->RichEdit1->ShowsExportUnchanged());
            EXPECT_EQ(form_->Label1->text(), QStringLiteral("other.asc · 193 lines"));
        } else {
            EXPECT_EQ(form_->RichEdit1->Text(), c.keptText);
            EXPECT_EQ(form_->Label1->text(), c.keptStatus);
        }
        EXPECT_FALSE(form_->OpenDialog1->isVisible());
    }
    EXPECT_TRUE(errors_.empty());
}

// The question itself: a box over the window naming the file, answered by
// its buttons.
TEST_F(WindowTest, ReplaceQuestionIsABoxAnsweredByItsButtons)
{
    // Lives until the end of the test, so the copied function stays usable even if it refers to
    // the window it came from.
    const TForm1 plain;  // with the question as the window asks it
    form_->AskToReplaceEdits = plain.AskToReplaceEdits;
    for (const char* button : {"Replace", "Cancel"}) {
        SCOPED_TRACE(button);
        QString shown;
        WhenModalShows([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // ASSERT_NE returns from this lambda only, not from the test. If no message box is up,
            // shown stays empty and the comparison after the call fails too.
            ASSERT_NE(box, nullptr);
            shown = box->informativeText();
            // Buttons are found by their exact label, so a changed label needs a change here. The
            // click closes the box and lets the waiting AskToReplaceEdits() call return.
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == QString::fromUtf8(button))
                    b->click();
            }
        });
        // The string_view makes this a comparison of characters; two const char pointers would be
        // compared by address. Replace must give true and Cancel false.
        EXPECT_EQ(form_->AskToReplaceEdits(QStringLiteral("other.asc")), std::string_view(button) == "Replace");
        EXPECT_EQ(shown, QStringLiteral("Replace its text with other.asc?"));
    }
}

// ---------------------------------------------------------------------------
// quorvel [OPTION]... [FILE]

TEST(WindowArguments, ReadAsTheProgramTakesThem)
{
    using Action = WindowArguments::Action;
    // beforeQt tells the parser whether Qt's own options may still be in the list. With it set,
    // "-platform offscreen run7.asc" reads as Run; without it, a leftover -platform is a usage
    // error. An option such as -x is refused even before Qt has taken its own.
    const struct {
        QStringList arguments;
        bool beforeQt;
        Action action;
        const char* file;
        // Defaults to false, so only rows about --reset-settings need to give it. Combined with
        // --help the flag must come back false: the program only prints its help then.
        bool reset = false;
    } cases[] = {
        {{"quorvel"}, false, Action::Run, ""},
        {{"quorvel", "run7.asc"}, false, Action::Run, "run7.asc"},
        {{"quorvel", "--", "-odd.asc"}, false, Action::Run, "-odd.asc"},
        {{"quorvel", "--help"}, true, Action::Help, ""},
        {{"quorvel", "-h"}, true, Action::Help, ""},
        {{"quorvel", "run7.asc", "--version"}, true, Action::Version, ""},
        {{"quorvel", "-v"}, true, Action::Version, ""},
        {{"quorvel", "--bogus"}, true, Action::UsageError, ""},
        {{"quorvel", "a.asc", "b.asc"}, false, Action::UsageError, ""},
        // Qt's options, and their values, are Qt's until it has taken them.
        {{"quorvel", "-platform", "offscreen", "run7.asc"}, true, Action::Run, ""},
        {{"quorvel", "-platform", "offscreen", "-x"}, true, Action::UsageError, ""},
        {{"quorvel", "-platform"}, false, Action::UsageError, ""},
        {{"quorvel", "--reset-settings", "run7.asc"}, false, Action::Run, "run7.asc", true},
        {{"quorvel", "--reset-settings"}, true, Action::Run, "", true},
        {{"quorvel", "--reset-settings", "--help"}, true, Action::Help, "", false},
    };
    for (const auto& c : cases) {
        const WindowArguments read = ParseWindowArguments(c.arguments, c.beforeQt);
        EXPECT_EQ(read.action, c.action) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(read.file, QString::fromUtf8(c.file)) << c.arguments.join(u' ').toStdString();
        // An error text must be there exactly when the action is UsageError, so both a silent
        // refusal and a stray message fail.
        EXPECT_EQ(read.error.isEmpty(), c.action != Action::UsageError) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(read.resetSettings, c.reset) << c.arguments.join(u' ').toStdString();
    }
}

// The start with a FILE, as main() does it: the window shows the export; one
// that cannot be loaded gets the box and the window is there all the same.
TEST_F(WindowTest, StartWithFileArgument)
{
    WriteExport(WorkedExample(), QStringLiteral("run7.asc"));
    const WindowArguments arguments = ParseWindowArguments({"quorvel", "run7.asc"});
    form_->show();
    // Guarded() returns true when the load succeeds. The second window below shows the other
    // outcome: false, after the box.
    EXPECT_TRUE(form_->Guarded([&] { form_->OpenExport(arguments.file); }));
    EXPECT_EQ(form_->RichEdit1->Text(), ExportText(WorkedExample()));

    // A separate window with its own error list, so the first window's loaded export plays no part
    // in the failing start.
    auto second = std::make_unique<TForm1>();
    std::vector<QString> errors;
    second->ShowError = [&](const QString& text) { errors.push_back(text); };
    second->show();
    EXPECT_FALSE(second->Guarded([&] { second->OpenExport(QStringLiteral("gone.asc")); }));
    // The message repeats the name as it was given, here a relative one; the dialog and drop tests
    // pass full paths and get those back.
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Cannot open file gone.asc.")});
    EXPECT_TRUE(second->isVisible());
}

// The built program answers --help, --version and a bad option without any
// display to open a window on.
TEST(WindowProgram, AnswersWithoutADisplay)
{
    // The version and program macros expand to string literals; the version is joined to its
    // neighbours at compile time. A usage error must exit with 2, and its message goes to standard
    // error, followed by the usage line.
    const struct {
        QStringList arguments;
        int exitCode;
        const char* out;  // the start of standard output
        const char* err;  // the start of standard error
    } cases[] = {
        {{"--version"}, 0, "quorvel " QUORVEL_VERSION "\n", ""},
        {{"--help"}, 0, "Usage: quorvel [OPTION]... [FILE]\n", ""},
        {{"--bogus"}, 2, "", "quorvel: Unknown option 'bogus'.\nUsage: quorvel"},
    };
    for (const auto& c : cases) {
        QProcess program;
        // Starts from the full environment and takes out only what could lead to a display.
        // QT_QPA_PLATFORM goes too, because a value such as offscreen, set for the test run, would
        // let a window open without one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromUtf8(name));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUORVEL_WINDOW_PROGRAM), c.arguments);
        // Waits at most 20 seconds. A program that did not start or finish has no exit code or
        // output worth checking, so the test stops here.
        ASSERT_TRUE(program.waitForFinished(20000)) << c.arguments.join(u' ').toStdString();
        // The exit code means something only after a normal exit, so a crash is told apart first.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(program.readAllStandardOutput().startsWith(c.out)) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(program.readAllStandardError().startsWith(c.err)) << c.arguments.join(u' ').toStdString();
    }
    QProcess help;
    help.start(QStringLiteral(QUORVEL_WINDOW_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(20000));
    const QByteArray text = help.readAllStandardOutput();
    // The newlines around each heading require it to stand alone on its line, so a mention of the
    // word inside a sentence does not count.
    for (const char* section : {"\nOptions:\n", "\nInput format:\n", "\nExit status:\n", "\nEnvironment:\n", "\nExamples:\n"})
        EXPECT_TRUE(text.contains(section)) << section;
}

}  // namespace
}  // namespace quorvel
