/*
 * Draws the lines in view, decoding them as it goes, and keeps a selection between two places.
 * SetLines stores the list, its count and its widest line; the scroll position lives in the two
 * bars, the vertical one counting lines, the horizontal one pixels. Painting and hit testing both
 * read the bars. Moving keys and the mouse go through MoveCaret, which scrolls to the caret and
 * repaints. End, PlaceAt and the moving keys need at least one line.
 */
#include "window/line_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace quorvel {
namespace {

constexpr int kMargin = 4;  // left of the text, as the edit pane's document margin

}  // namespace

LineView::LineView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // With both bars permanently shown, changing their ranges in AdjustScrollBars cannot show or
    // hide one and so resize the viewport again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::NoFocus);  // the owner gives it focus while it shows
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // A file dropped here loads, as on the edit pane: the window filters it.
    viewport()->setAcceptDrops(true);
}

void LineView::SetLines(const LineList& lines)
{
    lines_ = lines;
    count_ = static_cast<long long>(lines.size());
    // UTF-8 spends at least one byte on each UTF-16 unit, so the byte count bounds a line's units
    // without decoding it.
    widestLine_ = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        widestLine_ = std::max(widestLine_, static_cast<long long>(lines[i].size()));
    // Places of the old list may lie past the new one's end, and copying and key moves index
    // lines_ with them unchecked.
    anchor_ = caret_ = Place{};
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    AdjustScrollBars();
    viewport()->update();
}

QString LineView::LineText(long long line) const
{
    const std::string_view bytes = lines_[static_cast<std::size_t>(line)];
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

LineView::Place LineView::End() const
{
    return Place{count_ - 1, LineText(count_ - 1).size()};
}

int LineView::LineHeight() const
{
    return fontMetrics().lineSpacing();
}

int LineView::VisibleLines() const
{
    // Counts whole lines only: 100 px at 15 px a line gives 6, though paintEvent also draws the
    // cut seventh. The floor of 1 keeps paging moving in a tiny viewport.
    return std::max(1, viewport()->height() / LineHeight());
}

void LineView::AdjustScrollBars()
{
    const int visible = VisibleLines();
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // The largest value puts the last line at the bottom: 100 lines with 6 visible scroll to 94,
    // showing 94 to 99.
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<long long>(0, count_ - visible)));
    // The widest line by its bytes at the widest digit's advance: enough for
    // the numbers an export holds, without laying out every line.
    const long long width = widestLine_ * fontMetrics().horizontalAdvance(QLatin1Char('W')) + 2 * kMargin;
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 2);
    // The upper bound keeps the cast within int for extremely long lines; a text narrower than the
    // viewport gets the range 0.
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(width - viewport()->width(), 0, 1 << 30)));
}

void LineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    AdjustScrollBars();
}

void LineView::scrollContentsBy(int, int)
{
    // The base class calls this when a bar moves. A full repaint suffices, as paintEvent works out
    // each position from the bars.
    viewport()->update();
}

void LineView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QFontMetrics metrics = fontMetrics();
    const int height = LineHeight();
    const int left = kMargin - horizontalScrollBar()->value();
    const long long top = verticalScrollBar()->value();
    const Place from = std::min(anchor_, caret_);
    const Place to = std::max(anchor_, caret_);
    const QPalette& colors = palette();
    for (long long line = top; line < count_ && (line - top) * height < viewport()->height(); ++line) {
        const int y = static_cast<int>(line - top) * height;
        const QString text = LineText(line);
        if (from.line <= line && line <= to.line && !(from == to)) {
            const long long begin = line == from.line ? from.unit : 0;
            const long long end = line == to.line ? to.unit : text.size() + 1;  // the break too
            const int x0 = left + metrics.horizontalAdvance(text.left(begin));
            // left() stops at the text's end, so a selected break gets its own strip one average
            // character wide. It also makes an empty line inside a selection visible.
            const int x1 = left + metrics.horizontalAdvance(text.left(end)) + (end > text.size() ? metrics.averageCharWidth() : 0);
            painter.fillRect(QRect(x0, y, x1 - x0, height), colors.brush(QPalette::Highlight));
        }
        painter.setPen(colors.color(QPalette::Text));
        painter.drawText(left, y + metrics.ascent(), text);
        if (from.line <= line && line <= to.line && !(from == to)) {
            // The selected part again in the highlight's text colour.
            const long long begin = line == from.line ? from.unit : 0;
            const long long end = line == to.line ? to.unit : text.size();
            // The whole line is drawn again from the same origin under a clip, so its glyphs land
            // exactly on those below. Restoring drops the clip before the caret and the next lines
            // are drawn.
            painter.save();
            painter.setClipRect(QRect(left + metrics.horizontalAdvance(text.left(begin)), y,
                                      metrics.horizontalAdvance(text.mid(begin, end - begin)), height));
            painter.setPen(colors.color(QPalette::HighlightedText));
            painter.drawText(left, y + metrics.ascent(), text);
            painter.restore();
        }
        if (line == caret_.line && hasFocus()) {
            const int x = left + metrics.horizontalAdvance(text.left(caret_.unit));
            painter.fillRect(QRect(x, y, 1, height), colors.brush(QPalette::Text));
        }
    }
}

LineView::Place LineView::PlaceAt(QPoint point) const
{
    const long long line =
        std::clamp<long long>(verticalScrollBar()->value() + point.y() / LineHeight(), 0, count_ - 1);
    const QString text = LineText(line);
    const int x = point.x() - kMargin + horizontalScrollBar()->value();
    const QFontMetrics metrics = fontMetrics();
    long long unit = 0;
    // Passes a unit once x lies beyond its middle, so a click picks the nearer gap. With 10 px
    // units, x = 14 stops at unit 1 (15 is not below 14) and x = 16 gives unit 2.
    while (unit < text.size() && metrics.horizontalAdvance(text.left(unit + 1)) - metrics.horizontalAdvance(text.at(unit)) / 2 < x)
        ++unit;
    return Place{line, unit};
}

void LineView::MoveCaret(Place caret, bool keepAnchor)
{
    caret_ = caret;
    if (!keepAnchor)
        anchor_ = caret;
    EnsureCaretVisible();
    viewport()->update();
}

void LineView::EnsureCaretVisible()
{
    QScrollBar* bar = verticalScrollBar();
    if (caret_.line < bar->value())
        bar->setValue(static_cast<int>(caret_.line));
    else if (caret_.line >= bar->value() + VisibleLines())
        bar->setValue(static_cast<int>(caret_.line - VisibleLines() + 1));
    // Measured from the left edge of the unscrolled content, margin included, to compare directly
    // with the horizontal bar's value.
    const int x = fontMetrics().horizontalAdvance(LineText(caret_.line).left(caret_.unit)) + kMargin;
    QScrollBar* across = horizontalScrollBar();
    if (x < across->value())
        across->setValue(std::max(0, x - kMargin));
    else if (x >= across->value() + viewport()->width())
        across->setValue(x - viewport()->width() + 2 * kMargin);
}

void LineView::Select(Place anchor, Place caret)
{
    anchor_ = anchor;
    caret_ = caret;
    // Centring comes first; EnsureCaretVisible then finds the line in view and only has to scroll
    // sideways. Near either end of the list the bar's range limits the centring.
    verticalScrollBar()->setValue(static_cast<int>(std::max<long long>(0, caret.line - VisibleLines() / 2)));
    EnsureCaretVisible();
    viewport()->update();
}

QString LineView::SelectedText() const
{
    const Place from = std::min(anchor_, caret_);
    const Place to = std::max(anchor_, caret_);
    QString text;
    for (long long line = from.line; line <= to.line; ++line) {
        const QString whole = LineText(line);
        const long long begin = line == from.line ? from.unit : 0;
        const long long end = line == to.line ? to.unit : whole.size();
        if (line != from.line)
            text += u'\n';
        text += whole.mid(begin, end - begin);
    }
    return text;
}

void LineView::keyPressEvent(QKeyEvent* event)
{
    // Copy and SelectAll must be tested before the switch, whose default branch would pass them on
    // as a shortcut or an edit. With nothing selected the clipboard keeps its content.
    if (event == QKeySequence::Copy) {
        if (!(anchor_ == caret_))
            QApplication::clipboard()->setText(SelectedText());
        return;
    }
    if (event == QKeySequence::SelectAll) {
        anchor_ = Place{};
        MoveCaret(End(), true);
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const long long length = LineText(caret_.line).size();
    Place caret = caret_;
    switch (event->key()) {
    case Qt::Key_Left:
        caret = caret.unit > 0 ? Place{caret.line, caret.unit - 1}
                : caret.line > 0 ? Place{caret.line - 1, LineText(caret.line - 1).size()} : caret;
        break;
    case Qt::Key_Right:
        caret = caret.unit < length ? Place{caret.line, caret.unit + 1}
                : caret.line + 1 < count_ ? Place{caret.line + 1, 0} : caret;
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const long long step = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ? 1 : VisibleLines();
        const long long sign = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp ? -1 : 1;
        caret.line = std::clamp<long long>(caret.line + sign * step, 0, count_ - 1);
        // The column is cut to the new line's length and not remembered: from unit 20 through a
        // line of 5 units, the caret goes on at unit 5.
        caret.unit = std::min<long long>(caret.unit, LineText(caret.line).size());
        break;
    }
    case Qt::Key_Home:
        caret = control ? Place{} : Place{caret.line, 0};
        break;
    case Qt::Key_End:
        caret = control ? End() : Place{caret.line, length};
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        event->ignore();
        return;
    default:
        // Ctrl+Delete and Ctrl+Backspace may carry no text but are edits, so they are kept out of
        // the shortcut test.
        if (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier) && event->text().isEmpty() &&
            event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace) {
            event->ignore();  // a shortcut of the window's
            return;
        }
        // A modifier pressed alone must not reach Edit, or starting a Shift selection would
        // already count as an edit.
        if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt ||
            event->key() == Qt::Key_Meta) {
            return;
        }
        if (Edit)
            Edit(event);
        return;
    }
    MoveCaret(caret, shift);
}

void LineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    MoveCaret(PlaceAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LineView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports no button of its own, so the held ones are asked. Dragging past an edge
    // scrolls, because MoveCaret brings the new caret into view.
    if (event->buttons() & Qt::LeftButton)
        MoveCaret(PlaceAt(event->position().toPoint()), true);
}

}  // namespace quorvel
