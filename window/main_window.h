#pragma once

#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/peak_trace.h"
#include "conversion/series.h"
#include "window/checked_file_dialog.h"
#include "window/export_pane.h"

class QAction;
class QEventLoop;
class QCloseEvent;
class QFrame;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace quorvel {

class ExportReading;
class PlotColumnChoice;
class ElidedLabel;
class PlotWindow;

// The main window: the export on the left, the table on the right, a status
// line, "Clear all" and "OK" below, "File" -> "Open" / "Save" / "Open
// file..." / "Quit" above.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    // The commands. Each may throw quorvel::Error; the menu, the buttons and
    // the dialogs run them through Guarded.
    void open1Click(QObject* Sender);
    void Save1Click(QObject* Sender);
    void SaveDialog1CanClose(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void OpenDialog1CanClose(QObject* Sender);
    void OpenFile1Click(QObject* Sender);
    void Quit1Click(QObject* Sender);

    // Loads the export at `path` into the input pane, exactly as "Open"
    // loads v457.asc: "Open", "Open file...", a dropped file and the FILE
    // argument all come here. Read fully (on a thread of its own, while the
    // window is served and the status line tells how far it is) before the
    // pane is touched: on a failure it throws and the pane stays as it was;
    // cancelled (Esc, CancelLoad1), it says so and leaves the pane too. Over
    // a pane the user has edited since it was loaded (or typed into) it asks
    // first (AskToReplaceEdits), and on Cancel leaves the pane as it is.
    void OpenExport(const QString& path);

    // While an export loads or a big "OK" runs: the commands that cannot run
    // then ("OK", "Clear all", "Open", "Open file…", "Save") are disabled,
    // the panes read-only and drops refused, so what the user sends meanwhile
    // is dropped, not queued to run afterwards; the window paints on.
    bool Busy() const { return busy_; }

    // Runs a command through RunGuarded: a failure is shown in the error box
    // (ShowError) and the command counts as not done (false). No exception
    // gets past it into Qt's loop.
    bool Guarded(const std::function<void()>& command);

    // Moves (and if need be shrinks) the window so that its frame lies in
    // `available`; left where it is when it fits.
    void FitOnScreen(const QRect& available);
    // Its frame's margins (the classic frame's until it is shown).
    QMargins FrameMargins() const;

    // The result of the last successful "OK"; empty at start and after
    // "Clear all". TraceChanged() follows each change.
    const std::optional<PeakTrace>& LastTrace() const { return lastTrace_; }

    // Shows the error box's text; tests swap it to record what the user reads.
    std::function<void(const QString& text)> ShowError;
    // The regional decimal separator, read each time a command runs.
    std::function<char()> DecimalSeparator;
    // Asked on closing while the output pane holds a table that no save has
    // written: Save, Discard or Cancel. Tests swap it.
    std::function<QMessageBox::StandardButton()> AskToSaveTable;
    // Asked before a load replaces edits in the input pane: true to replace
    // them with `fileName`'s export, false to keep them. Tests swap it.
    std::function<bool(const QString& fileName)> AskToReplaceEdits;

    QWidget* Panel1;
    QFrame* Panel2;
    QWidget* Panel3;
    QWidget* Panel4;
    QSplitter* Splitter1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    ElidedLabel* Label1;
    ExportPane* RichEdit1;
    QPlainTextEdit* Memo2;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* open1;
    QAction* Save1;
    QAction* OpenFile1;
    QAction* Quit1;
    // Esc while an export loads: stops reading it.
    QAction* CancelLoad1;
    // Esc while the first edit of a big export waits for its editable text:
    // gives the edit up (ExportPane::GiveUpPendingEdit).
    QAction* GiveUpEdit1;
    CheckedFileDialog* SaveDialog1;
    CheckedFileDialog* OpenDialog1;

    // "View" -> "Plot" shows and hides the plot window, which follows
    // LastTrace (window/plot_view.cpp). The column the user picks there is
    // the one the next "OK" takes; empty, the peak column.
    QMenu* View1;
    QAction* Plot1;
    PlotWindow* PlotWindow1;
    PlotColumnChoice* ColumnChoice1;
    // Where the plot window opens the first time it is shown: as it was
    // left in the last run (Settings), else beside this window within
    // `available`, never over "OK" and "Clear all"; cut to the area.
    void PlacePlotWindow(const QRect& available);
    // The separator the last "OK" read with; the export loaded last (empty
    // when none, or after "Clear all").
    char LastSeparator() const { return lastSeparator_; }
    const QString& ExportPath() const { return exportPath_; }
    // What the last "OK" converted, as the plot and its reports name it: the
    // export's path while the pane held it unchanged, "(edited)" once it
    // was changed, empty for text typed in.
    const QString& TraceName() const { return traceName_; }

signals:
    // LastTrace has changed.
    void TraceChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Drops of files on the panes (whose own drop would paste the file's
    // name) and on the rest of the window.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreatePanes();
    void CreateMenu();
    void CreateDialogs();
    void CreatePlotView();
    void OkClicked();
    // "OK"'s conversion of the input pane: on success the table is appended
    // and nothing comes back; a refusal comes back with the status saying it.
    std::optional<PaneRefusal> ConvertInputPane();
    bool SaveOutput();
    bool DropsFile(QEvent* event);
    void AppendLines(const std::vector<std::string>& lines);
    class BusyScope;
    void SetBusy(bool busy);
    // Runs `work` with the window busy (already busy: as it is).
    void RunBusy(const std::function<void()>& work);
    std::optional<LineList> ReadExport(const QString& path);
    template <class Work>
    auto RunAside(Work work) -> decltype(work());

    std::optional<PeakTrace> lastTrace_;
    char lastSeparator_ = '.';
    QString traceName_;
    // The last "OK"'s lines on their way to the plot window, which takes
    // them (TraceChanged) and alone keeps them: read for its map, read
    // again after it was closed, let go on "Open" and "Clear all".
    std::function<std::shared_ptr<const Series>()> seriesForPlot_;
    bool busy_ = false;
    bool closeWhenIdle_ = false;             // closed while busy: closes once it is not
    ExportReading* reading_ = nullptr;       // the load under way
    QWidget* focusBeforeBusy_ = nullptr;
    QString exportPath_;
    QString lastFolder_;                     // of the last export loaded
    bool tableUnsaved_ = false;              // a table appended since the last save
    bool plotPlaced_ = false;                // PlacePlotWindow has run
};

}  // namespace quorvel
