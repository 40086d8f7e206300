#!/usr/bin/env bash
# Redraws resources/images/ with the image generator (needs qt6-base-dev).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O1 -fPIC "$here/draw_images.cpp" -o "$out/draw_images" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$out/draw_images" "$here/../../resources/images"
