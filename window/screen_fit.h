#pragma once

#include <QRect>

namespace quorvel {

// `frame` as it may stand on a screen whose free area is `available`: as it
// is when it lies wholly inside; else moved in, and cut to the area's size
// where it is larger, so that every part of it (the "OK" button, say) can
// be reached.
QRect FittedFrame(const QRect& frame, const QRect& available);

}  // namespace quorvel

namespace quorvel {

// Where a second window of at most `wanted` (its outer frame) opens beside
// a main window whose outer frame is `main` and whose buttons lie in
// `buttons` (both on the screen), within `available`: in the free band
// left, right, above or below the main window when one of them takes at
// least `least`; else in the largest band of the area that leaves the
// buttons free, over the rest of the main window. Within its band it lies
// next to the main window, and is cut to the band's size.
QRect BesideFrame(const QSize& wanted, const QSize& least, const QRect& main, const QRect& buttons,
                  const QRect& available);

}  // namespace quorvel
