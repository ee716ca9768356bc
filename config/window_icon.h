// The window's default icon, compiled in: 32 × 32 pixels of 8-bit RGBA, rows top to bottom, the
// same pixels as icons/32x32.png.
#pragma once

#include <cstddef>

namespace quillon::config {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = 32 * 32 * 4;  // 4,096
extern const unsigned char kWindowIcon[kWindowIconBytes];

}  // namespace quillon::config
