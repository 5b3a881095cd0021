#include "window/plot/plot_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QSplitter>

#include <exception>
#include <new>

#include "conversion/error.h"
#include "conversion/number_text.h"
#include "window/error_box.h"
#include "window/plot/spectrum_axis.h"
#include "window/plot/trace_chart.h"

namespace quorvel {
namespace {

const QString kEmptyHint = QStringLiteral("Press OK to plot a trace");

QString Number(double value, char separator) { return QString::fromStdString(RealToText(value, separator)); }

QString TraceTitle(const PeakTrace& trace)
{
    QString title = QStringLiteral("Peak column %1").arg(trace.scan.peakColumn);
    if (!trace.peakLabel.empty())
        title += QStringLiteral(" (%1)").arg(QString::fromStdString(trace.peakLabel));
    return title;
}

}  // namespace

PlotWindow::PlotWindow(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    ShowError = [this](const QString& text) { ShowErrorBox(this, text); };
    setWindowTitle(QStringLiteral("Plot"));

    auto* charts = new QSplitter(Qt::Vertical, this);
    charts->setChildrenCollapsible(false);
    TraceView = new TraceChart(charts);
    TraceView->SetAxisTitles(QStringLiteral("time"), QStringLiteral("lambda"));
    SpectrumView = new TraceChart(charts);
    SpectrumView->SetAxisTitles(QStringLiteral("column"), QStringLiteral("value"));
    charts->setSizes({1, 1});  // an equal share each
    setCentralWidget(charts);

    File1 = menuBar()->addMenu(QStringLiteral("File"));
    SaveImage1 = File1->addAction(QStringLiteral("Save image…"));
    SaveImage1->setShortcut(QKeySequence::Save);
    File1->addSeparator();
    Close1 = File1->addAction(QStringLiteral("Close"));
    Close1->setShortcut(QKeySequence::Close);
    connect(SaveImage1, &QAction::triggered, this, &PlotWindow::SaveImage1Click);
    connect(Close1, &QAction::triggered, this, &QWidget::close);

    SaveDialog1 = new QFileDialog(this, QStringLiteral("Save image"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilters({QStringLiteral("PNG image (*.png)"), QStringLiteral("PDF document (*.pdf)")});
    SaveDialog1->setDefaultSuffix(QStringLiteral("png"));
    connect(SaveDialog1, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        SaveDialog1->setDefaultSuffix(filter.contains(QStringLiteral("*.pdf")) ? QStringLiteral("pdf")
                                                                                : QStringLiteral("png"));
    });

    resize(720, 760);
    Clear();
}

void PlotWindow::ShowTrace(const PeakTrace& trace, char separator)
{
    if (trace.scan.records == 0) {
        Clear();
        TraceView->Clear(QStringLiteral("The series has no records"));
        return;
    }
    // The peak record is marked on the trace too: the spectrum below is
    // the one taken at that time.
    const double peakTime = trace.times[static_cast<std::size_t>(trace.scan.peakRecord - 1)];
    TraceView->SetDecimalSeparator(separator);
    TraceView->SetTitle(TraceTitle(trace));
    TraceView->SetMarker(peakTime, trace.scan.peakValue);
    TraceView->SetPoints(trace.times, trace.values);

    const PeakRecordRow& row = trace.peakRow;
    const long long column = trace.scan.peakColumn;
    SpectrumView->SetDecimalSeparator(separator);
    SpectrumView->SetTitle(
        QStringLiteral("Peak record %1 (time %2)").arg(trace.scan.peakRecord).arg(Number(peakTime, separator)));
    if (column < 1 || row.values.size() < static_cast<std::size_t>(column)) {
        // A trace made without its peak record's row.
        SpectrumView->Clear(kEmptyHint);
        return;
    }
    const SpectrumAxis axis = SpectrumAxisOf(row, separator);
    SpectrumView->SetAxisTitles(QString::fromStdString(axis.title), QStringLiteral("value"));
    SpectrumView->SetMarker(axis.xs[static_cast<std::size_t>(column - 1)], row.values[static_cast<std::size_t>(column - 1)]);
    SpectrumView->SetPoints(axis.xs, row.values);
}

void PlotWindow::Clear()
{
    TraceView->SetTitle(QStringLiteral("Trace"));
    TraceView->Clear(kEmptyHint);
    SpectrumView->SetTitle(QStringLiteral("Spectrum of the peak record"));
    SpectrumView->SetAxisTitles(QStringLiteral("column"), QStringLiteral("value"));
    SpectrumView->Clear(kEmptyHint);
}

void PlotWindow::SaveImage(const QString& path)
{
    const auto format = QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0
                            ? TraceChart::ImageFormat::Pdf
                            : TraceChart::ImageFormat::Png;
    // Made whole in memory first; QSaveFile writes beside the target and
    // renames on commit, so a failure leaves an existing file as it was. The
    // flush is checked on its own: commit() (Qt 6.4) renames even when its
    // own flush failed.
    const QByteArray bytes = TraceChart::StackedImage({TraceView, SpectrumView}, format);
    QSaveFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit())
        throw Error("Cannot create file " + path.toStdString());
}

void PlotWindow::SaveImage1Click()
{
    // After a failed save the dialog comes back with the refused name, so
    // that the user can pick another.
    while (SaveDialog1->exec() == QDialog::Accepted) {
        const QString name = SaveDialog1->selectedFiles().value(0);
        QString message;
        try {
            SaveImage(name);
            return;
        } catch (const std::bad_alloc&) {
            message = QStringLiteral("Out of memory");
        } catch (const std::exception& error) {
            message = QString::fromUtf8(error.what());
        }
        ShowError(ErrorBoxText(message));
        SaveDialog1->selectFile(name);
    }
}

void PlotWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    emit Closed();
}

}  // namespace quorvel
