#pragma once

#include <QLabel>

namespace quorvel {

// A one-line label that shows as much of its text as fits, ending in "…"
// when it is cut; the whole text stays in text() and in the tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void SetStatus(const QString& text);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvel
