// contact_sheet [out.png [scale]]: draws the fifteen shape pictures of mod_RGN_Data enlarged
// (8 times by default), eight to a row, each in a thin frame under its index, and writes them as
// an RGB PNG (default shapes.png). The PNG is written without compression, so the tool needs
// nothing beyond the standard library and the program's own code; docs/shapes.png is its output
// recompressed: convert sheet.png -strip -define png:compression-level=9 docs/shapes.png
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rgn/mod_RGN_Data.h"

namespace {

constexpr std::uint32_t kSheet = 0xC8D4E6;  // a pale blue, so that white picture pixels show
constexpr std::uint32_t kFrame = 0x707A88;
constexpr std::uint32_t kInk = 0x202020;
constexpr int kPerRow = 8;

struct Canvas {
  int width, height;
  std::vector<std::uint32_t> pixels;
  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, kSheet) {}
  void Fill(int x, int y, int w, int h, std::uint32_t c) {
    for (int j = y; j < y + h; ++j) {
      for (int i = x; i < x + w; ++i) {
        if (i < 0 || j < 0 || i >= width || j >= height) continue;
        pixels[static_cast<std::size_t>(j) * width + i] = c;
      }
    }
  }
};

// Digits 0-9 in a 3 x 5 font, one row of three bits per entry, the top row first.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
}};

void DrawNumber(Canvas& canvas, int number, int x, int y, int dot) {
  const std::string text = std::to_string(number);
  for (char ch : text) {
    const auto& glyph = kDigits[static_cast<std::size_t>(ch - '0')];
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if ((glyph[static_cast<std::size_t>(row)] & (4 >> col)) == 0) continue;
        canvas.Fill(x + col * dot, y + row * dot, dot, dot, kInk);
      }
    }
    x += 4 * dot;
  }
}

std::uint32_t Crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

using Bytes = std::vector<unsigned char>;

void PutBigEndian(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBigEndian(out, Crc32(body.data(), body.size()));
}

// An 8-bit RGB PNG whose image data is a zlib stream of stored (uncompressed) deflate blocks.
Bytes EncodePng(const Canvas& canvas) {
  Bytes raw;
  for (int y = 0; y < canvas.height; ++y) {
    raw.push_back(0);  // filter type: none
    for (int x = 0; x < canvas.width; ++x) {
      const std::uint32_t p = canvas.pixels[static_cast<std::size_t>(y) * canvas.width + x];
      raw.push_back(static_cast<unsigned char>(p >> 16));
      raw.push_back(static_cast<unsigned char>(p >> 8));
      raw.push_back(static_cast<unsigned char>(p));
    }
  }
  Bytes zlib = {0x78, 0x01};
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<unsigned char>(n));
    zlib.push_back(static_cast<unsigned char>(n >> 8));
    zlib.push_back(static_cast<unsigned char>(~n));
    zlib.push_back(static_cast<unsigned char>(~n >> 8));
    const auto from = raw.begin() + static_cast<std::ptrdiff_t>(at);
    zlib.insert(zlib.end(), from, from + static_cast<std::ptrdiff_t>(n));
    at += n;
    if (last) break;
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(zlib, (b << 16) | a);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBigEndian(header, static_cast<std::uint32_t>(canvas.width));
  PutBigEndian(header, static_cast<std::uint32_t>(canvas.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "shapes.png";
  const int scale = argc > 2 ? std::atoi(argv[2]) : 8;
  if (scale < 1 || scale > 32) {
    std::fprintf(stderr, "scale must be 1-32\n");
    return 2;
  }
  const int dot = (scale + 1) / 2;  // label font size
  const int cell = 32 * scale;
  const int gap = 2 * scale;
  const int label = 5 * dot + scale;
  const int rows = (15 + kPerRow - 1) / kPerRow;
  Canvas canvas(gap + kPerRow * (cell + gap), gap + rows * (label + cell + gap));

  for (int index = 0; index < 15; ++index) {
    const win32::Bitmap picture = RGNPicture(index);
    const int x0 = gap + (index % kPerRow) * (cell + gap);
    const int y0 = gap + (index / kPerRow) * (label + cell + gap);
    DrawNumber(canvas, index, x0, y0, dot);
    const int top = y0 + label;
    canvas.Fill(x0 - 1, top - 1, picture.width * scale + 2, picture.height * scale + 2, kFrame);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        canvas.Fill(x0 + x * scale, top + y * scale, scale, scale,
                    picture.pixels[static_cast<std::size_t>(y * picture.width + x)]);
      }
    }
  }

  const Bytes png = EncodePng(canvas);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    if (file != nullptr) std::fclose(file);
    return 1;
  }
  std::fclose(file);
  std::printf("%s: %d x %d\n", path.c_str(), canvas.width, canvas.height);
  return 0;
}
