// Draws the wizard's pictures at build time: the splash (a rounded panel with a USB stick and the product
// name on magenta, the colour the splash makes transparent) and the glyph of the options dialog's language
// reset button, both as 24-bit BMP files.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct TRgb {
  uint8_t r, g, b;
};

class TCanvas {
 public:
  // Every pixel starts as the fill colour.
  TCanvas(int w, int h, TRgb fill) : w_(w), h_(h), pixels_(static_cast<size_t>(w) * h, fill) {}
  void Set(int x, int y, TRgb c) {
    // Points outside the canvas are dropped, so shapes may run past the edges.
    if (x >= 0 && y >= 0 && x < w_ && y < h_) pixels_[static_cast<size_t>(y) * w_ + x] = c;
  }
  void Rect(int x, int y, int w, int h, TRgb c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j, c);
  }
  // A rectangle with corners of radius r.
  void RoundRect(int x, int y, int w, int h, int r, TRgb c) {
    for (int j = y; j < y + h; ++j) {
      for (int i = x; i < x + w; ++i) {
        // Each point is compared with the nearest corner-circle centre. For r 22 at (0,0), the
        // centre is (22,22) and the distance squared is 968, more than 484, so the corner stays
        // unpainted.
        const int cx = i < x + r ? x + r : (i >= x + w - r ? x + w - r - 1 : i);
        const int cy = j < y + r ? y + r : (j >= y + h - r ? y + h - r - 1 : j);
        if ((i - cx) * (i - cx) + (j - cy) * (j - cy) <= r * r) Set(i, j, c);
      }
    }
  }
  bool Save(const std::string& path) const {
    // BMP rows are padded to a multiple of 4 bytes; a width of 16 gives 48 bytes, and 360 gives
    // 1080.
    const int row = (w_ * 3 + 3) & ~3;
    // The 54 header bytes are a 14-byte file header and a 40-byte info header.
    const uint32_t size = 54 + static_cast<uint32_t>(row) * h_;
    std::vector<uint8_t> file(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w_));
    put32(22, static_cast<uint32_t>(h_));
    // One plane at 24 bits per pixel, uncompressed.
    file[26] = 1, file[28] = 24;
    put32(34, static_cast<uint32_t>(row) * h_);
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        // BMP stores rows bottom-up, so output row y takes canvas row h-1-y.
        const TRgb& c = pixels_[static_cast<size_t>(h_ - 1 - y) * w_ + x];
        const size_t at = 54 + static_cast<size_t>(y) * row + x * 3;
        // Pixels are written in blue, green, red order.
        file[at] = c.b, file[at + 1] = c.g, file[at + 2] = c.r;
      }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // False if the file could not be opened or written.
    return static_cast<bool>(out);
  }

 private:
  int w_, h_;
  std::vector<TRgb> pixels_;
};

// 5 x 7 block letters of the product name.
const char* Glyph(char c) {
  switch (c) {
    case 'V':
      return "10001100011000110001100010101000100";
    case 'E':
      return "11111100001000011110100001000011111";
    case 'L':
      return "10000100001000010000100001000011111";
    case 'O':
      return "01110100011000110001100011000101110";
    case 'R':
      return "11110100011000111110101001001010001";
    case 'A':
      return "01110100011000111111100011000110001";
    case 'N':
      return "10001110011010110011100011000110001";
    default:
      return "00000000000000000000000000000000000";
  }
}

// Each character is drawn as scale-sized squares and advances by 6 cells, leaving a gap of one
// cell. Characters without a glyph leave a blank. For example, "VELLORAN" at scale 5 spans 240
// pixels.
void Text(TCanvas& canvas, int x, int y, int scale, const std::string& text, TRgb c) {
  for (char ch : text) {
    const char* bits = Glyph(ch);
    for (int j = 0; j < 7; ++j)
      for (int i = 0; i < 5; ++i)
        if (bits[j * 5 + i] == '1') canvas.Rect(x + i * scale, y + j * scale, scale, scale, c);
    x += 6 * scale;
  }
}

bool Splash(const std::string& path) {
  const TRgb magenta{0xFF, 0x00, 0xFF}, panel{0x1E, 0x3A, 0x5F}, edge{0x4F, 0x86, 0xC6};
  TCanvas canvas(360, 230, magenta);
  // The second rounded rectangle, inset by 3 pixels, leaves a 3-pixel edge border.
  canvas.RoundRect(0, 0, 360, 230, 22, edge);
  canvas.RoundRect(3, 3, 354, 224, 20, panel);
  // The USB stick: body, label, plug and its contacts.
  canvas.RoundRect(40, 60, 120, 56, 10, TRgb{0xE8, 0xEC, 0xF0});
  canvas.Rect(58, 74, 70, 28, TRgb{0xF2, 0x9E, 0x1F});
  canvas.Rect(160, 70, 46, 36, TRgb{0xB8, 0xBE, 0xC6});
  canvas.Rect(172, 78, 10, 8, TRgb{0x2A, 0x2A, 0x2A});
  canvas.Rect(188, 78, 10, 8, TRgb{0x2A, 0x2A, 0x2A});
  canvas.Rect(172, 90, 10, 8, TRgb{0x2A, 0x2A, 0x2A});
  canvas.Rect(188, 90, 10, 8, TRgb{0x2A, 0x2A, 0x2A});
  // An arrow from the stick to an image file.
  canvas.Rect(214, 86, 40, 4, TRgb{0xFF, 0xFF, 0xFF});
  // The arrowhead has nine columns that shrink by 2 pixels each, all centred on y 88.
  for (int i = 0; i < 9; ++i) canvas.Rect(254 + i, 79 + i, 1, 18 - 2 * i, TRgb{0xFF, 0xFF, 0xFF});
  canvas.Rect(272, 58, 48, 60, TRgb{0xFF, 0xFF, 0xFF});
  for (int line = 0; line < 5; ++line) canvas.Rect(280, 68 + line * 10, 32, 3, TRgb{0x9A, 0xA8, 0xB8});
  Text(canvas, 40, 140, 5, "VELLORAN", TRgb{0xFF, 0xFF, 0xFF});
  // The black strip lies under the splash's status label, which sits at (24, 195) and is 312 wide
  // for this 360-pixel picture.
  canvas.Rect(24, 190, 312, 26, TRgb{0, 0, 0});
  return canvas.Save(path);
}

bool ResetGlyph(const std::string& path) {
  const TRgb face{0xF0, 0xF0, 0xF0}, arrow{0x1E, 0x6E, 0x2E};
  TCanvas canvas(16, 16, face);
  // A circular arrow: three quarters of a ring and its head.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The centre 7.5 falls between the two middle pixels of the 16-pixel glyph.
      const double dx = x - 7.5, dy = y - 7.5;
      const double r = std::sqrt(dx * dx + dy * dy);
      const bool ring = r >= 4.0 && r <= 6.2;
      // The quarter with dx greater than 0 and dy less than 0 (upper right, since y grows
      // downward) is left open for the head.
      if (ring && !(dx > 0 && dy < 0)) canvas.Set(x, y, arrow);
    }
  }
  // The head has rows 1 to 5, 5 pixels wide down to 1, each shifted one pixel right.
  for (int i = 0; i < 5; ++i) canvas.Rect(8 + i, 1 + i, 5 - i, 1, arrow);
  return canvas.Save(path);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 is for a wrong argument count; code 1 is for a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // The glyph is not written if the splash fails. Its file name matches the one the options dialog
  // loads.
  const bool written =
      Splash(folder + "/splash screen.bmp") && ResetGlyph(folder + "/Options window - Laguage reset.bmp");
  if (!written) std::fprintf(stderr, "cannot write the pictures into %s\n", folder.c_str());
  return written ? 0 : 1;
}
