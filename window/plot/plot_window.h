#pragma once

#include <QMainWindow>

#include <functional>

#include "conversion/peak_trace.h"

class QAction;
class QCloseEvent;
class QFileDialog;
class QMenu;

namespace quorvel {

class TraceChart;

// The plot of the last table: the trace (each record's time and its value in
// the peak column) above the spectrum of the record that holds the peak,
// with the peak column marked. A window of its own beside the main window;
// it keeps nothing between runs.
class PlotWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlotWindow(QWidget* parent = nullptr);

    // Shows what "OK" found; the numbers in the regional format of
    // `decimalSeparator`.
    void ShowTrace(const PeakTrace& trace, char decimalSeparator);
    // Empty charts with the hint to press "OK".
    void Clear();

    // Both charts, one above the other, to `path`: a PDF when its suffix is
    // "pdf", else a PNG. All or nothing: on failure an existing file stays as
    // it was. Throws Error("Cannot create file <path>").
    void SaveImage(const QString& path);

    // "File" -> "Save image...": asks for a name until a save succeeds or the
    // dialog is cancelled; each failure shows the error box.
    void SaveImage1Click();

    // Shows the error box's text; tests swap it to record what the user reads.
    std::function<void(const QString& text)> ShowError;

    TraceChart* TraceView;
    TraceChart* SpectrumView;
    QMenu* File1;
    QAction* SaveImage1;
    QAction* Close1;
    QFileDialog* SaveDialog1;

signals:
    // The user closed the window.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace quorvel
