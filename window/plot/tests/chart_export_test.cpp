// "Save chart…" and "Copy chart": one chart alone, at the size, resolution
// and text size asked, as PNG, SVG or PDF, written all or nothing.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "conversion/error.h"
#include "test_support/file_size_limit.h"
#include "tools/kinetics.h"
#include "window/main_window.h"
#include "window/plot/chart_export.h"
#include "window/plot/fit_panel.h"
#include "window/plot/plot_window.h"
#include "window/plot/tests/plot_test_support.h"
#include "window/plot/trace_chart.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

// Starts each test with a loaded series and a finished fit, so that the trace, spectrum and map
// all have something to draw. Pictures are made through the window's own dialog, and messages
// meant for the user collect in errors_.
class ChartExportTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Keeps errors as text, so a test can check that there were none.
        Plot().ShowError = [this](const QString& text) { errors_.push_back(text); };
        KineticsOptions options;
        options.records = 60;
        options.values = 40;
        WriteExport(MakeKineticsSpec(options).spec);
        form_->show();
        form_->Plot1->trigger();
        // The window must be on screen before the export is opened, since later tests grab its
        // charts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Plot()));
        Open();
        Ok();
        Settle();
        ASSERT_GT(Plot().CrosshairColumn(), 0) << "the series is not on the map";
        // Entry 1 is the single exponential. The fit gives the trace chart its second curve, which
        // the PNG test looks for by colour.
        Plot().Ui().FitPanel1->Model1->setCurrentIndex(1);
        Plot().Ui().FitPanel1->Fit1->click();
        Settle();
        ASSERT_TRUE(Plot().Ui().FitPanel1->Result() && Plot().Ui().FitPanel1->Result()->ok);
    }

    PlotWindow& Plot() const { return *form_->PlotWindow1; }
    ChartExportDialog& Dialog() const { return *Plot().Ui().ChartDialog1; }

    // Saves through the dialog and reads the file back. The chart and picture have to be set
    // before Save, which takes only a path. A file that cannot be opened gives an empty array,
    // which then fails the caller's parsing.
    QByteArray Saved(PlotWindow::Chart chart, const ChartPicture& picture, const QString& name)
    {
        Dialog().SetChart(static_cast<int>(chart));
        Dialog().SetPicture(picture);
        Dialog().Save(Path(name));
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The plain picture the tests share; those that need another size or text size change a copy.
const ChartPicture kPixels{640, 400, ChartPicture::Unit::Pixels, 96, 10};

TEST_F(ChartExportTest, PngOfTheAskedSizeWithTheExportsName)
{
    struct Case {
        const char* name;
        ChartPicture picture;
        QSize pixels;
    };
    for (const Case& c : {Case{"640 × 400 pixels", kPixels, {640, 400}},
                          // 85 mm at 600 dpi: 2007.9 pixels.
                          Case{"paper", ChartPicture::Paper(), {2008, 1535}},
                          Case{"slide", ChartPicture::Slide(), {1500, 844}}}) {
        SCOPED_TRACE(c.name);
        // The pixel size comes from the picture alone, so the three charts must agree on it.
        for (const PlotWindow::Chart chart :
             {PlotWindow::Chart::Trace, PlotWindow::Chart::Spectrum, PlotWindow::Chart::Map}) {
            QImage image;
            ASSERT_TRUE(image.loadFromData(Saved(chart, c.picture, QStringLiteral("chart.png")), "PNG"));
            EXPECT_EQ(image.size(), c.pixels);
            EXPECT_EQ(image.text(QStringLiteral("Title")), QStringLiteral("v457.asc"));
            // PNG stores whole pixels per metre: 96 dpi becomes 3780, which reads back as 96.012.
            // The tolerance covers that rounding.
            EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, c.picture.dpi, 0.1);
            if (chart == PlotWindow::Chart::Trace) {
                // The trace and its fit are drawn.
                EXPECT_GT(CountNear(image, Plot().Ui().TraceView->CurveColor()), 200);
                EXPECT_GT(CountNear(image, Plot().Ui().TraceView->FitColor()), 100);
            }
        }
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_F(ChartExportTest, SvgAndPdfParseAndCarryTheSizeAndTheName)
{
    const ChartPicture paper = ChartPicture::Paper();  // 85 × 65 mm
    const QByteArray svg = Saved(PlotWindow::Chart::Trace, paper, QStringLiteral("chart.svg"));
    QXmlStreamReader xml(svg);
    QString title;
    QString width;
    // Reads to the end even after both texts are found, so that the error check below covers the
    // whole document. Only the first title counts, because nested elements may have their own.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (xml.name() == QStringLiteral("svg"))
                width = xml.attributes().value(QStringLiteral("width")).toString();
            else if (xml.name() == QStringLiteral("title") && title.isEmpty())
                title = xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(title, QStringLiteral("v457.asc"));
    // 85 mm wide, to within one unit of the canvas (0.26 mm).
    ASSERT_TRUE(width.endsWith(QStringLiteral("mm"))) << width.toStdString();
    EXPECT_NEAR(width.chopped(2).toDouble(), 85, 0.27) << width.toStdString();
    // A second reader: well-formed XML need not be an SVG that Qt can draw.
    const QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    // Laid out at 96 units an inch: 85 × 65 mm are 321 × 246.
    EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 321, 246));

    const QByteArray pdf = Saved(PlotWindow::Chart::Map, paper, QStringLiteral("chart.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    // The cross-reference table stands where the trailer says it does.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    ASSERT_GT(startxref, 0);
    // Skips the nine letters of the keyword and takes the first line after it. Text that is no
    // number gives offset 0, where "%PDF-" stands, so the check below fails as it should.
    const long long offset = pdf.mid(startxref + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    EXPECT_TRUE(pdf.mid(offset).startsWith("xref")) << offset;
    const qsizetype box = pdf.indexOf("/MediaBox");
    ASSERT_GT(box, 0);
    // Stops before the closing bracket, so that splitting at spaces leaves just the four numbers.
    const QByteArray mediaBox = pdf.mid(box, pdf.indexOf(']', box) - box);  // "/MediaBox [0 0 W H"
    const QList<QByteArray> numbers = mediaBox.mid(mediaBox.indexOf('[') + 1).simplified().split(' ');
    ASSERT_EQ(numbers.size(), 4) << mediaBox.toStdString();
    // 85 × 65 mm, to within one unit of the canvas (0.75 pt).
    EXPECT_NEAR(numbers[2].toDouble(), 85 / 25.4 * 72, 0.75) << mediaBox.toStdString();
    EXPECT_NEAR(numbers[3].toDouble(), 65 / 25.4 * 72, 0.75) << mediaBox.toStdString();
    // The title as PDF text strings hold it: UTF-16 big-endian after a mark.
    QByteArray title16 = "\xFE\xFF";
    // The name is plain ASCII, so each high byte is zero: "v" becomes 00 76.
    for (const QChar c : QStringLiteral("v457.asc"))
        title16 += QByteArray(1, '\0') + QByteArray(1, static_cast<char>(c.unicode()));
    // A PDF string may be written as raw bytes or as hexadecimal digits; either form is accepted.
    EXPECT_TRUE(pdf.contains("/Title") && (pdf.contains(title16) || pdf.contains(title16.toHex().toUpper())));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(ChartExportTest, TextsTakeTheAskedSizeAndTheScreenKeepsItsOwn)
{
    // Taken before the pictures are drawn and compared after them, which shows whether drawing at
    // another text size leaks into the chart on screen.
    const QImage before = Plot().Ui().SpectrumView->grab().toImage();
    const auto ink = [](const QImage& image) { return CountNear(image, Qt::black, 200); };
    ChartPicture small = kPixels;
    small.fontPoints = 6;
    ChartPicture large = kPixels;
    large.fontPoints = 18;
    const QImage smallImage = ChartImage(Plot().ChartSourceOf(PlotWindow::Chart::Spectrum), small);
    const QImage largeImage = ChartImage(Plot().ChartSourceOf(PlotWindow::Chart::Spectrum), large);
    // Letters at 18 points are three times as tall as at 6 and cover roughly nine times the area,
    // so a factor of two is a loose bound.
    EXPECT_GT(ink(largeImage), 2 * ink(smallImage));
    Settle();
    EXPECT_EQ(Plot().Ui().SpectrumView->grab().toImage(), before) << "the chart on screen changed";
}

TEST_F(ChartExportTest, AFailedSaveLeavesNoFileAndTheExistingOneAsItWas)
{
    const QByteArray old = "an older chart";
    for (const QString& suffix : {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".pdf")}) {
        SCOPED_TRACE(suffix.toStdString());
        // A disk that fills up after a few bytes: a picture written straight
        // into the file would leave it cut short.
        const QString existing = Path(QStringLiteral("chart") + suffix);
        WriteAll(existing, old);
        // Hidden files are listed too, so a temporary file whose name starts with a dot would be
        // noticed.
        const QStringList before = QDir::current().entryList(QDir::Files | QDir::Hidden);
        try {
            Dialog().SetPicture(kPixels);
            // The limit lives only inside the try block. It is gone when the file is read back and
            // when the next round writes its 14 old bytes, more than the 8 allowed here.
            const FileSizeLimit full(8);
            Dialog().Save(existing);
            ADD_FAILURE() << "saved";
        } catch (const Error& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Cannot create file ") + existing);
        }
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::Hidden), before) << "a temporary file is left";
        QFile::remove(existing);
    }
    // A picture too large to draw (the dialog's boxes stop at 20000
    // pixels): refused before any file is made.
    ChartPicture huge = kPixels;
    huge.width = 30000;
    const QString hugePath = Path(QStringLiteral("huge.png"));
    // Calls the saving function directly, because the dialog's boxes could not hold this width.
    EXPECT_THROW(SaveChartFile(hugePath, Plot().ChartSourceOf(PlotWindow::Chart::Map), huge, QStringLiteral("v457.asc")),
                 Error);
    EXPECT_FALSE(QFile::exists(hugePath));
}

TEST_F(ChartExportTest, AChartThatShowsNothingIsRefused)
{
    // No global fit made yet.
    try {
        // SetUp fits one trace only, so the spectra of a global fit are the one chart here without
        // content. The message has to tell the user what to do first.
        Plot().ChartSourceOf(PlotWindow::Chart::GlobalSpectra);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "There are no spectra of a global fit to save: make a global fit first");
    }
    // Clearing the window takes the series away, and with it the sources of the trace and the map.
    Plot().Clear();
    EXPECT_THROW(Plot().ChartSourceOf(PlotWindow::Chart::Trace), Error);
    EXPECT_THROW(Plot().ChartSourceOf(PlotWindow::Chart::Map), Error);
}

TEST_F(ChartExportTest, PresetsUnitsAndCopy)
{
    Dialog().Preset1->setCurrentIndex(1);
    EXPECT_EQ(Dialog().Picture(), ChartPicture::Paper());
    // The same picture in pixels: 85 × 65 mm at 600 dpi.
    Dialog().Unit1->setCurrentIndex(1);
    // 85 / 25.4 × 600 is 2007.9 and 65 / 25.4 × 600 is 1535.4, rounded to whole pixels.
    EXPECT_EQ(Dialog().Picture().width, 2008);
    EXPECT_EQ(Dialog().Picture().height, 1535);
    EXPECT_EQ(Dialog().Picture().Pixels(), ChartPicture::Paper().Pixels());
    // The pixels are the same, but the picture is now given in another unit and no longer equals
    // the preset.
    EXPECT_EQ(Dialog().Preset1->currentText(), QStringLiteral("Custom"));
    Dialog().Preset1->setCurrentIndex(0);
    EXPECT_EQ(Dialog().Picture(), ChartPicture::Slide());
    // Changing a single box is enough to leave the preset.
    Dialog().Width1->setValue(200);
    EXPECT_EQ(Dialog().Preset1->currentText(), QStringLiteral("Custom"));

    Dialog().SetPicture(kPixels);
    Dialog().SetChart(static_cast<int>(PlotWindow::Chart::Map));
    // Emptied first, so that the image found below can only come from this copy.
    QApplication::clipboard()->clear();
    Plot().Ui().CopyChart1->trigger();
    // Copy uses the picture and chart set in the dialog, without a save in between.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(640, 400));
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace quorvel
