// The application icon, drawn from its shapes at any size: a near-black green square with curved
// corners, three green bars rising from left to right and a white trend line across them ending
// in an arrow head pointing up and to the right. The icon files and the window's compiled-in
// 32 × 32 image are all rendered by this code, so they agree pixel for pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::config {

// size × size pixels of 8-bit RGBA, rows top to bottom, not premultiplied.
std::vector<std::uint8_t> render_icon(int size);

// A PNG file (8-bit RGBA, no interlace) of such pixels. The same pixels give the same bytes.
std::string encode_png(const std::vector<std::uint8_t>& rgba, int size);

}  // namespace quillon::config
