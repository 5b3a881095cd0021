/*
 * Shows a status line cut to the label's width, while text() and the tooltip keep it whole. The
 * cut is worked out again at each paint, so it follows a resize without being stored.
 */
#include "window/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace quorvel {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ElidedLabel::SetStatus(const QString& text, Qt::TextElideMode elide)
{
    elide_ = elide;
    setText(text);
    setToolTip(text);
}

// A minimum width of 0 keeps a long text from holding the window wide.
QSize ElidedLabel::minimumSizeHint() const
{
    // Any width will do: the text is cut to fit.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QString ElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), elide_, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

}  // namespace quorvel
