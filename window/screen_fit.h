#pragma once

#include <QRect>

namespace quorvel {

// `frame` as it may stand on a screen whose free area is `available`: as it
// is when it lies wholly inside; else moved in, and cut to the area's size
// where it is larger, so that every part of it (the "OK" button, say) can
// be reached.
QRect FittedFrame(const QRect& frame, const QRect& available);

}  // namespace quorvel
