#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QCPItemText;
class QCustomPlot;

namespace quorvel {

// What the plot window's charts (TraceChart, SeriesMap) share: the plot
// filling the widget with the keyboard focus and the mouse followed, its
// numbers formatted in the C locale (the separator is the tickers' work), a
// hint in the middle while there is nothing to show, the readout in the
// top right corner on a layer of its own, hidden when the mouse leaves, and
// a redraw put off while the chart is hidden. The plotting library stays
// behind these charts: this header only names its classes.
class ChartBase : public QWidget {
    Q_OBJECT
public:
    ~ChartBase() override;

    // The picture as shown, for a saved image.
    QCustomPlot* Plot() const { return plot_; }
    // The hint shown; empty while there is something to show.
    QString Hint() const;
    // What the readout shows now; empty when it is hidden.
    QString Readout() const;

protected:
    explicit ChartBase(QWidget* parent);

    // Drawn now when the chart shows, else when it is shown next: "OK"
    // with the plot window closed costs nothing here.
    void Replot();
    // Hides the readout; the trace's hides its point too.
    virtual void HideReadout();
    // Hides the readout and redraws its layer alone.
    void ClearReadout();
    // Shows `text` as the readout and redraws its layer alone.
    void ShowReadout(const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    QCustomPlot* plot_;
    QCPItemText* hint_;
    QCPItemText* readout_;

private:
    bool stale_ = false;  // changed while hidden: drawn when shown
    bool laying_ = false;  // between beforeReplot and afterReplot
    QSize tickedSize_;     // the axis rect's size the ticks were last made for
};

}  // namespace quorvel
