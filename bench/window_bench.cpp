// "Open" then "OK" in the main window, in-process, on an export written as
// v457.asc to a temporary folder: 101 x 100 (the largest series the old tool
// took) and 1000 x 1000. The window is shown on the offscreen platform, and
// the events the two commands leave behind (layout, scroll bars, painting)
// are processed inside the timing: the user waits for those too.
//
// Besides the whole, each step of the two commands is timed alone on the
// big export, so that a slow "Open" shows whether the reading, the text
// conversion or the edit pane takes the time. OpenStepFillPane gives the
// pane a block per line, as plain setPlainText does: the seconds it takes are
// why the window puts a big export in several lines to a block.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QString>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tools/export_generator.h"
#include "loader/export_loader.h"
#include "conversion/line_list.h"
#include "window/main_window.h"
#include "window/plot/plot_window.h"
#include "window/plot/trace_chart.h"
#include "conversion/peak_trace.h"
#include "test_support/wrappers.h"

namespace {

// One folder per run, made current so that "Open" finds v457.asc in it.
class ExportFolder {
public:
    // Writes the export as v457.asc unless that size is there already.
    void Use(int records, int values) {
        if (current_ != std::make_pair(records, values)) {
            QFile file(folder_.filePath(QStringLiteral("v457.asc")));
            const std::string bytes = quorvel::MakeExport(quorvel::RandomExportSpec(records, values, 1));
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            current_ = {records, values};
        }
        QDir::setCurrent(folder_.path());
    }
    QString Path() const { return folder_.filePath(QStringLiteral("v457.asc")); }

private:
    QTemporaryDir folder_;
    std::pair<int, int> current_{-1, -1};
};

ExportFolder& Folder() {
    static ExportFolder folder;
    return folder;
}

std::unique_ptr<quorvel::TForm1> ShownWindow() {
    auto window = std::make_unique<quorvel::TForm1>();
    window->DecimalSeparator = [] { return ','; };
    window->ShowError = [](const QString& text) { std::fprintf(stderr, "error box: %s\n", qPrintable(text)); };
    window->show();
    QApplication::processEvents();
    return window;
}

void OpenAndOk(benchmark::State& state) {
    Folder().Use(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto window = ShownWindow();
    for (auto _ : state) {
        state.PauseTiming();
        window->BitBtn1Click(nullptr);  // "Clear all": every run starts from empty panes
        QApplication::processEvents();
        state.ResumeTiming();
        window->open1Click(nullptr);
        window->BitBtn2Click(nullptr);
        QApplication::processEvents();
    }
    state.counters["table_lines"] = static_cast<double>(window->Memo2->document()->blockCount());
}
BENCHMARK(OpenAndOk)->Args({101, 100})->Args({1000, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

// Until the queued redraws (the charts' replot, then the painting) are done.
void Drain() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void OkWithPlot(benchmark::State& state) {
    Folder().Use(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto window = ShownWindow();
    window->open1Click(nullptr);
    window->Plot1->setChecked(state.range(2) != 0);
    Drain();
    for (auto _ : state) {
        state.PauseTiming();
        window->Memo2->clear();
        Drain();
        state.ResumeTiming();
        window->BitBtn2Click(nullptr);
        Drain();
    }
    state.counters["plotted_points"] = static_cast<double>(window->LastTrace()->times.size());
}
BENCHMARK(OkWithPlot)
    ->ArgNames({"records", "values", "plot"})
    ->Args({101, 100, 0})
    ->Args({101, 100, 1})
    ->Args({10000, 100, 0})
    ->Args({10000, 100, 1})
    ->Args({1000, 1000, 0})
    ->Args({1000, 1000, 1})
    ->Args({10000, 1000, 0})
    ->Args({10000, 1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A click on the map to both charts redrawn: the crosshair moves to another
// column and record, the trace and the spectrum follow and are painted. The
// map itself is not drawn again (its grid changes with the view only).
void MapClick(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Folder().Use(records, 1000);
    const auto window = ShownWindow();
    window->open1Click(nullptr);
    window->Plot1->setChecked(true);
    window->BitBtn2Click(nullptr);
    Drain();
    long long column = 1;
    for (auto _ : state) {
        column = column % 1000 + 7;
        window->PlotWindow1->SetCrosshair(column, (column * 13) % records + 1);
        Drain();
    }
}
BENCHMARK(MapClick)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();


// The plot's share alone, on the trace an "OK" made: both charts given their
// points and drawn; then the hover readout, which looks at every point.
// A shown window that has converted a records x 100 export, its plot open.
std::unique_ptr<quorvel::TForm1> PlottedWindow(benchmark::State& state) {
    Folder().Use(static_cast<int>(state.range(0)), 100);
    auto window = ShownWindow();
    window->open1Click(nullptr);
    window->BitBtn2Click(nullptr);
    window->Plot1->setChecked(true);
    Drain();
    return window;
}

void PlotStepShowTrace(benchmark::State& state) {
    const auto window = PlottedWindow(state);
    for (auto _ : state) {
        window->PlotWindow1->ShowTrace(*window->LastTrace(), ',');
        Drain();
    }
}
BENCHMARK(PlotStepShowTrace)->Arg(101)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlotStepHover(benchmark::State& state) {
    const auto window = PlottedWindow(state);
    quorvel::TraceChart* chart = window->PlotWindow1->Ui().TraceView;
    const QPointF middle(chart->width() / 2.0, chart->height() / 2.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart->ReadoutAt(middle));
        Drain();
    }
}
BENCHMARK(PlotStepHover)->Arg(101)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// "OK" alone on an export as "Open" loaded it: the pane is unchanged, so the
// loaded lines are converted without reading the pane's text back. Against
// it, "OK" after an edit that leaves the text as it was, which must read the
// pane. The output pane is emptied between runs, outside the timing.
void OkOnPane(benchmark::State& state, bool edited) {
    Folder().Use(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto window = ShownWindow();
    window->open1Click(nullptr);
    if (edited) {
        // Typed, as a user edits: a big export's view becomes the editable
        // text at the first key.
        QWidget* pane = window->RichEdit1;
        QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(pane->focusProxy() ? pane->focusProxy() : pane, &x);
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(pane, &back);
    }
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        window->Memo2->clear();
        QApplication::processEvents();
        state.ResumeTiming();
        window->BitBtn2Click(nullptr);
        QApplication::processEvents();
    }
    state.counters["unchanged"] = window->RichEdit1->ShowsExportUnchanged() ? 1 : 0;
}
void OkOnUnchangedPane(benchmark::State& state) { OkOnPane(state, false); }
void OkOnEditedPane(benchmark::State& state) { OkOnPane(state, true); }
BENCHMARK(OkOnUnchangedPane)->Args({101, 100})->Args({1000, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OkOnEditedPane)->Args({1000, 1000})->Args({10000, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

// The first key typed into a big export, which the window shows in a view
// of its loaded lines: from the key to the text editable with the key in it
// and painted. The export is loaded again before each run, outside the
// timing, and the window is then served while the user reads: reading_ms
// 0, the key comes at once; -1, it comes once the pane's editable text is
// made aside (made_s: how long that took after the load, the window
// served meanwhile); N, after N ms. The time runs until the key is in the
// editable text: a key that comes before the text is made returns at once
// and is kept, the window served, until the text is made (key_ms: how long
// the key's event itself took; next_key_ms: a second key, typed into the
// editable text, painted).
void FirstEdit(benchmark::State& state) {
    Folder().Use(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int reading = static_cast<int>(state.range(2));
    const auto window = ShownWindow();
    bool keyInText = true;
    double made = 0;
    double keyEvent = 0;
    double nextKey = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window->BitBtn1Click(nullptr);
        window->Memo2->clear();
        window->open1Click(nullptr);
        QElapsedTimer read;
        read.start();
        if (reading < 0) {
            while (window->RichEdit1->Viewing() && !window->RichEdit1->EditableReady())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            made += read.elapsed() / 1000.0;
        } else {
            do QApplication::processEvents(QEventLoop::AllEvents, 50);
            while (read.elapsed() < reading);
        }
        QWidget* pane = window->RichEdit1;
        QWidget* target = pane->focusProxy() ? pane->focusProxy() : pane;
        state.ResumeTiming();
        QElapsedTimer key;
        key.start();
        QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(target, &x);
        keyEvent += static_cast<double>(key.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
        // Without a time limit: with one, processEvents does not wait for
        // events but polls, and that took a core from the making.
        while (window->RichEdit1->Viewing() && window->RichEdit1->EditPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        // A key more into the editable text, painted: what each key of the
        // edit costs in its block of lines.
        QElapsedTimer next;
        next.start();
        QKeyEvent y(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
        QApplication::sendEvent(window->RichEdit1, &y);
        QApplication::processEvents();
        nextKey += static_cast<double>(next.nsecsElapsed()) / 1e6;
        keyInText = keyInText && !window->RichEdit1->Viewing() && window->RichEdit1->Text().startsWith(u"xy");
        state.ResumeTiming();
    }
    state.counters["key_in_text"] = keyInText ? 1 : 0;
    state.counters["key_ms"] = keyEvent / static_cast<double>(state.iterations());
    state.counters["next_key_ms"] = nextKey / static_cast<double>(state.iterations());
    if (reading < 0) state.counters["made_s"] = made / static_cast<double>(state.iterations());
}
BENCHMARK(FirstEdit)
    ->ArgNames({"records", "values", "reading_ms"})
    ->Args({1000, 1000, 0})
    ->Args({10000, 1000, 0})
    ->Args({10000, 1000, -1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// "Clear all" on the big export, one undoable step per pane.
void ClearAllBig(benchmark::State& state) {
    Folder().Use(1000, 1000);
    const auto window = ShownWindow();
    for (auto _ : state) {
        state.PauseTiming();
        window->open1Click(nullptr);
        window->BitBtn2Click(nullptr);
        QApplication::processEvents();
        state.ResumeTiming();
        window->BitBtn1Click(nullptr);
        QApplication::processEvents();
    }
}
BENCHMARK(ClearAllBig)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pasting the big export into the emptied input pane: it goes in grouped, as
// "Open" puts it in.
void PasteBigExport(benchmark::State& state) {
    Folder().Use(1000, 1000);
    const auto window = ShownWindow();
    QApplication::clipboard()->setText(QString::fromStdString(
        quorvel::LoadExportFile(QFile::encodeName(Folder().Path()).toStdString())));
    for (auto _ : state) {
        state.PauseTiming();
        window->RichEdit1->clear();
        QApplication::processEvents();
        state.ResumeTiming();
        window->RichEdit1->paste();
        QApplication::processEvents();
    }
    state.counters["blocks"] = window->RichEdit1->document()->blockCount();
}
BENCHMARK(PasteBigExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The steps of "Open" and "OK" on the big export -------------------------

std::string& BigText() {
    static std::string text = [] {
        Folder().Use(1000, 1000);
        return quorvel::LoadExportFile(QFile::encodeName(Folder().Path()).toStdString());
    }();
    return text;
}

// "Open" reads the file as lines, which "OK" then converts while the pane is
// unchanged.
void OpenStepReadFile(benchmark::State& state) {
    BigText();
    const std::string path = QFile::encodeName(Folder().Path()).toStdString();
    for (auto _ : state) benchmark::DoNotOptimize(quorvel::LoadExportLines(path));
}
BENCHMARK(OpenStepReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenStepToQString(benchmark::State& state) {
    const std::string& text = BigText();
    for (auto _ : state) benchmark::DoNotOptimize(QString::fromStdString(text));
}
BENCHMARK(OpenStepToQString)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenStepFillPane(benchmark::State& state) {
    const QString text = QString::fromStdString(BigText());
    const auto window = ShownWindow();
    for (auto _ : state) {
        state.PauseTiming();
        window->RichEdit1->clear();
        QApplication::processEvents();
        state.ResumeTiming();
        window->RichEdit1->setPlainText(text);
        QApplication::processEvents();
    }
}
BENCHMARK(OpenStepFillPane)->Unit(benchmark::kMillisecond)->UseRealTime();

void OkStepPaneText(benchmark::State& state) {
    const auto window = ShownWindow();
    window->RichEdit1->setPlainText(QString::fromStdString(BigText()));
    for (auto _ : state) {
        QString text = window->RichEdit1->document()->toRawText();
        text.replace(QChar::ParagraphSeparator, u'\n');
        benchmark::DoNotOptimize(text.toStdString());
    }
}
BENCHMARK(OkStepPaneText)->Unit(benchmark::kMillisecond)->UseRealTime();

void OkStepConvert(benchmark::State& state) {
    for (auto _ : state) {
        const quorvel::LineList lines(BigText());
        benchmark::DoNotOptimize(quorvel::ExtractPeakTrace(lines, ','));
    }
}
BENCHMARK(OkStepConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
