/*
 * Draws the application icon into an RGBA buffer and wraps such a buffer as a PNG file. Each pixel
 * is sampled at a 4 × 4 grid of points in unit-square coordinates. Points outside the rounded
 * square add nothing; inside it, the trend line takes precedence over the bars, and the bars over
 * the background. A pixel's colour is the mean of its covered samples, and its alpha is the
 * covered fraction. encode_png prefixes each row with a filter byte, deflates the rows at zlib
 * level 9, and writes the signature and the IHDR, IDAT and IEND chunks.
 */
#include "config/icon.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillon::config {
namespace {

struct Point {
  double x, y;
};
struct Colour {
  double r, g, b;
};

// Channel values on the 0..255 scale, averaged per pixel and rounded to bytes in render_icon.
constexpr Colour kBackground{7, 19, 15};
constexpr Colour kBar{49, 230, 161};
constexpr Colour kLine{255, 255, 255};

// Samples per pixel side: the edges are smoothed over kSamples² points.
constexpr int kSamples = 4;

bool in_rounded_square(Point p) {
  constexpr double kMin = 0.03, kMax = 0.97, kRadius = 0.2;
  if (p.x < kMin || p.x > kMax || p.y < kMin || p.y > kMax) return false;
  // The nearest point of the square shrunk by the radius. Along the straight sides the distance is
  // zero; at a corner, (0.05, 0.05) clamps to (0.23, 0.23), about 0.25 away, so it lies outside.
  const double cx = std::clamp(p.x, kMin + kRadius, kMax - kRadius);
  const double cy = std::clamp(p.y, kMin + kRadius, kMax - kRadius);
  return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= kRadius * kRadius;
}

bool in_bar(Point p) {
  constexpr double kBottom = 0.80, kWidth = 0.15;
  for (int i = 0; i < 3; ++i) {
    // Bars start at x 0.20, 0.41 and 0.62 with tops at 0.58, 0.44 and 0.30; y grows downward, so
    // each bar is taller than the last.
    const double left = 0.20 + i * 0.21;
    const double top = 0.58 - i * 0.14;
    if (p.x >= left && p.x <= left + kWidth && p.y >= top && p.y <= kBottom) return true;
  }
  return false;
}

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // t places the nearest point on the line through a and b; clamping it to 0..1 makes points
  // beyond either end measure to that end.
  const double t =
      std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

double cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool in_triangle(Point p, Point a, Point b, Point c) {
  const double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
  // A point is inside when no two of the three side tests disagree in sign; a point on an edge
  // gives zero and counts as inside.
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

bool in_trend_line(Point p) {
  constexpr std::array<Point, 4> kLinePoints{
      {{0.16, 0.62}, {0.38, 0.44}, {0.55, 0.52}, {0.75, 0.29}}};
  constexpr double kHalfWidth = 0.03;
  for (size_t i = 0; i + 1 < kLinePoints.size(); ++i) {
    if (distance_to_segment(p, kLinePoints[i], kLinePoints[i + 1]) <= kHalfWidth) return true;
  }
  // The arrow head: its tip up and to the right, its base across the line's end.
  constexpr Point kTip{0.86, 0.16};
  const Point end = kLinePoints.back();
  const double dx = kTip.x - end.x, dy = kTip.y - end.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  // The unit normal to the line's last direction, scaled to 0.09, makes the arrow's base 0.18
  // wide; the base sits 0.02 back from the line's end, so the head covers it.
  const double nx = -dy / length * 0.09, ny = dx / length * 0.09;
  const Point base{end.x - dx / length * 0.02, end.y - dy / length * 0.02};
  return in_triangle(p, kTip, {base.x + nx, base.y + ny}, {base.x - nx, base.y - ny});
}

void put_u32(std::string& out, std::uint32_t value) {
  // Most significant byte first, the byte order PNG uses for lengths and sizes.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xff));
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, std::uint32_t(data.size()));
  // PNG's CRC covers the chunk type and data but not the length.
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out,
          std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

std::vector<std::uint8_t> render_icon(int size) {
  // Zero fill leaves any pixel that no sample covers fully transparent.
  std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Sample centres: at size 32, pixel 0's first sample lies at 0.125 / 32 ≈ 0.0039,
          // outside the square's 0.03 margin.
          const Point p{(x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size};
          if (!in_rounded_square(p)) continue;
          const Colour c = in_trend_line(p) ? kLine : in_bar(p) ? kBar : kBackground;
          r += c.r;
          g += c.g;
          b += c.b;
          covered += 1;
        }
      }
      std::uint8_t* pixel = &rgba[(std::size_t(y) * size + x) * 4];
      if (covered == 0) continue;
      pixel[0] = std::uint8_t(std::lround(r / covered));
      pixel[1] = std::uint8_t(std::lround(g / covered));
      pixel[2] = std::uint8_t(std::lround(b / covered));
      // Alpha is the covered fraction, so 8 of 16 samples give lround(127.5) = 128.
      pixel[3] = std::uint8_t(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return rgba;
}

std::string encode_png(const std::vector<std::uint8_t>& rgba, int size) {
  std::string raw;
  raw.reserve(rgba.size() + size);
  for (int y = 0; y < size; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(reinterpret_cast<const char*>(&rgba[std::size_t(y) * size * 4]),
               std::size_t(size) * 4);
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  packed.resize(packed_size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, std::uint32_t(size));
  put_u32(header, std::uint32_t(size));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, deflate, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace quillon::config
