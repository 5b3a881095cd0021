#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace quorvel {

class CheckedFileDialog;

// How a chart saved alone looks: its size (in millimetres or pixels), its
// resolution and the size of its texts. The chart is laid out on a canvas of
// the picture's physical size at 96 units an inch and scaled to the
// resolution, so a text of 8 pt stands 8 pt high (within 0.375 pt) on the
// printed page whatever the resolution, and lines keep their width.
struct ChartPicture {
    enum class Unit { Millimetres, Pixels };
    double width = 254;
    double height = 143;
    Unit unit = Unit::Millimetres;
    int dpi = 150;
    int fontPoints = 14;

    // A 16:9 slide: 254 × 143 mm (10 in wide) at 150 dpi, texts of 14 pt,
    // readable from the back of a room.
    static ChartPicture Slide();
    // One column of a journal page: 85 × 65 mm at 600 dpi, texts of 8 pt.
    static ChartPicture Paper();

    // The PNG's size in pixels; the canvas' in points.
    QSize Pixels() const;
    QSizeF Points() const;
    // The same picture with its size given in `unit` (at the same dpi).
    ChartPicture In(Unit other) const;
    friend bool operator==(const ChartPicture&, const ChartPicture&) = default;
};

// A chart as a picture holds it: its plots from top to bottom, each with its
// share of the height, all of the picture's width (the trace over its
// residuals lines up their time axes).
struct ChartSource {
    struct Part {
        QCustomPlot* plot = nullptr;
        double share = 1;
    };
    std::vector<Part> parts;
};

enum class ChartFormat { Png, Svg, Pdf };
// The format a file name asks for: ".svg" and ".pdf" (any case), else PNG.
ChartFormat ChartFormatOf(const QString& path);

// The chart drawn as `picture` says, as a raster image (for the clipboard
// and the PNG). Null when it cannot be made (too large for memory).
QImage ChartImage(const ChartSource& source, const ChartPicture& picture);
// The bytes of the file: a PNG of picture.Pixels() with its resolution
// stored, an SVG or a one-page PDF of picture.Points(), each with
// `exportName` as the document's title (PNG: its "Title" text). Empty when
// the picture cannot be made.
QByteArray ChartFileBytes(const ChartSource& source, const ChartPicture& picture, ChartFormat format,
                          const QString& exportName);
// Made whole in memory, then written all or nothing (window/save_file.h).
// Throws Error("Cannot create file <path>").
void SaveChartFile(const QString& path, const ChartSource& source, const ChartPicture& picture,
                   const QString& exportName);

// "Save image…": the plot window's charts as laid out, each plot at its
// offset in a picture of `size`, as the bytes of a PNG (in the screen's
// pixels) or a PDF (vector) file, with `title` as the document's title; the
// mouse readouts are left out. Empty when the image cannot be made.
enum class WindowImageFormat { Png, Pdf };
struct WindowImagePart {
    QCustomPlot* plot;
    QPoint offset;
};
QByteArray WindowImageBytes(const std::vector<WindowImagePart>& parts, QSize size, WindowImageFormat format,
                            const QString& title);

// A save dialog of the plot window: not the desktop's own, so that it works
// alike everywhere; the suffix follows the filter chosen; on acceptance
// `save` runs with the chosen path, and an Error it throws goes to
// `showError` with the dialog left open for another name.
CheckedFileDialog* MakeSaveDialog(QWidget* parent, const QString& title, const QStringList& filters,
                                  std::function<void(const QString& path)> save,
                                  std::function<void(const QString& text)> showError);

// "Save chart…": which chart, a "Slide" or "Paper" preset or a size of the
// user's own, and "Save…" (PNG, SVG or PDF) or "Copy" (the image onto the
// clipboard).
class ChartExportDialog : public QDialog {
    Q_OBJECT
public:
    // `charts` names the charts offered, in order; SourceOf(index) gives
    // the one chosen, and throws Error when it shows nothing.
    ChartExportDialog(QWidget* parent, const QStringList& charts);

    std::function<ChartSource(int chart)> SourceOf;
    std::function<QString()> ExportName;  // the file's title
    std::function<void(const QString& text)> ShowError;

    int Chart() const;
    void SetChart(int chart);
    ChartPicture Picture() const;
    void SetPicture(const ChartPicture& picture);
    // Saves the chosen chart to `path`; throws Error.
    void Save(const QString& path);
    // Puts the chosen chart's image on the clipboard; throws Error.
    void Copy();

    QComboBox* Chart1;
    QComboBox* Preset1;  // "Slide", "Paper", "Custom"
    QDoubleSpinBox* Width1;
    QDoubleSpinBox* Height1;
    QComboBox* Unit1;  // "mm", "pixels"
    QSpinBox* Dpi1;
    QSpinBox* Font1;
    QPushButton* Save1;
    QPushButton* Copy1;
    CheckedFileDialog* SaveDialog1;

private:
    void ShowPicture(const ChartPicture& picture);
};

}  // namespace quorvel
