/*
 * Drives a plot window on its own, without the main form, by handing it a small trace made by hand
 * and reading back what its charts, dialogs and files hold. The fixture shows a fresh window for
 * each test, collects its error texts in a list and gives it a temporary folder for files. The
 * tests go from the charts' content and time axes through saving images, with and without
 * failures, to the settings and folders that a later window takes over. Such a later run is played
 * by building a second window in the same process.
 */
#include "window/plot/plot_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "conversion/error.h"
#include "test_support/file_size_limit.h"
#include "window/checked_file_dialog.h"
#include "window/plot/tests/plot_test_support.h"
#include "window/plot/fit_panel.h"
#include "window/plot/global_panel.h"
#include "window/plot/series_map.h"
#include "window/plot/trace_chart.h"
#include "window/settings.h"

namespace quorvel {
namespace {

// Three records of three values; the peak, 9, is value 2 of record 2. Each
// value line's text after '#' names a wavelength.
PeakTrace WavelengthTrace()
{
    // The parts have to agree, since the window does not get them from one table: values at the
    // peak record, peakRow at the peak column and peakValue are all 9. Records and columns count
    // from 1, so record 2 is index 1, at time 1.
    PeakTrace trace;
    trace.scan.recordCount = 4;
    trace.scan.valueCount = 3;
    trace.scan.records = 3;
    trace.scan.peakColumn = 2;
    trace.scan.peakRecord = 2;
    trace.scan.peakValue = 9;
    trace.times = {0.5, 1, 1.5};
    trace.values = {5, 9, 7};
    trace.peakLabel = "200.6 nm";
    trace.peakRow.values = {3, 9, 4};
    trace.peakRow.labels = {"200 nm", "200.6 nm", "201.2 nm"};
    return trace;
}

// Pairs the two lists by index; ys must be at least as long as xs.
std::vector<QPointF> Points(const std::vector<double>& xs, const std::vector<double>& ys)
{
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < xs.size(); ++i)
        points.emplace_back(xs[i], ys[i]);
    return points;
}

// The marker text tells a file that cannot be opened from an empty one, and shows up in the
// message of a failed comparison.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class PlotWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works with an
        // invalid folder.
        ASSERT_TRUE(folder_.isValid());
        window_ = std::make_unique<PlotWindow>();
        // Set before the window is shown, so that error texts land in the list where a test can
        // count them.
        window_->ShowError = [this](const QString& text) { errors_.push_back(text); };
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        Settle();
    }

    QString Path(const QString& name) const { return QDir(folder_.path()).filePath(name); }

    // Declared before the window, so it is destroyed after it and the folder is there for as long
    // as the window is.
    QTemporaryDir folder_;
    std::unique_ptr<PlotWindow> window_;
    std::vector<QString> errors_;
};

TEST_F(PlotWindowTest, ShowsTheTraceAndThePeakRecordsSpectrumWithThePeakMarked)
{
    window_->ShowTrace(WavelengthTrace(), ',');
    Settle();
    const TraceChart& trace = *window_->Ui().TraceView;
    EXPECT_EQ(trace.Title(), QStringLiteral("Peak column 2 (200.6 nm)"));
    EXPECT_EQ(trace.Points(), Points({0.5, 1, 1.5}, {5, 9, 7}));
    EXPECT_EQ(trace.Marker(), QPointF(1, 9));

    const TraceChart& spectrum = *window_->Ui().SpectrumView;
    EXPECT_EQ(spectrum.Title(), QStringLiteral("Peak record 2 (time 1)"));
    // The x values are the numbers read from the labels: "200.6 nm" becomes 200.6.
    EXPECT_EQ(spectrum.Points(), Points({200, 200.6, 201.2}, {3, 9, 4}));
    EXPECT_EQ(spectrum.Marker(), QPointF(200.6, 9));
    EXPECT_EQ(spectrum.Hint(), QString());

    // The numbers in the regional format.
    EXPECT_EQ(window_->Ui().TraceView->ReadoutAt(trace.PositionOf({0.5, 5})), QStringLiteral("time = 0,5   value = 5"));
    // The labels' unit becomes the name of the axis, and the ',' given to ShowTrace() holds for
    // wavelengths as for times.
    EXPECT_EQ(window_->Ui().SpectrumView->ReadoutAt(spectrum.PositionOf({200.6, 9})),
              QStringLiteral("nm = 200,6   value = 9"));

    // The curves are on screen.
    EXPECT_GT(CountNear(window_->grab().toImage(), trace.CurveColor()), 200);
}

TEST_F(PlotWindowTest, WithoutNumbersAfterTheHashTheSpectrumRunsOverColumnNumbers)
{
    PeakTrace plain = WavelengthTrace();
    // The peak's label and the row's labels are separate copies, so both have to be emptied.
    plain.peakLabel.clear();
    plain.peakRow.labels = {"", "", ""};
    window_->ShowTrace(plain, '.');
    EXPECT_EQ(window_->Ui().TraceView->Title(), QStringLiteral("Peak column 2"));
    EXPECT_EQ(window_->Ui().SpectrumView->Points(), Points({1, 2, 3}, {3, 9, 4}));
    EXPECT_EQ(window_->Ui().SpectrumView->Marker(), QPointF(2, 9));
}

TEST_F(PlotWindowTest, ClearAndASeriesWithoutRecordsLeaveEmptyChartsWithAHint)
{
    PeakTrace none;
    none.scan.recordCount = 1;
    none.scan.valueCount = 3;
    // Two ways to an empty plot, which differ in the hint alone.
    for (const auto& [show, hint] : std::vector<std::pair<std::function<void()>, QString>>{
             {[&] { window_->Clear(); }, QStringLiteral("Press OK to plot a trace")},
             {[&] { window_->ShowTrace(none, '.'); }, QStringLiteral("The series has no records")}}) {
        // Puts a curve there first, so that each way has something to remove.
        window_->ShowTrace(WavelengthTrace(), '.');
        show();
        Settle();
        EXPECT_TRUE(window_->Ui().TraceView->Points().empty());
        EXPECT_TRUE(window_->Ui().SpectrumView->Points().empty());
        EXPECT_EQ(window_->Ui().SpectrumView->Marker(), std::nullopt);
        EXPECT_EQ(window_->Ui().TraceView->Hint(), hint);
        // Not one pixel of the curve's colour may be left in the whole window, which also catches
        // a chart that dropped its points but was not redrawn.
        EXPECT_EQ(CountNear(window_->grab().toImage(), window_->Ui().TraceView->CurveColor()), 0);
    }
}

TEST_F(PlotWindowTest, TheTraceAndItsResidualsTakeTheMapsTimeAxisOrTheirOwnAndTheTimeVectorsTheMaps)
{
    using Scale = TraceChart::TimeScale;
    window_->ShowTrace(WavelengthTrace(), '.');
    Settle();
    struct Case {
        const char* name;
        int map;
        int trace;
        Scale scale;
    };
    // The map's index is 0 linear, 1 log, 2 lin-log. The trace's is 0 as the map's, 1 linear, 2
    // log, 3 lin-log. So map 1 with trace 3 gives a lin-log trace beside a log map, and map 2 with
    // trace 0 makes both lin-log.
    for (const Case& c : {Case{"as the map's, linear", 0, 0, Scale::Linear}, Case{"as the map's, log", 1, 0, Scale::Log},
                          Case{"lin-log", 1, 3, Scale::LinLog}, Case{"linear of its own", 1, 1, Scale::Linear},
                          Case{"log of its own", 0, 2, Scale::Log}, Case{"as the map's, lin-log", 2, 0, Scale::LinLog}}) {
        SCOPED_TRACE(c.name);
        window_->Ui().TimeAxis1->setCurrentIndex(c.map);
        window_->Ui().TraceTime1->setCurrentIndex(c.trace);
        Settle();
        EXPECT_EQ(window_->Ui().TraceView->GetTimeScale(), c.scale);
        EXPECT_EQ(window_->Ui().ResidualView->GetTimeScale(), c.scale);
        // The field for the linear span serves the trace and the map, so it is enabled as soon as
        // either is lin-log.
        EXPECT_EQ(window_->Ui().LinearUntil1->isEnabled(), c.scale == Scale::LinLog || c.map == 2);
        // The Global page's time vectors follow the map's axis, lin-log too.
        EXPECT_EQ(window_->Ui().GlobalPanel1->LeftVectors->GetTimeScale(),
                  c.map == 0 ? Scale::Linear : c.map == 1 ? Scale::Log : Scale::LinLog);
        // The times stay what they are.
        EXPECT_EQ(window_->Ui().TraceView->Points(), Points({0.5, 1, 1.5}, {5, 9, 7}));
    }
    // Lin-log: linear over a hundredth of the largest time until one is
    // typed, then the typed span.
    window_->Ui().TraceTime1->setCurrentIndex(3);
    // The largest time is 1.5, and a hundredth of it is 0.015.
    EXPECT_DOUBLE_EQ(window_->Ui().TraceView->LinearUntil(), 0.015);
    window_->Ui().LinearUntil1->setValue(0.75);
    EXPECT_DOUBLE_EQ(window_->Ui().TraceView->LinearUntil(), 0.75);
    EXPECT_DOUBLE_EQ(window_->Ui().ResidualView->LinearUntil(), 0.75);
    // A new trace must not bring the computed span back: 0.015 here would mean the typed 0.75 was
    // lost.
    window_->ShowTrace(WavelengthTrace(), '.');
    EXPECT_DOUBLE_EQ(window_->Ui().TraceView->LinearUntil(), 0.75);
}

TEST_F(PlotWindowTest, SavesPngOrPdfByTheSuffix)
{
    window_->ShowTrace(WavelengthTrace(), '.');
    Settle();
    // The image covers the window's central widget, so its size is what each saved picture must
    // have.
    const QSize size = window_->centralWidget()->size();
    // PNG is what any suffix other than PDF gives here, in capitals, unknown or absent. The file
    // keeps the name it was given, and loading it strictly as "PNG" would fail on JPEG data.
    for (const char* name : {"plot.png", "plot.PNG", "plot.jpg", "no suffix"}) {
        window_->SaveImage(Path(QString::fromUtf8(name)));
        QImage image;
        ASSERT_TRUE(image.loadFromData(ReadAll(Path(QString::fromUtf8(name))), "PNG")) << name;
        EXPECT_EQ(image.size(), size) << name;
        EXPECT_GT(CountNear(image, window_->Ui().TraceView->CurveColor()), 200) << name;
    }
    for (const char* name : {"plot.pdf", "plot.Pdf"}) {
        window_->SaveImage(Path(QString::fromUtf8(name)));
        const QByteArray pdf = ReadAll(Path(QString::fromUtf8(name)));
        // A PDF is not drawn again here: its opening bytes and a least size stand in for looking
        // at the page.
        EXPECT_TRUE(pdf.startsWith("%PDF-")) << name;
        EXPECT_GT(pdf.size(), 1000) << name;
    }
}

TEST_F(PlotWindowTest, AFailedSaveLeavesTheExistingFileAsItWas)
{
    window_->ShowTrace(WavelengthTrace(), '.');
    Settle();
    // A disk that fills up after a few bytes: a save that wrote straight
    // into the file would leave it cut short.
    const QByteArray old = "an older image";
    for (const QString& suffix : {QStringLiteral(".png"), QStringLiteral(".pdf")}) {
        const QString existing = Path(QStringLiteral("image") + suffix);
        {
            // The inner block closes the file, and so writes its bytes out, before the save
            // begins.
            QFile file(existing);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        try {
            // The limit of 8 bytes is below the 14 of the old content. It is tied to the try
            // block: when the save throws, leaving the block ends the limit before the checks run.
            const FileSizeLimit full(8);
            window_->SaveImage(existing);
            // Reached only when SaveImage() did not throw.
            ADD_FAILURE() << "saved " << suffix.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Cannot create file ") + existing);
        }
        EXPECT_EQ(ReadAll(existing), old);
        // Hidden files are counted too, as a temporary file may be one. The single file expected
        // is the old image.
        EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file is left";
        // Leaves the folder empty for the next suffix, whose count must be 1 again.
        QFile::remove(existing);
    }
}

TEST_F(PlotWindowTest, SaveDialogComesBackAfterAFailureUntilASaveSucceeds)
{
    window_->ShowTrace(WavelengthTrace(), '.');
    Settle();
    const QString refused = Path(QStringLiteral("no such folder/plot.png"));
    const QString good = Path(QStringLiteral("plot"));  // the PNG filter's suffix is added
    window_->Ui().SaveDialog1->setDirectory(folder_.path());
    int shown = 0;
    // A std::function and not auto, because the lambda has to name itself to be queued again for
    // the next showing.
    std::function<void()> user = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_EQ(dialog, static_cast<QFileDialog*>(window_->Ui().SaveDialog1));
        ++shown;
        if (shown == 1) {
            // Queued before accept(), since the dialog that comes back runs its own event loop and
            // nothing after it here would be reached in time.
            QTimer::singleShot(0, user);  // for when the dialog comes back
            dialog->selectFile(refused);
        } else if (shown == 2) {
            // The name field holds the refused name, with the focus; the
            // user types another over it.
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(field, nullptr);
            field->setText(good);
        } else {
            // A third showing would be wrong. Rejecting it lets the test end and fail on the count
            // instead of waiting forever.
            dialog->reject();
            return;
        }
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();  // as the "Save" button does
    };
    // Queued before the trigger, which does not return until the dialog is done with.
    QTimer::singleShot(0, user);
    window_->Ui().SaveImage1->trigger();

    EXPECT_EQ(shown, 2);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].toStdString(), QStringLiteral("Cannot create file %1.").arg(refused).toStdString());
    QImage image;
    EXPECT_TRUE(image.loadFromData(ReadAll(good + QStringLiteral(".png")), "PNG"));
    EXPECT_FALSE(window_->Ui().SaveDialog1->isVisible());
}

// What the user set is there again in the next run's window, and
// --reset-settings (ResetSettings) brings the first run's defaults back.
TEST_F(PlotWindowTest, ChoicesAndLayoutAreKeptForTheNextRunUntilReset)
{
    window_->resize(900, 700);
    window_->Ui().Splitters[0]->setSizes({420, 200});
    // Read back, because a splitter may adjust the sizes it is asked for to fit its space.
    const QList<int> sizes = window_->Ui().Splitters[0]->sizes();
    window_->Ui().TimeAxis1->setCurrentIndex(1);
    // Setting the index from code does not send activated(), which Qt keeps for a choice by the
    // user, so the test sends it.
    emit window_->Ui().TimeAxis1->activated(1);
    window_->Ui().Robust1->click();
    window_->Ui().Band1->setValue(3);
    window_->Ui().FitPanel1->Model1->setCurrentIndex(2);
    emit window_->Ui().FitPanel1->Model1->activated(2);
    window_->hide();

    // Nothing is handed from the first window to this one, so what it shows can come only from the
    // stored settings.
    PlotWindow next;
    EXPECT_EQ(next.Ui().TimeAxis1->currentIndex(), 1);
    EXPECT_TRUE(next.Ui().MapView->LogTime());
    EXPECT_TRUE(next.Ui().Robust1->isChecked());
    EXPECT_EQ(next.Ui().Band1->value(), 3);
    EXPECT_EQ(next.Ui().FitPanel1->Model1->currentIndex(), 2);
    ASSERT_TRUE(next.RestoreLayout());
    EXPECT_EQ(next.size(), QSize(900, 700));
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    // Compared after the window is on screen, when the splitter has its final space to share out.
    EXPECT_EQ(next.Ui().Splitters[0]->sizes(), sizes);
    next.hide();
    // Lin-log is kept too, and log again after it.
    for (const int axis : {2, 1}) {
        next.Ui().TimeAxis1->setCurrentIndex(axis);
        emit next.Ui().TimeAxis1->activated(axis);
        EXPECT_EQ(PlotWindow().Ui().TimeAxis1->currentIndex(), axis);
    }

    ResetSettings();
    PlotWindow first;
    EXPECT_EQ(first.Ui().TimeAxis1->currentIndex(), 0);
    EXPECT_FALSE(first.Ui().Robust1->isChecked());
    EXPECT_EQ(first.Ui().Band1->value(), 0);
    // The default model is taken from another fresh window, so the test does not depend on which
    // one it is.
    EXPECT_EQ(first.Ui().FitPanel1->Model1->currentIndex(), PlotWindow().Ui().FitPanel1->Model1->currentIndex());
    // False means there was no stored layout to restore.
    EXPECT_FALSE(first.RestoreLayout());
}

// Each file dialog starts in the export's folder; without an export, in
// the folder it last saved to, in this run or an earlier one.
TEST_F(PlotWindowTest, DialogsStartInTheExportsFolderElseTheLastUsed)
{
    QDir(folder_.path()).mkdir(QStringLiteral("exports"));
    QDir(folder_.path()).mkdir(QStringLiteral("reports"));
    // Only the folder exists, not run7.asc: the path serves to name a folder. The empty reader
    // leaves the plot without a way to read the full series.
    window_->Show(WavelengthTrace(), '.', PlotWindow::SeriesReader(), Path(QStringLiteral("exports/run7.asc")));
    for (CheckedFileDialog* dialog :
         {window_->Ui().SaveDialog1, window_->Ui().CsvDialog1, window_->Ui().FitDialog1, window_->Ui().GlobalDialog1})
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(Path(QStringLiteral("exports"))).absolutePath());

    // A save to another folder is kept for the dialog.
    QTimer::singleShot(0, [this] {
        window_->Ui().SaveDialog1->selectFile(Path(QStringLiteral("reports/plot.png")));
        // Runs inside exec() below, which blocks until the dialog is accepted.
        static_cast<QDialog*>(window_->Ui().SaveDialog1)->accept();
    });
    window_->Ui().SaveDialog1->exec();
    ASSERT_TRUE(QFile::exists(Path(QStringLiteral("reports/plot.png"))));

    // Qt's dialogs all start where the last one was; another one went
    // elsewhere since.
    QFileDialog elsewhere;
    // Moves Qt's shared starting place to another folder, so that the next window passes only if
    // it kept its own.
    elsewhere.setDirectory(Path(QStringLiteral("exports")));

    PlotWindow next;  // the next run, nothing loaded yet
    EXPECT_EQ(next.Ui().SaveDialog1->directory().absolutePath(), QDir(Path(QStringLiteral("reports"))).absolutePath());
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace quorvel
