/*
 * Draws plots as pictures of a chosen size and text size, and turns them into PNG, SVG or PDF
 * bytes, a file or a clipboard image. ChartExportDialog gathers a ChartPicture; ChartImage and
 * ChartFileBytes lay the plots out on a canvas of 96 units an inch, where DrawStacked draws each
 * under a PictureLook, which changes the live plot and sets it back in its destructor.
 * WindowImageBytes instead copies plots as they look on screen, less the readout. Failures come
 * back as null images or empty bytes, which SaveChartFile and Copy turn into an Error.
 */
#include "window/plot/chart_export.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "conversion/error.h"
#include "window/checked_file_dialog.h"
#include "window/guarded.h"
#include "window/plot/chart_parts.h"
#include "window/save_file.h"

namespace quorvel {
namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kPointsPerInch = 72;
// The canvas a chart is laid out on counts 96 units an inch, as a screen
// does, so that the lines, dots, ticks and paddings the charts are drawn with
// (in screen pixels) keep their proportions to the texts: laid out in points
// instead, a paper figure's dots came out 5 pt wide and its legend covered
// the plot.
constexpr double kCanvasPerInch = 96;

// A text of `points` on the canvas: its pixel size, within 0.375 pt.
int CanvasPixels(int points) { return std::max(1, static_cast<int>(std::lround(points * kCanvasPerInch / kPointsPerInch))); }
// A picture past this many pixels a side is a typing slip, and its image
// (4 bytes a pixel) could not be held: 20000 × 20000 are 1.6 GB.
constexpr int kMaxPixels = 20000;

// A plot as a picture draws it, set back afterwards: every text at the
// picture's size (the axes' titles and numbers, the colour scale's among
// them, the chart's title, the legend); the legend under the plot instead of
// over its data, where a small picture leaves no corner free; and in a
// stack, the time axis' numbers and title on the lowest plot only.
class PictureLook {
public:
    // Each change is paired with a saved value, and an optional stays empty when its change was
    // not made, so the destructor undoes just what was done. `alignedLeft` is a left margin in
    // canvas units, 0 for a plot on its own; without `titled` the title is blanked.
    PictureLook(QCustomPlot* plot, int points, int alignedLeft, bool timeAxisBelow, bool titled) : plot_(plot)
    {
        const int pixels = CanvasPixels(points);
        QFont text = plot->font();
        text.setPixelSize(pixels);
        QFont small = text;
        // At 14 pt `pixels` is 19 and the small text 16 (16.15 rounded); at 8 pt they are 11 and
        // 9. The floor of 1 is there because QFont takes no pixel size of 0.
        small.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels * 0.85))));
        QFont bold = text;
        bold.setBold(true);
        std::vector<QCPAxis*> axes;
        for (QCPLayoutElement* element : plot->plotLayout()->elements(true)) {
            if (auto* rect = qobject_cast<QCPAxisRect*>(element)) {
                for (QCPAxis* axis : rect->axes())
                    axes.push_back(axis);
            } else if (auto* title = qobject_cast<QCPTextElement*>(element)) {
                titles_.emplace_back(title, title->font());
                // A title may carry its full text in a property, which the picture then shows; the
                // text saved here brings back the one on screen.
                titleTexts_.emplace_back(title, title->text());
                if (!titled)
                    title->setText(QString());
                else if (const QVariant full = title->property(kFullTitleProperty); full.isValid())
                    title->setText(full.toString());
                // The title takes the picture's size but keeps its own weight.
                QFont font = bold;
                font.setBold(title->font().bold());
                title->setFont(font);
            } else if (auto* legend = qobject_cast<QCPLegend*>(element)) {
                // The entries' fonts first: the legend's font is handed
                // on to its entries, and taken after it they were the
                // picture's, which then stayed on screen.
                for (int i = 0; i < legend->itemCount(); ++i) {
                    if (QCPAbstractLegendItem* item = legend->item(i))
                        items_.emplace_back(item, item->font());
                }
                legends_.emplace_back(legend, legend->font());
                legend->setFont(small);
                for (auto& [item, font] : items_)
                    item->setFont(small);
            }
        }
        // The colour scale's axis lives in an axis rect of its own, which
        // elements() does not reach.
        for (QCPLayoutElement* element : plot->plotLayout()->elements(true)) {
            if (auto* scale = qobject_cast<QCPColorScale*>(element))
                axes.push_back(scale->axis());
        }
        // An axis must stand in `axes` only once: met again, it would be saved with the picture's
        // fonts, and those would be the last ones set back.
        for (QCPAxis* axis : axes) {
            axes_.push_back({axis, axis->labelFont(), axis->tickLabelFont()});
            axis->setLabelFont(text);
            axis->setTickLabelFont(small);
        }
        // Stacked plots share one time axis: the same left margin, wide
        // enough for the value labels either shows at this size.
        if (alignedLeft > 0) {
            QCPAxisRect* rect = plot->axisRect();
            margins_ = {rect->autoMargins(), rect->margins()};
            // Left out of the automatic sides, the left margin holds at `alignedLeft`; the other
            // three are still computed at layout, so their zeros below do not last.
            rect->setAutoMargins(QCP::msTop | QCP::msRight | QCP::msBottom);
            rect->setMargins(QMargins(alignedLeft, 0, 0, 0));
        }
        if (!titled) {
            // A short plot under another: three numbers on its value axis
            // do not run into each other.
            tickCount_ = plot->yAxis->ticker()->tickCount();
            plot->yAxis->ticker()->setTickCount(3);
        }
        if (timeAxisBelow) {
            timeAxis_ = {plot->xAxis->label(), plot->xAxis->tickLabels()};
            plot->xAxis->setLabel(QString());
            plot->xAxis->setTickLabels(false);
        }
        QCPLayoutInset* inset = plot->axisRect()->insetLayout();
        // Only a visible legend lying in the inset over the plot is moved. For another one
        // legendCorner_ stays empty, and the destructor leaves it alone too.
        if (plot->legend && plot->legend->visible() && plot->legend->layout() == inset) {
            for (int i = 0; i < inset->elementCount(); ++i) {
                if (inset->elementAt(i) == plot->legend)
                    legendCorner_ = inset->insetAlignment(i);
            }
            iconSize_ = plot->legend->iconSize();
            // Two and a half text heights wide: 47 × 19 at 14 pt.
            plot->legend->setIconSize(pixels * 5 / 2, pixels);
            // take releases the legend without deleting it, so that it can go into the plot's own
            // grid.
            inset->take(plot->legend);
            // Above the plot, under the title.
            const int row = plot->plotLayout()->rowCount() > 1 ? 1 : 0;
            // With several rows the first is taken to be the title's and the legend becomes row 1;
            // with one, the legend becomes row 0 and the plot moves down.
            plot->plotLayout()->insertRow(row);
            plot->plotLayout()->addElement(row, 0, plot->legend);
            // With almost no stretch the legend's row gets little more than the height it needs,
            // and the plot the rest.
            plot->plotLayout()->setRowStretchFactor(row, 0.001);
        }
        // The layer is hidden, not the text on it, so that whether the readout was showing is not
        // lost.
        if (QCPLayer* readout = plot->layer(kReadoutLayer))
            readout->setVisible(false);
    }
    ~PictureLook()
    {
        if (legendCorner_) {
            // The legend leaves the grid, simplify drops the row it leaves empty, and the inset
            // takes it back at its old corner. Without simplify each picture would leave one more
            // empty row in the plot.
            plot_->plotLayout()->take(plot_->legend);
            plot_->plotLayout()->simplify();
            plot_->axisRect()->insetLayout()->addElement(plot_->legend, *legendCorner_);
            plot_->legend->setIconSize(iconSize_);
        }
        if (tickCount_)
            plot_->yAxis->ticker()->setTickCount(*tickCount_);
        if (timeAxis_) {
            plot_->xAxis->setLabel(timeAxis_->first);
            plot_->xAxis->setTickLabels(timeAxis_->second);
        }
        for (auto& [title, font] : titles_)
            title->setFont(font);
        for (auto& [title, text] : titleTexts_)
            title->setText(text);
        // The legend before its entries, since it hands its font on to them; the other way round,
        // it would overwrite the fonts just given back.
        for (auto& [legend, font] : legends_)
            legend->setFont(font);
        for (auto& [item, font] : items_)
            item->setFont(font);
        for (const AxisFonts& fonts : axes_) {
            fonts.axis->setLabelFont(fonts.label);
            fonts.axis->setTickLabelFont(fonts.ticks);
        }
        if (margins_) {
            plot_->axisRect()->setAutoMargins(margins_->first);
            plot_->axisRect()->setMargins(margins_->second);
        }
        if (QCPLayer* readout = plot_->layer(kReadoutLayer))
            readout->setVisible(true);
        // The last layout was made for the picture; this makes the screen's anew.
        plot_->replot(QCustomPlot::rpQueuedReplot);
    }
    PictureLook(const PictureLook&) = delete;
    PictureLook& operator=(const PictureLook&) = delete;

private:
    struct AxisFonts {
        QCPAxis* axis;
        QFont label;
        QFont ticks;
    };
    QCustomPlot* plot_;
    std::vector<std::pair<QCPTextElement*, QFont>> titles_;
    std::vector<std::pair<QCPTextElement*, QString>> titleTexts_;
    std::vector<std::pair<QCPLegend*, QFont>> legends_;
    std::vector<std::pair<QCPAbstractLegendItem*, QFont>> items_;
    std::vector<AxisFonts> axes_;
    std::optional<std::pair<QCP::MarginSides, QMargins>> margins_;
    std::optional<std::pair<QString, bool>> timeAxis_;
    std::optional<Qt::Alignment> legendCorner_;
    std::optional<int> tickCount_;
    QSize iconSize_;
};

// Draws the source's plots stacked on `painter`, whose units are points,
// over a canvas of `size` points.
void DrawStacked(QCPPainter& painter, const ChartSource& source, QSize size, int fontPoints)
{
    // Stays 0 for a single plot, whose left margin is then left automatic.
    int alignedLeft = 0;
    if (source.parts.size() > 1) {
        QFont font;
        font.setPixelSize(CanvasPixels(fontPoints));
        const QFontMetrics metrics(font);
        // Room for a number as wide as −0.0000, and three line heights for the rest of the axis.
        // The whole stack gets this one value, so that the time axes line up.
        alignedLeft = metrics.horizontalAdvance(QStringLiteral("−0.0000")) + 3 * metrics.height();
    }
    double shares = 0;
    for (const ChartSource::Part& part : source.parts)
        shares += part.share;
    int top = 0;
    for (std::size_t i = 0; i < source.parts.size(); ++i) {
        const ChartSource::Part& part = source.parts[i];
        // The last plot takes what is left, so rounding leaves no gap and no overhang: at shares
        // of 3 and 1, a canvas 542 high gives 407 and 135, where rounding both would come to 543.
        const int height = i + 1 == source.parts.size() ? size.height() - top
                                                         : static_cast<int>(std::lround(size.height() * part.share / shares));
        // A stack shows one title, the top plot's; the others' axes say
        // what they are ("y − fit").
        const PictureLook look(part.plot, fontPoints, alignedLeft, i + 1 < source.parts.size(), i == 0);
        // `look` lives to the end of this pass, so the plot is set back after it is drawn and
        // before the next one is changed.
        painter.save();
        painter.translate(0, top);
        part.plot->toPainter(&painter, size.width(), height);
        painter.restore();
        top += height;
    }
}

// A slide of 254 × 143 mm gets a canvas of 960 × 540 units, a paper figure of 85 × 65 mm one of
// 321 × 246. The dpi plays no part for a size in mm, but turns a size in pixels into inches.
// Neither side falls below 1, as ChartImage divides by both.
QSize CanvasOf(const ChartPicture& picture)
{
    const QSizeF inches = picture.Points() / kPointsPerInch;
    return {std::max(1, static_cast<int>(std::lround(inches.width() * kCanvasPerInch))),
            std::max(1, static_cast<int>(std::lround(inches.height() * kCanvasPerInch)))};
}

}  // namespace

// The tooltip of ChartExportDialog's Preset1 repeats these numbers and Paper's as text, so a
// change here needs one there.
ChartPicture ChartPicture::Slide() { return {254, 143, Unit::Millimetres, 150, 14}; }

ChartPicture ChartPicture::Paper() { return {85, 65, Unit::Millimetres, 600, 8}; }

// The slide has 150 / 25.4 = 5.9055 pixels a millimetre, hence 1500 × 844; the paper figure at 600
// dpi has 2008 × 1535. A size already in pixels is only rounded, whatever the dpi.
QSize ChartPicture::Pixels() const
{
    if (unit == Unit::Pixels)
        return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
    const double perMillimetre = dpi / kMillimetresPerInch;
    return {static_cast<int>(std::lround(width * perMillimetre)), static_cast<int>(std::lround(height * perMillimetre))};
}

// 1500 pixels at 150 dpi are 1500 × 72 / 150 = 720 points, as are 254 mm × 72 / 25.4.
QSizeF ChartPicture::Points() const
{
    const double perUnit = unit == Unit::Pixels ? kPointsPerInch / dpi : kPointsPerInch / kMillimetresPerInch;
    return {width * perUnit, height * perUnit};
}

// Only pixels are rounded to whole numbers, so going there and back need not end where it began:
// at 150 dpi 143 mm become 844 pixels, and these about 142.9 mm.
ChartPicture ChartPicture::In(Unit other) const
{
    if (other == unit)
        return *this;
    ChartPicture picture = *this;
    picture.unit = other;
    const double factor = other == Unit::Pixels ? dpi / kMillimetresPerInch : kMillimetresPerInch / dpi;
    picture.width = width * factor;
    picture.height = height * factor;
    if (other == Unit::Pixels) {
        picture.width = std::round(picture.width);
        picture.height = std::round(picture.height);
    }
    return picture;
}

// Goes by the last suffix, in upper or lower case; another suffix, or none, means PNG.
ChartFormat ChartFormatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0)
        return ChartFormat::Svg;
    if (suffix.compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0)
        return ChartFormat::Pdf;
    return ChartFormat::Png;
}

QImage ChartImage(const ChartSource& source, const ChartPicture& picture)
{
    const QSize pixels = picture.Pixels();
    // Checked before memory is asked for: 254 mm at 2400 dpi would be 24000 pixels wide and are
    // refused. A failed allocation below gives the same null image.
    if (source.parts.empty() || pixels.isEmpty() || pixels.width() > kMaxPixels || pixels.height() > kMaxPixels)
        return {};
    QImage image(pixels, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // A new QImage holds uninitialised pixels, and the charts need not cover all of them.
    image.fill(Qt::white);
    // In dots per metre, 5906 at 150 dpi, so that a program that honours it shows the picture at
    // its size in mm.
    image.setDotsPerMeterX(static_cast<int>(std::lround(picture.dpi / kMillimetresPerInch * 1000)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    const QSize canvas = CanvasOf(picture);
    QCPPainter painter(&image);
    // Lines and texts grow with the canvas: a line 1.5 points wide is 1.5
    // points on the page at any resolution.
    painter.setMode(QCPPainter::pmNonCosmetic);
    // From canvas units to pixels: for the slide 1500 / 960 = 1.5625 across and 844 / 540 = 1.563
    // down. Each side has its own factor because pixels and canvas are rounded separately, and the
    // drawing still has to reach both edges.
    painter.scale(static_cast<double>(pixels.width()) / canvas.width(),
                  static_cast<double>(pixels.height()) / canvas.height());
    DrawStacked(painter, source, canvas, picture.fontPoints);
    painter.end();
    return image;
}

QByteArray ChartFileBytes(const ChartSource& source, const ChartPicture& picture, ChartFormat format,
                          const QString& exportName)
{
    if (source.parts.empty())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QSize canvas = CanvasOf(picture);
    // Turns true only when the encoder or the painter reports success; whatever a failed one left
    // in the buffer is not returned.
    bool made = false;
    switch (format) {
    case ChartFormat::Png: {
        // Only PNG goes through ChartImage and its limit on pixels; the vector formats draw
        // straight on the canvas.
        QImage image = ChartImage(source, picture);
        if (image.isNull())
            return {};
        image.setText(QStringLiteral("Title"), exportName);
        image.setText(QStringLiteral("Software"), QStringLiteral("Quorvel"));
        made = image.save(&buffer, "PNG");
        break;
    }
    case ChartFormat::Svg: {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(canvas);
        // The same as the size, so one canvas unit is one SVG unit and DrawStacked needs no
        // scaling.
        svg.setViewBox(QRect(QPoint(0, 0), canvas));
        // The file says its size in mm, from the canvas at 96 units an inch.
        svg.setResolution(static_cast<int>(kCanvasPerInch));
        svg.setTitle(exportName);
        svg.setDescription(QStringLiteral("Made by Quorvel"));
        QCPPainter painter;
        if (painter.begin(&svg)) {
            painter.setMode(QCPPainter::pmVectorized);
            DrawStacked(painter, source, canvas, picture.fontPoints);
            made = painter.end();
        }
        break;
    }
    case ChartFormat::Pdf: {
        QPdfWriter pdf(&buffer);
        // One canvas unit is one unit of the page, as for SVG.
        pdf.setResolution(static_cast<int>(kCanvasPerInch));
        pdf.setCreator(QStringLiteral("Quorvel"));
        pdf.setTitle(exportName);
        // The slide's 960 × 540 units make a page of 720 × 405 points. ExactMatch keeps that size,
        // where a looser match could settle on a standard page close to it; without margins the
        // painter starts at the page's corner.
        pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(canvas) * kPointsPerInch / kCanvasPerInch, QPageSize::Point,
                                                QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF()));
        QCPPainter painter;
        if (painter.begin(&pdf)) {
            painter.setMode(QCPPainter::pmVectorized);
            DrawStacked(painter, source, canvas, picture.fontPoints);
            made = painter.end();
        }
        break;
    }
    }
    return made ? bytes : QByteArray();
}

// The bytes are complete before the path is touched, so a chart that cannot be drawn leaves a file
// already there as it was.
void SaveChartFile(const QString& path, const ChartSource& source, const ChartPicture& picture,
                   const QString& exportName)
{
    const QByteArray bytes = ChartFileBytes(source, picture, ChartFormatOf(path), exportName);
    if (bytes.isEmpty())
        throw Error("Cannot create file " + path.toStdString());
    SaveAllOrNothing(path, bytes);
}

// `size`, the offsets and the plots' own sizes are all in widget units, and the first part's
// screen gives the scale for every part. No PictureLook is used, so fonts, titles and legends stay
// as they are.
QByteArray WindowImageBytes(const std::vector<WindowImagePart>& parts, QSize size, WindowImageFormat format,
                            const QString& title)
{
    if (parts.empty() || size.isEmpty())
        return {};
    // The readout follows the mouse; it is no part of the picture.
    for (const WindowImagePart& part : parts) {
        if (QCPLayer* readout = part.plot->layer(kReadoutLayer))
            readout->setVisible(false);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool made = false;
    if (format == WindowImageFormat::Png) {
        // In the screen's pixels: sharp on a high-density screen too.
        const double scale = parts.front().plot->devicePixelRatioF();
        // At a pixel ratio of 1.5, 800 × 600 become 1200 × 900, and a part at offset (0, 400) goes
        // to (0, 600).
        QImage image(qRound(size.width() * scale), qRound(size.height() * scale), QImage::Format_RGB32);
        if (!image.isNull()) {
            image.fill(Qt::white);
            QPainter painter(&image);
            for (const WindowImagePart& part : parts) {
                QImage piece = part.plot->toPixmap(part.plot->width(), part.plot->height(), scale).toImage();
                // The piece is already in the image's pixels; a ratio other than 1 would make
                // drawImage scale it again.
                piece.setDevicePixelRatio(1);
                painter.drawImage(QPoint(qRound(part.offset.x() * scale), qRound(part.offset.y() * scale)), piece);
            }
            painter.end();
            if (!title.isEmpty())
                image.setText(QStringLiteral("Title"), title);
            made = image.save(&buffer, "PNG");
        }
    } else {
        // One page the size of the picture, in the screen's units, so that
        // text and lines keep the proportions they have on screen.
        QPdfWriter writer(&buffer);
        const int dpi = parts.front().plot->logicalDpiX();
        writer.setResolution(dpi);
        writer.setCreator(QStringLiteral("Quorvel"));
        writer.setTitle(title);
        // At 96 dpi a picture of 800 × 600 becomes a page of 600 × 450 points. The writer counts
        // in the same dpi, so offsets and plot sizes are used below without scaling.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(size) * 72.0 / dpi, QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QCPPainter painter;
        if (painter.begin(&writer)) {
            painter.setMode(QCPPainter::pmVectorized);
            for (const WindowImagePart& part : parts) {
                painter.save();
                painter.translate(part.offset);
                part.plot->toPainter(&painter, part.plot->width(), part.plot->height());
                painter.restore();
            }
            made = painter.end();
        }
    }
    // Reached whether or not the bytes were made, so a failed picture does not leave the readout's
    // layer hidden.
    for (const WindowImagePart& part : parts) {
        if (QCPLayer* readout = part.plot->layer(kReadoutLayer))
            readout->setVisible(true);
        part.plot->replot(QCustomPlot::rpQueuedReplot);
    }
    return made ? bytes : QByteArray();
}

CheckedFileDialog* MakeSaveDialog(QWidget* parent, const QString& title, const QStringList& filters,
                                  std::function<void(const QString& path)> save,
                                  std::function<void(const QString& text)> showError)
{
    auto* dialog = new CheckedFileDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(filters);
    // "PNG image (*.png)" -> "png".
    const auto suffixOf = [](const QString& filter) {
        const qsizetype star = filter.indexOf(QStringLiteral("*."));
        return star < 0 ? QString() : filter.mid(star + 2).section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 0, 0);
    };
    // The suffix follows the filter: `fig` typed under the SVG filter comes back as `fig.svg`, and
    // ChartFormatOf reads the format from that. An empty filter list gives an empty suffix.
    dialog->setDefaultSuffix(suffixOf(filters.value(0)));
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                     [dialog, suffixOf](const QString& filter) { dialog->setDefaultSuffix(suffixOf(filter)); });
    // The save itself decides the answer: a failure is shown through `showError` and counts as
    // false. The closure is kept in the dialog it points to, so that pointer does not outlive it.
    dialog->CanClose = [dialog, save = std::move(save), showError = std::move(showError)] {
        return RunGuarded([&] { save(dialog->selectedFiles().value(0)); }, showError);
    };
    return dialog;
}

ChartExportDialog::ChartExportDialog(QWidget* parent, const QStringList& charts) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Save chart"));
    Chart1 = new QComboBox(this);
    Chart1->addItems(charts);
    Preset1 = new QComboBox(this);
    // Positions count here: 0 Slide, 1 Paper, 2 Custom, and in Unit1 0 mm, 1 pixels. The handlers
    // below, Picture, SetPicture and ShowPicture use these indices, so a new entry in between
    // would shift them.
    Preset1->addItems({QStringLiteral("Slide"), QStringLiteral("Paper"), QStringLiteral("Custom")});
    Preset1->setToolTip(QStringLiteral("Slide: 254 × 143 mm, 150 dpi, 14 pt texts; paper: 85 × 65 mm, 600 dpi, 8 pt"));
    Width1 = new QDoubleSpinBox(this);
    Height1 = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* box : {Width1, Height1}) {
        box->setRange(1, kMaxPixels);
        // valueChanged then comes once a typed number is finished, not at each digit.
        box->setKeyboardTracking(false);
    }
    Unit1 = new QComboBox(this);
    Unit1->addItems({QStringLiteral("mm"), QStringLiteral("pixels")});
    Dpi1 = new QSpinBox(this);
    Dpi1->setRange(36, 2400);
    Dpi1->setSuffix(QStringLiteral(" dpi"));
    Font1 = new QSpinBox(this);
    Font1->setRange(4, 72);
    Font1->setSuffix(QStringLiteral(" pt"));
    Save1 = new QPushButton(QStringLiteral("Save…"), this);
    Copy1 = new QPushButton(QStringLiteral("Copy"), this);
    Copy1->setToolTip(QStringLiteral("The chart as an image on the clipboard, at this size"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);

    auto* size = new QHBoxLayout;
    size->addWidget(Width1);
    size->addWidget(new QLabel(QStringLiteral("×"), this));
    size->addWidget(Height1);
    size->addWidget(Unit1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Chart"), Chart1);
    form->addRow(QStringLiteral("For"), Preset1);
    form->addRow(QStringLiteral("Size"), size);
    form->addRow(QStringLiteral("Resolution"), Dpi1);
    form->addRow(QStringLiteral("Texts"), Font1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Save1);
    buttons->addWidget(Copy1);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    ShowError = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Save chart"), text); };
    // The closure reads ShowError when a save fails, so a function put in its place later is the
    // one called.
    SaveDialog1 = MakeSaveDialog(
        this, QStringLiteral("Save chart"),
        {QStringLiteral("PNG image (*.png)"), QStringLiteral("SVG drawing (*.svg)"), QStringLiteral("PDF document (*.pdf)")},
        [this](const QString& path) { Save(path); }, [this](const QString& text) { ShowError(text); });

    // Matches Preset1, which stands at its first entry once the items are added.
    ShowPicture(ChartPicture::Slide());
    // Custom brings no numbers of its own: choosing it keeps those shown.
    connect(Preset1, &QComboBox::currentIndexChanged, this, [this](int preset) {
        if (preset == 0)
            ShowPicture(ChartPicture::Slide());
        else if (preset == 1)
            ShowPicture(ChartPicture::Paper());
    });
    // A size typed, a unit or resolution chosen: a picture of one's own.
    const auto custom = [this] {
        // Blocked, the switch to Custom does not run the preset handler, and the number just
        // entered stays.
        const QSignalBlocker blocker(Preset1);
        Preset1->setCurrentIndex(2);
    };
    connect(Width1, &QDoubleSpinBox::valueChanged, this, custom);
    connect(Height1, &QDoubleSpinBox::valueChanged, this, custom);
    connect(Dpi1, &QSpinBox::valueChanged, this, custom);
    connect(Font1, &QSpinBox::valueChanged, this, custom);
    connect(Unit1, &QComboBox::currentIndexChanged, this, [this, custom](int unit) {
        // The same picture in the other unit.
        ChartPicture picture = Picture();
        // Picture() has read the new unit beside numbers still in the old one, so the old unit is
        // put back before In converts. Going to pixels, 254 × 143 mm at 150 dpi become 1500 × 844.
        picture.unit = unit == 1 ? ChartPicture::Unit::Millimetres : ChartPicture::Unit::Pixels;
        ShowPicture(picture.In(unit == 1 ? ChartPicture::Unit::Pixels : ChartPicture::Unit::Millimetres));
        custom();
    });
    connect(Save1, &QPushButton::clicked, this, [this] {
        // For the export v457.asc, a chart whose entry begins with "Trace" and the PNG filter, the
        // name offered is "v457 trace.png". Without an export name the dialog keeps the name it
        // has.
        if (ExportName && !ExportName().isEmpty())
            SaveDialog1->selectFile(QFileInfo(ExportName()).completeBaseName() + QStringLiteral(" ") +
                                    Chart1->currentText().section(QLatin1Char(' '), 0, 0).toLower() +
                                    QStringLiteral(".") + SaveDialog1->defaultSuffix());
        SaveDialog1->exec();
    });
    connect(Copy1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Copy(); }, ShowError); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

int ChartExportDialog::Chart() const { return Chart1->currentIndex(); }

void ChartExportDialog::SetChart(int chart) { Chart1->setCurrentIndex(chart); }

// Read from the boxes, which hold the values to their ranges, such as 36 to 2400 dpi and 4 to 72
// pt.
ChartPicture ChartExportDialog::Picture() const
{
    return {Width1->value(), Height1->value(),
            Unit1->currentIndex() == 1 ? ChartPicture::Unit::Pixels : ChartPicture::Unit::Millimetres, Dpi1->value(),
            Font1->value()};
}

// Besides filling the boxes, chooses the preset that fits: a picture equal to neither Slide nor
// Paper shows as Custom. Callers that set Preset1 themselves use ShowPicture.
void ChartExportDialog::SetPicture(const ChartPicture& picture)
{
    ShowPicture(picture);
    const QSignalBlocker blocker(Preset1);
    Preset1->setCurrentIndex(picture == ChartPicture::Slide() ? 0 : picture == ChartPicture::Paper() ? 1 : 2);
}

void ChartExportDialog::ShowPicture(const ChartPicture& picture)
{
    // All five stay blocked to the end of the method. Otherwise the first value set would switch
    // the preset to Custom, and setting the unit would convert numbers that are already in it.
    const QSignalBlocker width(Width1);
    const QSignalBlocker height(Height1);
    const QSignalBlocker unit(Unit1);
    const QSignalBlocker dpi(Dpi1);
    const QSignalBlocker font(Font1);
    const bool pixels = picture.unit == ChartPicture::Unit::Pixels;
    Unit1->setCurrentIndex(pixels ? 1 : 0);
    for (QDoubleSpinBox* box : {Width1, Height1}) {
        // Before the values, since a spin box rounds what it is given to its decimals: 142.9 mm
        // would become 143 if the box still stood at 0.
        box->setDecimals(pixels ? 0 : 1);
        box->setSuffix(QString());
    }
    Width1->setValue(picture.width);
    Height1->setValue(picture.height);
    Dpi1->setValue(picture.dpi);
    Font1->setValue(picture.fontPoints);
}

// Called from SaveDialog1's CanClose, where RunGuarded takes the Error thrown for a picture that
// cannot be made. Without ExportName the file's title is empty.
void ChartExportDialog::Save(const QString& path)
{
    SaveChartFile(path, SourceOf(Chart()), Picture(), ExportName ? ExportName() : QString());
}

void ChartExportDialog::Copy()
{
    const QImage image = ChartImage(SourceOf(Chart()), Picture());
    // Thrown before the clipboard is touched, so what it held stays. The size in the message is
    // the one in pixels, even when the boxes show mm.
    if (image.isNull())
        throw Error("The chart cannot be drawn at " + std::to_string(Picture().Pixels().width()) + " × " +
                    std::to_string(Picture().Pixels().height()) + " pixels");
    QApplication::clipboard()->setImage(image);
}

}  // namespace quorvel
