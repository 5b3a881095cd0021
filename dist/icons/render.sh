#!/usr/bin/env bash
# Renders the window icon, window/icon/quorvel.svg, into the PNG sizes the
# hicolor theme installs. Run after changing the drawing; the PNGs are kept
# in the repository so that a build needs no SVG renderer.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null ||
  { echo "render.sh: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 2; }
for size in 16 32 48 256; do
  rsvg-convert --width "$size" --height "$size" ../../window/icon/quorvel.svg \
    -o "org.quorvel.Quorvel-$size.png"
done
