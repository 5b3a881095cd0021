#pragma once

#include <QFileDialog>
#include <QMainWindow>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/peak_trace.h"

class QAction;
class QFrame;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace quorvel {

class PlotWindow;

// A file dialog that asks its owner before it closes on acceptance: when
// CanClose returns false the dialog stays open, so that after a failed save
// the user can pick another name.
class CheckedFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit CheckedFileDialog(QWidget* parent) : QFileDialog(parent) {}

    std::function<bool()> CanClose;

protected:
    // QFileDialog::accept() has already asked about replacing a file when
    // this runs, so the name is final here.
    void done(int result) override;
};

// The main window: the export on the left, the table on the right, "Clear
// all" and "OK" below, "File" -> "Open" / "Save" above.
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

    // Runs a command; a failure is shown in the error box and the command
    // counts as not done (false). No exception gets past it into Qt's loop.
    bool Guarded(const std::function<void()>& command);

    // Shows the error box's text; tests swap it to record what the user reads.
    std::function<void(const QString& text)> ShowError;
    // The regional decimal separator, read each time a command runs.
    std::function<char()> DecimalSeparator;

    QWidget* Panel1;
    QFrame* Panel2;
    QWidget* Panel3;
    QWidget* Panel4;
    QSplitter* Splitter1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPlainTextEdit* RichEdit1;
    QPlainTextEdit* Memo2;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* open1;
    QAction* Save1;
    CheckedFileDialog* SaveDialog1;
    CheckedFileDialog* OpenDialog1;

    // What the last successful "OK" found (with its peak record's row);
    // empty after "Clear all" and before the first "OK".
    const std::optional<PeakTrace>& LastTrace() const { return lastTrace_; }

    // "View" -> "Plot" shows and hides the plot window, which follows
    // LastTrace (window/plot/plot_view.cpp).
    QMenu* View1;
    QAction* Plot1;
    PlotWindow* PlotWindow1;

signals:
    // LastTrace has changed.
    void TraceChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreatePanes();
    void CreateMenu();
    void CreateDialogs();
    void CreatePlotView();
    void LoadExport(const QString& path);
    void AppendLines(const std::vector<std::string>& lines);

    std::optional<PeakTrace> lastTrace_;
};

}  // namespace quorvel
