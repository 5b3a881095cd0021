#include "window/screen_fit.h"

#include <algorithm>
#include <array>

namespace quorvel {

QRect FittedFrame(const QRect& frame, const QRect& available)
{
    if (available.isEmpty() || available.contains(frame))
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() - fitted.height() + 1));
    return fitted;
}

}  // namespace quorvel

namespace quorvel {
namespace {

// The bands of `area` left, right, above and below `keepFree`, each as
// wide (or as tall) as `area`; empty where `keepFree` reaches its edge.
std::array<QRect, 4> BandsAround(const QRect& area, const QRect& keepFree)
{
    return {QRect(QPoint(area.left(), area.top()), QPoint(keepFree.left() - 1, area.bottom())),
            QRect(QPoint(keepFree.right() + 1, area.top()), QPoint(area.right(), area.bottom())),
            QRect(QPoint(area.left(), area.top()), QPoint(area.right(), keepFree.top() - 1)),
            QRect(QPoint(area.left(), keepFree.bottom() + 1), QPoint(area.right(), area.bottom()))};
}

long long Area(const QRect& rect) { return rect.isValid() ? static_cast<long long>(rect.width()) * rect.height() : 0; }

// `wanted` cut to `band`, at the side of the band that touches `main`.
QRect InBand(const QSize& wanted, const QRect& band, const QRect& main, int side)
{
    QRect frame(band.topLeft(), wanted.boundedTo(band.size()));
    switch (side) {
    case 0:  // left of the main window: against its left edge
        frame.moveRight(band.right());
        frame.moveTop(std::clamp(main.top(), band.top(), band.bottom() - frame.height() + 1));
        break;
    case 1:  // right of it
        frame.moveTop(std::clamp(main.top(), band.top(), band.bottom() - frame.height() + 1));
        break;
    case 2:  // above: against its top
        frame.moveBottom(band.bottom());
        frame.moveLeft(std::clamp(main.left(), band.left(), band.right() - frame.width() + 1));
        break;
    default:  // below
        frame.moveLeft(std::clamp(main.left(), band.left(), band.right() - frame.width() + 1));
        break;
    }
    return frame;
}

}  // namespace

QRect BesideFrame(const QSize& wanted, const QSize& least, const QRect& main, const QRect& buttons,
                  const QRect& available)
{
    const QRect onScreen = main & available;
    if (available.isEmpty())
        return QRect(main.topLeft(), wanted);
    if (onScreen.isEmpty())
        return FittedFrame(QRect(available.topLeft(), wanted), available);
    // Beside the whole main window: the band with the most room of those
    // that take `least`.
    const auto beside = BandsAround(available, onScreen);
    int best = -1;
    for (int side = 0; side < 4; ++side) {
        const QRect fit = InBand(wanted, beside[static_cast<std::size_t>(side)], onScreen, side);
        if (beside[static_cast<std::size_t>(side)].isValid() && fit.width() >= least.width() &&
            fit.height() >= least.height() &&
            (best < 0 || Area(fit) > Area(InBand(wanted, beside[static_cast<std::size_t>(best)], onScreen, best))))
            best = side;
    }
    if (best >= 0)
        return InBand(wanted, beside[static_cast<std::size_t>(best)], onScreen, best);
    // Over the main window then, but never over its buttons.
    const QRect keepFree = (buttons & available).isEmpty() ? onScreen : (buttons & available);
    const auto bands = BandsAround(available, keepFree);
    best = 0;
    for (int side = 1; side < 4; ++side) {
        if (Area(InBand(wanted, bands[static_cast<std::size_t>(side)], onScreen, side)) >
            Area(InBand(wanted, bands[static_cast<std::size_t>(best)], onScreen, best)))
            best = side;
    }
    if (!bands[static_cast<std::size_t>(best)].isValid())
        return FittedFrame(QRect(available.topLeft(), wanted), available);
    return InBand(wanted, bands[static_cast<std::size_t>(best)], onScreen, best);
}

}  // namespace quorvel
