/*
 * Checks that render_icon draws the same pixels as the window icon built into the program and as
 * each committed PNG file, encoded byte for byte by encode_png. render_icon gives rows of RGBA
 * pixels, four bytes each, and encode_png must be deterministic for the file comparisons to hold.
 * The last test samples a 256 pixel rendering at fractional positions and checks each colour.
 */
#include "config/icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "config/window_icon.h"

namespace quillon::config {
namespace {

// A missing file reads as "", so the comparison fails instead of throwing.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Icon, TheWindowsPixelsAreThoseOfThe32PixelFile) {
  const std::vector<std::uint8_t> rgba = render_icon(32);
  // 32 × 32 pixels × 4 bytes = 4096.
  ASSERT_EQ(rgba.size(), 4096u);
  ASSERT_EQ(kWindowIconBytes, 4096u);
  EXPECT_EQ(std::memcmp(rgba.data(), kWindowIcon, kWindowIconBytes), 0);
  EXPECT_EQ(file_bytes(std::string(QUILLON_ICONS_DIR) + "/32x32.png"), encode_png(rgba, 32));
}

TEST(Icon, TheCommittedFilesAreTheDrawnIcon) {
  const struct {
    const char* name;
    int size;
  } kFiles[] = {
      {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"256x256.png", 256}};
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.name);
    const std::string bytes = file_bytes(std::string(QUILLON_ICONS_DIR) + "/" + file.name);
    // 33 bytes is the 8-byte PNG signature plus a whole IHDR chunk (4 length + 4 type + 13 data +
    // 4 CRC).
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes, encode_png(render_icon(file.size), file.size));
  }
}

TEST(Icon, DrawsTheSquareTheBarsAndTheLineInTheirColours) {
  const int size = 256;
  const std::vector<std::uint8_t> rgba = render_icon(size);
  auto pixel = [&](double x, double y) {
    // Fractions map to a row-major index: at size 256, (0.5, 0.9) is row 230, column 128, so byte
    // (230 × 256 + 128) × 4 = 236032.
    const size_t at = (size_t(y * size) * size + size_t(x * size)) * 4;
    return std::array<int, 4>{rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
  };
  EXPECT_EQ(pixel(0.005, 0.005), (std::array<int, 4>{0, 0, 0, 0}));         // outside the corner
  EXPECT_EQ(pixel(0.5, 0.9), (std::array<int, 4>{7, 19, 15, 255}));         // the square
  EXPECT_EQ(pixel(0.27, 0.75), (std::array<int, 4>{49, 230, 161, 255}));    // the first bar
  EXPECT_EQ(pixel(0.69, 0.60), (std::array<int, 4>{49, 230, 161, 255}));    // the tallest bar
  EXPECT_EQ(pixel(0.38, 0.44), (std::array<int, 4>{255, 255, 255, 255}));   // the trend line
  EXPECT_EQ(pixel(0.84, 0.185), (std::array<int, 4>{255, 255, 255, 255}));  // the arrow head
}

}  // namespace
}  // namespace quillon::config
