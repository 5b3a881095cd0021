// The main window while it is busy (a load, a big "OK"), what it keeps
// after, and how the plot names what it shows.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tools/export_generator.h"
#include "window/elided_label.h"
#include "window/plot/plot_window.h"
#include "window/plot/series_map.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

// The process's resident memory in MB.
double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

using BusyTest = WindowTest;

// While an export loads (from a FIFO whose writer holds back its end), the
// commands that cannot run are disabled and "OK" does nothing; Esc (the
// window's "Cancel loading") stops the load, which leaves the pane as it
// was and says so; then all is enabled again.
TEST_F(BusyTest, DisablesItsCommandsWhileLoadingAndEscCancels)
{
    const std::string fifo = QFile::encodeName(Path(QStringLiteral("slow.asc"))).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The window refuses a FIFO no program writes to, so the writer must have
    // it open before the load starts; its open waits for a reader, which
    // this descriptor is until then (on a loaded machine the thread may
    // start after the load did).
    const int holder = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    std::atomic<bool> cancelled{false};
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        // The last write may come after the cancelled load closed its end:
        // EPIPE then, not a SIGPIPE that ends the test program (SIGPIPE of a
        // write goes to the writing thread, and a pending one dies with it).
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        opened = true;
        if (fd < 0)
            return;
        const std::string first = MakeExport(WorkedExample()).substr(0, 40);
        (void)!::write(fd, first.data(), first.size());
        while (!cancelled)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The reader hears the cancel once its read returns.
        (void)!::write(fd, "\n", 1);
        ::close(fd);
    });
    form_->RichEdit1->setPlainText(QStringLiteral("before"));
    form_->RichEdit1->document()->setModified(false);
    form_->Label1->SetStatus(QStringLiteral("earlier"));

    bool checked = false;
    auto* poll = new QTimer(form_.get());
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (!form_->Busy() || checked)
            return;
        checked = true;
        for (QAction* command : {form_->open1, form_->Save1, form_->OpenFile1})
            EXPECT_FALSE(command->isEnabled()) << command->text().toStdString();
        EXPECT_FALSE(form_->BitBtn2->isEnabled());
        EXPECT_FALSE(form_->BitBtn1->isEnabled());
        EXPECT_TRUE(form_->RichEdit1->isReadOnly());
        EXPECT_TRUE(form_->CancelLoad1->isEnabled());
        EXPECT_TRUE(form_->Label1->text().startsWith(QStringLiteral("Loading slow.asc…")))
            << form_->Label1->text().toStdString();
        form_->BitBtn2->click();
        QTest::keyClick(form_.get(), Qt::Key_Return);
        // Esc, as the window's shortcut map would trigger it.
        EXPECT_EQ(form_->CancelLoad1->shortcut(), QKeySequence(Qt::Key_Escape));
        form_->CancelLoad1->trigger();
        cancelled = true;
    });
    while (!opened)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(holder);
    poll->start(5);
    form_->OpenExport(Path(QStringLiteral("slow.asc")));
    poll->stop();
    cancelled = true;
    writer.join();

    EXPECT_TRUE(checked);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(InputText(), QStringLiteral("before"));
    EXPECT_EQ(OutputText(), QStringLiteral("\n"));  // "OK" made nothing
    EXPECT_EQ(form_->Label1->text(), QStringLiteral("Loading slow.asc cancelled"));
    EXPECT_FALSE(form_->Busy());
    for (QAction* command : {form_->open1, form_->Save1, form_->OpenFile1})
        EXPECT_TRUE(command->isEnabled()) << command->text().toStdString();
    EXPECT_TRUE(form_->BitBtn2->isEnabled());
    EXPECT_TRUE(form_->BitBtn1->isEnabled());
    EXPECT_FALSE(form_->RichEdit1->isReadOnly());
    EXPECT_FALSE(form_->CancelLoad1->isEnabled());
}

// A load refuses a line longer than 1 MB in a regular file, as the batch
// command's streamed reader does, and leaves the pane as it was.
TEST_F(BusyTest, RefusesALineLongerThanOneMegabyte)
{
    WriteAll(Path(QStringLiteral("long.asc")), "a\r\nb\r\n" + QByteArray((1 << 20) + 1, 'x') + "\r\n");
    form_->RichEdit1->setPlainText(QStringLiteral("before"));
    form_->RichEdit1->document()->setModified(false);
    EXPECT_FALSE(form_->Guarded([&] { form_->OpenExport(Path(QStringLiteral("long.asc"))); }));
    EXPECT_EQ(InputText(), QStringLiteral("before"));
    EXPECT_FALSE(form_->Busy());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(errors_[0].contains(QStringLiteral("Line 3 is longer than 1 MB"))) << errors_[0].toStdString();
}

// The plot and its reports name the export only while the pane holds it
// unchanged: after an edit (here B pasted over A) "(edited)"; text typed
// into an empty window has no name.
TEST_F(BusyTest, TheExportsNameOnlyWhileThePaneHoldsItUnchanged)
{
    WriteExport(WorkedExample(), QStringLiteral("day 1.asc"));
    ExportSpec other = WorkedExample();
    other.times = {"2", "3"};
    const QString pasted = QString::fromStdString(MakeExport(other));
    form_->AskToReplaceEdits = [](const QString&) { return true; };
    const struct {
        const char* name;
        std::function<void()> edit;
        QString traceName;
        QString title;
    } cases[] = {
        {"unchanged", [] {}, Path(QStringLiteral("day 1.asc")), QStringLiteral("Plot — day 1.asc")},
        {"B pasted over A",
         [&] {
             form_->RichEdit1->selectAll();
             form_->RichEdit1->insertPlainText(pasted);
         },
         QStringLiteral("(edited)"), QStringLiteral("Plot — (edited)")},
        {"a character typed", [&] { QTest::keyClicks(form_->RichEdit1, QStringLiteral(" ")); },
         QStringLiteral("(edited)"), QStringLiteral("Plot — (edited)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form_->OpenExport(Path(QStringLiteral("day 1.asc")));
        c.edit();
        Ok();
        ASSERT_TRUE(errors_.empty()) << errors_.front().toStdString();
        EXPECT_EQ(form_->TraceName(), c.traceName);
        EXPECT_EQ(form_->PlotWindow1->windowTitle(), c.title);
    }
    ClearAll();
    form_->RichEdit1->setPlainText(pasted);
    Ok();
    EXPECT_EQ(form_->TraceName(), QString());
    EXPECT_EQ(form_->PlotWindow1->windowTitle(), QStringLiteral("Plot"));
}

// What "OK" read is kept once, by the plot window, and let go when it is no
// longer needed: a 60 MB export's lines on "Open" of another (the main
// window kept them as long as it ran), its series (24 MB) on closing the
// plot window, which reads it again, crosshair and all, when shown again.
TEST_F(BusyTest, LetsTheLinesGoOnOpenAndTheSeriesOnClose)
{
    ExportSpec big = RandomExportSpec(3000, 1000, 5);
    WriteExport(big, QStringLiteral("big.asc"));
    WriteExport(WorkedExample(), QStringLiteral("small.asc"));
    const double fileMegabytes = static_cast<double>(QFileInfo(Path(QStringLiteral("big.asc"))).size()) / (1 << 20);
    ASSERT_GT(fileMegabytes, 40);

    form_->show();
    form_->Plot1->setChecked(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->PlotWindow1));
    form_->OpenExport(Path(QStringLiteral("big.asc")));
    // Its editable text is made aside first: the memory grows meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(form_->RichEdit1->EditableReady(), 60000);
    Ok();
    ASSERT_TRUE(errors_.empty());
    ASSERT_NE(form_->PlotWindow1->Ui().MapView->Shown(), nullptr);
    form_->PlotWindow1->SetCrosshair(412, 77);

    const double shown = ResidentMegabytes();
    form_->PlotWindow1->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->PlotWindow1->Ui().MapView->Shown(), nullptr);
    const double closed = ResidentMegabytes();
    EXPECT_GT(shown - closed, 16) << "the closed plot window kept its series";

    form_->Plot1->setChecked(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->PlotWindow1));
    ASSERT_NE(form_->PlotWindow1->Ui().MapView->Shown(), nullptr);
    EXPECT_EQ(form_->PlotWindow1->CrosshairColumn(), 412);
    EXPECT_EQ(form_->PlotWindow1->CrosshairRecord(), 77);
    form_->PlotWindow1->close();
    QCoreApplication::processEvents();

    const double beforeOpen = ResidentMegabytes();
    form_->OpenExport(Path(QStringLiteral("small.asc")));
    QCoreApplication::processEvents();
    const double afterOpen = ResidentMegabytes();
    EXPECT_GT(beforeOpen - afterOpen, 0.6 * fileMegabytes) << "the last OK's lines were kept after Open";
}

}  // namespace
}  // namespace quorvel
