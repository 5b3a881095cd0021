#pragma once

#include <QLabel>

namespace quorvel {

// A one-line label that shows as much of its text as fits, cut with "…"
// where the text says least; the whole text stays in text() and in the
// tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // `elide`: where a text too long is cut (Qt::ElideMiddle keeps both ends).
    void SetStatus(const QString& text, Qt::TextElideMode elide = Qt::ElideRight);

    // The text as the label shows it at its present width.
    QString ShownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode elide_ = Qt::ElideRight;
};

}  // namespace quorvel
