#include "window/main_window.h"
#include "window/elided_label.h"
#include "window/tests/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "conversion/error.h"
#include "window/error_box.h"
#include "window/locale.h"
#include "tools/export_generator.h"
#include "loader/export_loader.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "test_support/wrappers.h"

namespace quorvel {
namespace {

// ---------------------------------------------------------------------------
// The road: "Open" -> "OK" -> "Save", with what the user did on the way.

struct RoadCase {
    const char* name;
    bool clearFirst;
    const char* typedInOutput;  // typed at the end of the output pane, no line break
    int okPresses;
    QByteArray saved;
};

void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }

class Road : public WindowTest, public testing::WithParamInterface<RoadCase> {};

TEST_P(Road, SavesTheOutputPaneByteForByte)
{
    const RoadCase& road = GetParam();
    WriteExport(WorkedExample());
    if (road.clearFirst)
        ClearAll();
    if (*road.typedInOutput) {
        form_->Memo2->moveCursor(QTextCursor::End);
        QTest::keyClicks(form_->Memo2, QString::fromUtf8(road.typedInOutput));
    }
    Open();
    for (int i = 0; i < road.okPresses; ++i)
        Ok();
    const QString target = Path(QStringLiteral("table.dat"));
    EXPECT_EQ(SaveAs({target}), 1);

    EXPECT_TRUE(errors_.empty()) << errors_.front().toStdString();
    EXPECT_EQ(ReadAll(target), road.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Road,
    testing::Values(
        // The output pane starts with one empty line: it stays first.
        RoadCase{"FreshWindow", false, "", 1, "\r\n" + kTable + "\r\n"},
        RoadCase{"NothingConverted", false, "", 0, "\r\n"},
        RoadCase{"AfterClearAll", true, "", 1, kTable + "\r\n"},
        RoadCase{"OkTwice", false, "", 2, "\r\n" + kTable + "\r\n" + kTable + "\r\n"},
        RoadCase{"ClearAllAndNothingElse", true, "", 0, ""},
        // A line typed without a break gets one before the header, and the
        // table's last line then has none.
        RoadCase{"TypedWithoutFinalBreak", false, "note", 1, "\r\nnote\r\n" + kTable},
        RoadCase{"TypedAfterClearAll", true, "note", 1, "note\r\n" + kTable}),
    [](const testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Failing commands: the exact box text, and both panes as they were.

struct FailureCase {
    const char* name;
    bool writeExport;        // v457.asc holds the export below
    const char* badTime2;    // replaces the time of record 2 when not null
    const char* badValue22;  // replaces value 2 of record 2 when not null
    bool ok;                 // the failing command: "OK" (else "Open")
    const char* message;     // "%cwd%" stands for the current folder
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class Failure : public WindowTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, ShowsTheMessageAndChangesNothing)
{
    const FailureCase& failure = GetParam();
    ExportSpec series = WorkedExample();
    if (failure.badTime2)
        series.times[1] = failure.badTime2;
    if (failure.badValue22)
        series.values[1][1] = failure.badValue22;
    if (failure.writeExport) {
        WriteExport(series);
        Open();
        ASSERT_TRUE(errors_.empty());
    } else {
        form_->RichEdit1->setPlainText(QStringLiteral("typed by hand\nsecond line"));
    }
    form_->Memo2->setPlainText(QStringLiteral("an earlier table\nkept as it is"));
    const QString input = InputText();
    const QString output = OutputText();

    if (failure.ok)
        Ok();
    else
        Open();

    QString expected = QString::fromUtf8(failure.message);
    expected.replace(QStringLiteral("%cwd%"), QDir::currentPath());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], expected);
    EXPECT_EQ(InputText(), input);
    EXPECT_EQ(OutputText(), output);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Failure,
    testing::Values(
        FailureCase{"OpenWithoutExport", false, nullptr, nullptr, false,
                    "Cannot open file %cwd%/v457.asc."},
        FailureCase{"MalformedTime", true, "1.x", nullptr, true,
                    "'1,x' is not a valid floating point value."},
        // A non-breaking space looks like a space but is not one: the value
        // must be refused, not read as 7.
        FailureCase{"NonBreakingSpaceInValue", true, nullptr, "7\xc2\xa0", true,
                    "'7\xc2\xa0' is not a valid floating point value."},
        FailureCase{"NoExportInPane", false, nullptr, nullptr, true,
                    "Line 6 is missing: the text ends with line 2."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The save dialog.

TEST_F(WindowTest, CancelledSaveWritesNothing)
{
    WhenModalShows([&] { form_->SaveDialog1->reject(); });
    form_->Save1->trigger();
    EXPECT_TRUE(QDir::current().entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(WindowTest, SaveAddsTheDefaultSuffix)
{
    EXPECT_EQ(SaveAs({Path(QStringLiteral("table"))}), 1);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("table.dat"))), "\r\n");
}

TEST_F(WindowTest, SaveIntoAMissingFolderFailsAndTheDialogStaysOpen)
{
    const QString missing = Path(QStringLiteral("no such folder/table.dat"));
    const QString good = Path(QStringLiteral("table.dat"));
    EXPECT_EQ(SaveAs({missing, good}), 2);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], QStringLiteral("Cannot create file %1.").arg(missing));
    EXPECT_EQ(ReadAll(good), "\r\n");
}

TEST_F(WindowTest, TheLongestNameIsReplacedWholeThroughAShorterTemporaryName)
{
    // The longest name the folder takes: a temporary name made by adding to
    // it would not fit, and writing the file in place would truncate it
    // first. The writer names its temporary file from a shortened name, so
    // the table replaces the old one whole and nothing else is left.
    const QString existing = Path(QString(251, u'x') + QStringLiteral(".dat"));
    WriteAll(existing, "old table\r\n1    2\r\n");
    ClearAll();
    WriteExport(WorkedExample());
    Open();
    Ok();

    EXPECT_EQ(SaveAs({existing}), 1);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(ReadAll(existing), kTable + "\r\n");
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // the export and the table
}

TEST_F(WindowTest, SaveReplacesAnExistingFileAfterAsking)
{
    const QString target = Path(QStringLiteral("table.dat"));
    WriteAll(target, "a much longer old table that must not leave a tail behind\r\n");
    EXPECT_EQ(SaveAs({target}), 1);
    EXPECT_EQ(ReadAll(target), "\r\n");
}

// ---------------------------------------------------------------------------
// Saves the file system refuses: the box (or the dialog simply staying open),
// every file there byte-identical with no temporary left behind, and the
// window going on: the table saved once the fault is gone, "OK" still working.

// Every file under `root` with its bytes.
std::map<QString, QByteArray> FilesUnder(const QString& root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = ReadAll(path);
    }
    return files;
}

// Where a row saves to, prepared in the window's folder.
struct SavePlace {
    QString target;              // the name given to the save dialog
    QString watched;             // the folder whose files must stay as they were
    std::function<void()> lift;  // ends the fault
    std::string skip;            // why the row cannot run here, if it cannot
};

struct SaveFaultCase {
    const char* name;
    std::function<SavePlace(const QString& folder)> prepare;
    bool box;  // "Cannot create file <target>." shows; else the dialog opens the folder
};

void PrintTo(const SaveFaultCase& c, std::ostream* out) { *out << c.name; }

const QByteArray kOldTable = "old table\r\n1    2\r\n";

SavePlace ReadOnlyFolder(const QString& folder)
{
    if (geteuid() == 0)
        return {{}, {}, {}, "root writes into read-only folders"};
    const QString locked = folder + QStringLiteral("/locked");
    QDir().mkdir(locked);
    WriteAll(locked + QStringLiteral("/table.dat"), kOldTable);
    const auto writable = QFile::permissions(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    return {locked + QStringLiteral("/table.dat"), locked, [=] { QFile::setPermissions(locked, writable); }, {}};
}

SavePlace FolderName(const QString& folder)
{
    const QString named = folder + QStringLiteral("/tables.dat");
    QDir().mkdir(named);
    WriteAll(named + QStringLiteral("/inside.dat"), kOldTable);
    return {named, named, {}, {}};
}

// A disk that takes no more bytes, for any user and on any file system: the
// process may not write past 8 bytes into a file (EFBIG, as ENOSPC would be).
SavePlace FileSizeLimit(const QString& folder)
{
    const QString target = folder + QStringLiteral("/table.dat");
    WriteAll(target, kOldTable);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = 8;
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    return {target, folder, [=] {
                setrlimit(RLIMIT_FSIZE, &before);
                std::signal(SIGXFSZ, SIG_DFL);
            },
            {}};
}

// QUORVEL_SMALL_FS names a folder on a small file system of its own (e.g.
// a 64 KB tmpfs): the row fills it up, saves onto an old file there and
// frees it again. QSaveFile writes a temporary file beside the target, so
// /dev/full cannot stand in for it.
SavePlace FullFileSystem(const QString&)
{
    const QByteArray small = qgetenv("QUORVEL_SMALL_FS");
    if (small.isEmpty())
        return {{}, {}, {}, "set QUORVEL_SMALL_FS to a folder on a small file system"};
    auto place = std::make_shared<QTemporaryDir>(QString::fromLocal8Bit(small) + QStringLiteral("/quorvel-XXXXXX"));
    if (!place->isValid())
        return {{}, {}, {}, "cannot create a folder in QUORVEL_SMALL_FS"};
    const QString target = place->filePath(QStringLiteral("table.dat"));
    WriteAll(target, kOldTable);
    QFile filler(place->filePath(QStringLiteral("filler")));
    filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    const QByteArray block(4096, 'f');
    while (filler.size() < 64 * 1024 * 1024 && filler.write(block) == block.size()) {
    }
    filler.close();
    if (filler.size() >= 64 * 1024 * 1024)
        return {{}, {}, [place] { place->remove(); }, "QUORVEL_SMALL_FS holds more than 64 MB"};
    return {target, place->path(), [place] { place->remove(); }, {}};
}

class SaveFault : public WindowTest, public testing::WithParamInterface<SaveFaultCase> {
protected:
    void Lift()
    {
        if (place_.lift)
            std::exchange(place_.lift, nullptr)();
    }
    void TearDown() override
    {
        Lift();
        WindowTest::TearDown();
    }
    SavePlace place_;
};

TEST_P(SaveFault, KeepsEveryFileAndTheWindowGoesOn)
{
    const SaveFaultCase& fault = GetParam();
    WriteExport(WorkedExample());
    ClearAll();
    Open();
    Ok();
    place_ = fault.prepare(folder_.path());
    if (!place_.skip.empty())
        GTEST_SKIP() << place_.skip;
    const auto before = FilesUnder(place_.watched);

    EXPECT_EQ(SaveAs({place_.target}), 0);  // the dialog stayed open; then cancelled
    if (fault.box)
        EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("Cannot create file %1.").arg(place_.target)});
    else
        EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(FilesUnder(place_.watched), before);

    Lift();
    // The name field may still hold the refused name, with the focus, and
    // selectFile leaves a field being typed in alone: the user's new name
    // goes in before the dialog shows.
    const QString good = Path(QStringLiteral("good.dat"));
    form_->SaveDialog1->selectFile(good);
    EXPECT_EQ(SaveAs({good}), 1);
    EXPECT_EQ(ReadAll(good), kTable + "\r\n");
    Ok();
    EXPECT_EQ(OutputText(), QString::fromUtf8(kTable + "\r\n" + kTable + "\r\n").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

INSTANTIATE_TEST_SUITE_P(
    Window, SaveFault,
    testing::Values(SaveFaultCase{"ReadOnlyFolder", ReadOnlyFolder, true},
                    // The dialog takes a folder's name as a place to look in.
                    SaveFaultCase{"FolderName", FolderName, false},
                    SaveFaultCase{"FileSizeLimit", FileSizeLimit, true},
                    SaveFaultCase{"FullFileSystem", FullFileSystem, true}),
    [](const testing::TestParamInfo<SaveFaultCase>& info) { return std::string(info.param.name); });

// A folder's name that reaches the save itself (a dialog of the platform
// may hand it over) is refused with the box, and the folder stays as it was.
TEST_F(WindowTest, SavingOntoAFolderShowsTheBox)
{
    const SavePlace place = FolderName(folder_.path());
    const auto before = FilesUnder(place.watched);
    form_->SaveDialog1->selectFile(place.target);
    EXPECT_FALSE(form_->SaveDialog1->CanClose());
    EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("Cannot create file %1.").arg(place.target)});
    EXPECT_EQ(FilesUnder(place.watched), before);
}

// ---------------------------------------------------------------------------
// The open dialog on an old-style export (lone CR line ends).

TEST_F(WindowTest, OpenDialogLoadsTheChosenExport)
{
    const QString chosen = Path(QStringLiteral("series.asc"));
    ExportSpec series = WorkedExample();
    series.lineEnd = "\r";  // an old-style export: the pane still gets '\n'
    WriteExport(series, QStringLiteral("series.asc"));
    WhenModalShows([&] {
        form_->OpenDialog1->selectFile(chosen);
        static_cast<QDialog*>(form_->OpenDialog1)->accept();
        if (form_->OpenDialog1->isVisible())
            form_->OpenDialog1->reject();
    });
    form_->OpenDialog1->exec();

    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(InputText(), QString::fromStdString(MakeExport(series)).replace(u'\r', u'\n'));
    Ok();
    EXPECT_EQ(OutputText(), QString::fromUtf8("\n" + kTable + "\n").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// A big export goes into the pane several lines to a block, since a block
// per line takes seconds on a million lines. It must still read back,
// convert and take an edit exactly as the lines of the file.
TEST_F(WindowTest, BigExportReadsBackConvertsAndEditsAsItsLines)
{
    // 101 x 100, the old tool's largest series: some 15 000 lines.
    const ExportSpec series = RandomExportSpec(101, 100, 5);
    WriteExport(series);
    Open();
    ASSERT_TRUE(errors_.empty());
    std::string text = ExportBytesToText(MakeExport(series));
    EXPECT_EQ(form_->RichEdit1->toPlainText(), QString::fromStdString(text));
    // The case this test is about: lines sharing blocks.
    ASSERT_LT(form_->RichEdit1->document()->blockCount(), form_->RichEdit1->toPlainText().count(u'\n') / 2);

    // The first value of record 1 (line 241 counted from 0), typed over as
    // the series' new peak, somewhere inside a block of lines.
    std::size_t at = 0;
    for (int line = 0; line < 241; ++line)
        at = text.find('\n', at) + 1;
    const std::size_t end = text.find('#', at);
    QTextCursor cursor(form_->RichEdit1->document());
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral("99999"));
    text.replace(at, end - at, "99999");
    Ok();

    QString table = QStringLiteral("\n");
    for (const std::string& line : ExtractPeakTrace(LineList(text), ','))
        table += QString::fromStdString(line) + u'\n';
    ASSERT_TRUE(errors_.empty());
    EXPECT_EQ(OutputText(), table);
    EXPECT_TRUE(table.contains(QStringLiteral("    99999\n")));
}

// ---------------------------------------------------------------------------
// The guard and the real box.

TEST_F(WindowTest, GuardTurnsEveryFailureIntoTheBox)
{
    const struct {
        const char* name;
        std::function<void()> command;
        const char* text;
    } cases[] = {
        {"conversion error", [] { throw Error("'1,x' is not a valid floating point value"); },
         "'1,x' is not a valid floating point value."},
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory."},
        {"other library error", [] { throw std::out_of_range("index 7 of 3"); }, "index 7 of 3."},
        {"not an exception class", [] { throw 42; }, "Unknown error."},
    };
    for (const auto& c : cases) {
        errors_.clear();
        EXPECT_FALSE(form_->Guarded(c.command)) << c.name;
        ASSERT_EQ(errors_.size(), 1u) << c.name;
        EXPECT_EQ(errors_[0], QString::fromUtf8(c.text)) << c.name;
    }
    errors_.clear();
    EXPECT_TRUE(form_->Guarded([] {}));
    EXPECT_TRUE(errors_.empty());
}

TEST(ErrorBoxOnScreen, IsTheStandardErrorBoxWithTheApplicationsTitle)
{
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    TForm1 form;  // its own box, not a recorder
    form.show();

    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    WhenModalShows([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    form.open1->trigger();

    EXPECT_EQ(text, QStringLiteral("Cannot open file %1/v457.asc.").arg(QDir::currentPath()));
    EXPECT_EQ(title, ApplicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(form.isVisible());
    QDir::setCurrent(previous);
}

// ---------------------------------------------------------------------------
// Layout: the bar and the output pane keep their height and width, the
// input pane takes the rest; in the bar the buttons keep their distance from
// its right end and the status line takes the rest; tab order as the window
// was designed.

TEST_F(WindowTest, ResizeGivesTheInputPaneAllTheChange)
{
    form_->show();
    const auto check = [&](const char* when) {
        QCoreApplication::processEvents();
        const int right = form_->Panel2->width() - 510;  // 0 at the first width
        EXPECT_EQ(form_->Panel2->height(), 41) << when;
        EXPECT_EQ(form_->Panel3->width(), 253) << when;
        EXPECT_EQ(form_->BitBtn1->geometry(), QRect(340 + right, 8, 75, 25)) << when;
        EXPECT_EQ(form_->BitBtn2->geometry(), QRect(424 + right, 8, 75, 25)) << when;
        EXPECT_EQ(form_->Label1->geometry(), QRect(8, 8, 324 + right, 25)) << when;
        EXPECT_EQ(form_->Panel4->width() + form_->Splitter1->handleWidth() + 253, form_->Panel1->width())
            << when;
    };
    check("at start");
    form_->resize(900, 600);
    check("wider");
    form_->resize(600, 400);
    check("narrower");
    EXPECT_EQ(form_->Splitter1->handleWidth(), 3);
    EXPECT_EQ(form_->Splitter1->handle(1)->cursor().shape(), Qt::SizeHorCursor);
}

TEST_F(WindowTest, TabOrderAndTheDefaultButton)
{
    std::vector<QWidget*> order;
    QWidget* widget = form_->BitBtn2;
    do {
        if (widget->focusPolicy() & Qt::TabFocus && widget->window() == form_.get())
            order.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != form_->BitBtn2 && order.size() < 10);
    const std::vector<QWidget*> expected = {form_->BitBtn2, form_->BitBtn1, form_->Memo2, form_->RichEdit1};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(form_->BitBtn2->isDefault());
    // Enter in a pane is a line break; Enter that nothing else takes is "OK".
    QTest::keyClick(form_->Memo2, Qt::Key_Return);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(OutputText(), QStringLiteral("\n\n"));
    QTest::keyClick(form_.get(), Qt::Key_Return);
    EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("Line 6 is missing: the file is empty.")});
    // Tab moves on from a pane instead of typing a tab into it.
    EXPECT_TRUE(form_->Memo2->tabChangesFocus());
    EXPECT_TRUE(form_->RichEdit1->tabChangesFocus());
}

// The real regional settings: registered a second time in CTest under a
// German locale, where this must read ','. Skipped under any other.
TEST(SystemLocale, GermanSettingsReadComma)
{
    if (!qgetenv("LC_ALL").startsWith("de_DE"))
        GTEST_SKIP() << "runs under LC_ALL=de_DE.UTF-8";
    EXPECT_EQ(WindowDecimalSeparator(), ',');

    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    WriteAll(QDir::current().filePath(QStringLiteral("v457.asc")),
             QByteArray::fromStdString(MakeExport(WorkedExample())));
    TForm1 form;
    std::vector<QString> errors;
    form.ShowError = [&](const QString& text) { errors.push_back(text); };
    form.BitBtn1->click();
    form.open1->trigger();
    form.BitBtn2->click();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form.Memo2->toPlainText(), QString::fromUtf8(kTable + "\r\n").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QDir::setCurrent(previous);
}

}  // namespace
}  // namespace quorvel
