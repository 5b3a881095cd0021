#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <functional>

#include "conversion/line_list.h"

class QKeyEvent;

namespace quorvel {

// A read-only view over loaded lines that lays out only the lines on screen:
// a big export shows at once, where the document of an edit pane needs some
// 7 s and twice the export's bytes for 200 MB. It scrolls, selects (mouse,
// Shift with the moving keys, Ctrl+A) and copies (Ctrl+C); any other key is
// an edit, which goes to Edit for the owner to make the text editable.
// Places are (line, UTF-16 unit in the line), both from 0.
class LineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LineView(QWidget* parent = nullptr);

    void SetLines(const LineList& lines);
    const LineList& Lines() const { return lines_; }

    struct Place {
        long long line = 0;
        long long unit = 0;
        friend bool operator<(const Place& a, const Place& b)
        {
            return a.line != b.line ? a.line < b.line : a.unit < b.unit;
        }
        friend bool operator==(const Place&, const Place&) = default;
    };
    // Selects from `anchor` to `caret` and brings the caret into the middle
    // of the view.
    void Select(Place anchor, Place caret);
    Place Anchor() const { return anchor_; }
    Place Caret() const { return caret_; }
    Place End() const;
    QString SelectedText() const;

    std::function<void(QKeyEvent* event)> Edit;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QString LineText(long long line) const;
    Place PlaceAt(QPoint point) const;
    void MoveCaret(Place caret, bool keepAnchor);
    void EnsureCaretVisible();
    void AdjustScrollBars();
    int LineHeight() const;
    int VisibleLines() const;

    LineList lines_;
    long long count_ = 0;
    long long widestLine_ = 0;  // in bytes
    Place anchor_;
    Place caret_;
};

}  // namespace quorvel
