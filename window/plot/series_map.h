#pragma once

#include <QPointF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "conversion/map_cells.h"
#include "conversion/series.h"
#include "window/plot/chart_base.h"

class QCPColorMap;
class QCPColorScale;
class QCPItemStraightLine;
class QMenu;

namespace quorvel {

// The whole series as a colour map: x the column (or the wavelength, when
// every label has a number), y the time, colour the value, with its colour
// scale beside it. Each record is a band from its time to the next record's
// time, so uneven times are drawn where they are. A click or the arrow keys
// move a crosshair over one column and one record; the wheel zooms, a drag
// pans, a double click or Home shows the whole series. The second place
// that knows the plotting library (with TraceChart).
class SeriesMap : public ChartBase {
    Q_OBJECT
public:
    explicit SeriesMap(QWidget* parent = nullptr);
    ~SeriesMap() override;

    // Shows `series` (shared: the map keeps it while it shows it) and puts
    // the crosshair on (column, record), both 1-based.
    void SetSeries(std::shared_ptr<const Series> series, char decimalSeparator, long long column, long long record);
    // No map and `hint` in the middle.
    void Clear(const QString& hint);
    const Series* Shown() const { return series_.get(); }

    // Other values drawn over the series' records and columns (a fit, its
    // residuals): one per value of the series, in its layout, NaN where
    // there is none (left blank); null draws the series' own. The colour
    // scale, its title and the readout follow them. A new series takes
    // them away.
    void SetShownValues(std::shared_ptr<const std::vector<double>> values, const QString& title);
    // The value drawn at (record, column), both 1-based; NaN where blank.
    double ShownValue(long long record, long long column) const;

    // A logarithmic time axis (times at or below zero are then out of view).
    void SetLogTime(bool log);
    bool LogTime() const;
    // The time axis linear, logarithmic (SetLogTime) or lin-log: linear up
    // to `linearUntil` (> 0), logarithmic after it, as the trace's
    // (LinLogX). CellAt, PositionOf and the crosshair keep speaking in times.
    enum class TimeScale { Linear, Log, LinLog };
    void SetTimeScale(TimeScale scale, double linearUntil = 1);
    TimeScale GetTimeScale() const;
    double LinearUntil() const { return linearUntil_; }
    // The colour range leaves out the few values far beyond the rest
    // (RobustColourRange), and says how many beside the colour bar.
    void SetRobustRange(bool robust);
    // "robust colours: 3 extreme values clipped"; empty when none is.
    QString ColourNote() const { return colourNote_; }

    // The crosshair, 1-based; moved by SetCrosshair too (clipped to the
    // series), which emits CrosshairMoved when it moves.
    void SetCrosshair(long long column, long long record);
    long long CrosshairColumn() const { return column_; }
    long long CrosshairRecord() const { return record_; }

    // The x of a column: its wavelength, or its number.
    double ColumnX(long long column) const;
    // The lowest and highest column whose x lies in [from, to]; {0, 0}
    // when none does or no series is shown.
    std::pair<long long, long long> ColumnsWithin(double from, double to) const { return cells_.ColumnsWithin(from, to); }
    // The column and record drawn at `position` (widget coordinates), if any.
    struct Cell {
        long long column = 0;
        long long record = 0;
    };
    std::optional<Cell> CellAt(QPointF position) const;
    // Where (x, time) lies in this widget in the current view.
    QPointF PositionOf(double x, double time) const;

    // The readout for the mouse at `position`: time, column, label and value
    // in the separator's format. Empty off the map.
    QString ReadoutAt(QPointF position);

    // The colour scale's range, and whether it is the diverging one
    // (centred on zero: the values change sign).
    std::pair<double, double> ColourRange() const;
    bool Diverging() const { return diverging_; }
    // The colour scale's title for the series' own values: the export's
    // unit ("absorbance", "value [AU]") or "value".
    QString ValueTitle() const { return valueTitle_; }

    // Whole view again.
    void ResetView();

    // The menu a right click opens (after moving the crosshair there); the
    // plot window fills it.
    QMenu* ContextMenu() const { return menu_; }

signals:
    void CrosshairMoved(long long column, long long record);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rebuild();
    void UpdateColours();
    void PlaceCrosshair();
    // Where time t stands on the time axis' own scale, and back.
    double AxisY(double t) const;
    double TimeOf(double axisY) const;

    QCPColorMap* map_;
    QCPColorScale* scale_;
    QCPItemStraightLine* columnLine_;
    QCPItemStraightLine* recordLine_;
    QCPItemText* note_;
    QMenu* menu_;
    std::shared_ptr<const Series> series_;
    std::shared_ptr<const std::vector<double>> shownValues_;
    QString valueTitle_;
    QString colourNote_;
    // Where each record and column lies, for the one under a pixel.
    MapCells cells_;
    char separator_ = '.';
    double linearUntil_ = 0;  // > 0: a lin-log time axis, linear up to it
    long long column_ = 0;
    long long record_ = 0;
    bool robust_ = false;
    bool diverging_ = false;
    bool rebuilding_ = false;
    QPointF pressAt_;
};

}  // namespace quorvel
