// Drawing the picture: nearest-neighbour scaling done here, so that chafa never smooths;
// chafa turns the exact-size picture into symbols or iTerm2's bytes. Sixel and kitty images
// are encoded here: chafa 1.12's sixel palette averages colours (a four-colour picture came
// out with 44), and its kitty images are uncompressed (about a megabyte a frame).
#include "platform/terminal/Picture.h"

#include <chafa.h>
#include <zlib.h>

#include <algorithm>
#include <array>

#include "platform/terminal/Cp437.h"

namespace platform::terminal {

namespace {

// The pixels chafa gives each symbol cell.
constexpr int kSymbolPixels = 8;

std::string Cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The sequences chafa needs, given as xterm-compatible terminals take them, whatever TERM
// says: the output does not depend on chafa's terminal database.
ChafaTermInfo* NewTermInfo() {
  ChafaTermInfo* info = chafa_term_info_new();
  const std::pair<ChafaTermSeq, const char*> sequences[] = {
      {CHAFA_TERM_SEQ_RESET_ATTRIBUTES, "\x1b[0m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FG_DIRECT, "\x1b[38;2;%1;%2;%3m"},
      {CHAFA_TERM_SEQ_SET_COLOR_BG_DIRECT, "\x1b[48;2;%1;%2;%3m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT, "\x1b[38;2;%1;%2;%3;48;2;%4;%5;%6m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FG_256, "\x1b[38;5;%1m"},
      {CHAFA_TERM_SEQ_SET_COLOR_BG_256, "\x1b[48;5;%1m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FGBG_256, "\x1b[38;5;%1;48;5;%2m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FG_16, "\x1b[%1m"},
      {CHAFA_TERM_SEQ_SET_COLOR_BG_16, "\x1b[%1m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FGBG_16, "\x1b[%1;%2m"},
      {CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE, "\x1b]1337;File=inline=1;width=%1;height=%2:"},
      {CHAFA_TERM_SEQ_END_ITERM2_IMAGE, "\a"},
  };
  for (const auto& [sequence, text] : sequences)
    chafa_term_info_set_seq(info, sequence, text, nullptr);
  return info;
}

}  // namespace

struct PictureRenderer::Chafa {
  ChafaTermInfo* termInfo = NewTermInfo();
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  Chafa() {
    // Blocks and the blank: pixel art keeps its edges, and every terminal font has them.
    chafa_symbol_map_add_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    // One picture of 320 x 200 is small work; threads would only stay around idle.
    chafa_set_n_threads(1);
  }
  ~Chafa() {
    chafa_symbol_map_unref(symbols);
    chafa_term_info_unref(termInfo);
  }
};

Placement PlacePicture(int columns, int rows, int cellWidth, int cellHeight, ImageMode mode) {
  Placement place;
  place.cellWidth = cellWidth > 0 ? cellWidth : 8;
  place.cellHeight = cellHeight > 0 ? cellHeight : 16;
  const int usableRows = std::max(1, mode == ImageMode::Symbols ? rows : rows - 1);
  const long width = static_cast<long>(std::max(1, columns)) * place.cellWidth;
  const long height = static_cast<long>(usableRows) * place.cellHeight;
  long pictureWidth = width, pictureHeight = height;
  if (width * 3 > height * 4)
    pictureWidth = height * 4 / 3;
  else
    pictureHeight = width * 3 / 4;
  place.columns =
      std::clamp(static_cast<int>((pictureWidth + place.cellWidth / 2) / place.cellWidth), 1,
                 std::max(1, columns));
  place.rows = std::clamp(
      static_cast<int>((pictureHeight + place.cellHeight / 2) / place.cellHeight), 1, usableRows);
  place.left = 1 + (std::max(1, columns) - place.columns) / 2;
  place.top = 1 + (usableRows - place.rows) / 2;
  return place;
}

std::vector<std::uint8_t> ScaleNearest(const Screen& screen, int width, int height) {
  const auto palette = Palette(screen.Mode());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* out = rgba.data();
  for (int y = 0; y < height; ++y) {
    const int sourceY = static_cast<int>(static_cast<long>(y) * screen.Height() / height);
    for (int x = 0; x < width; ++x) {
      const int sourceX = static_cast<int>(static_cast<long>(x) * screen.Width() / width);
      const Rgb colour = palette[screen.Pixel(sourceX, sourceY) & 3];
      *out++ = colour.r, *out++ = colour.g, *out++ = colour.b, *out++ = 255;
    }
  }
  return rgba;
}

std::string EncodeSixel(const Screen& screen, int width, int height) {
  const auto palette = Palette(screen.Mode());
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int sourceY = static_cast<int>(static_cast<long>(y) * screen.Height() / height);
    for (int x = 0; x < width; ++x)
      indices[static_cast<std::size_t>(y) * width + x] =
          screen.Pixel(static_cast<int>(static_cast<long>(x) * screen.Width() / width), sourceY) &
          3;
  }
  // P2 = 1: pixels of no colour stay as they are; every pixel here has one anyway.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  for (std::size_t i = 0; i < palette.size(); ++i)
    out += "#" + std::to_string(i) + ";2;" + std::to_string(palette[i].r * 100 / 255) + ";" +
           std::to_string(palette[i].g * 100 / 255) + ";" +
           std::to_string(palette[i].b * 100 / 255);
  for (int band = 0; band < height; band += 6) {
    bool firstColour = true;
    for (std::uint8_t colour = 0; colour < 4; ++colour) {
      // This colour's six-pixel columns across the band, run-length coded.
      std::string line;
      bool used = false;
      char run = 0;
      int runLength = 0;
      auto flush = [&] {
        if (runLength > 3)
          line += "!" + std::to_string(runLength) + run;
        else
          line.append(static_cast<std::size_t>(runLength), run);
        runLength = 0;
      };
      for (int x = 0; x < width; ++x) {
        int bits = 0;
        for (int dy = 0; dy < 6 && band + dy < height; ++dy)
          if (indices[static_cast<std::size_t>(band + dy) * width + x] == colour) bits |= 1 << dy;
        used = used || bits != 0;
        const char sixel = static_cast<char>(63 + bits);
        if (runLength > 0 && sixel != run) flush();
        run = sixel;
        ++runLength;
      }
      if (!used) continue;
      if (run != '?') flush();  // blank columns at the row's end need not be sent
      if (!firstColour) out += "$";
      out += "#" + std::to_string(colour) + line;
      firstColour = false;
    }
    out += "-";
  }
  out += "\x1b\\";
  return out;
}

std::string EncodeKitty(const Screen& screen, int width, int height, int columns, int rows) {
  const std::vector<std::uint8_t> rgba = ScaleNearest(screen, width, height);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
  // Four colours in runs pack to a few kilobytes; raw, a frame would be about a megabyte.
  uLongf packedSize = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<Bytef> packed(packedSize);
  compress2(packed.data(), &packedSize, rgb.data(), static_cast<uLong>(rgb.size()), 6);
  packed.resize(packedSize);

  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < packed.size(); i += 3) {
    const std::size_t left = packed.size() - i;
    const unsigned word =
        packed[i] << 16 | (left > 1 ? packed[i + 1] << 8 : 0) | (left > 2 ? packed[i + 2] : 0);
    base64 += kDigits[word >> 18 & 63];
    base64 += kDigits[word >> 12 & 63];
    base64 += left > 1 ? kDigits[word >> 6 & 63] : '=';
    base64 += left > 2 ? kDigits[word & 63] : '=';
  }
  // The protocol takes at most 4096 bytes of data per escape sequence.
  constexpr std::size_t kChunk = 4096;
  std::string out;
  for (std::size_t at = 0; at < base64.size() || at == 0; at += kChunk) {
    const bool more = at + kChunk < base64.size();
    out += "\x1b_G";
    if (at == 0)
      out += "a=T,f=24,o=z,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
             ",c=" + std::to_string(columns) + ",r=" + std::to_string(rows) + ",C=1,q=2,";
    out += more ? "m=1;" : "m=0;";
    out += std::string_view(base64).substr(at, kChunk);
    out += "\x1b\\";
  }
  return out;
}

PictureRenderer::PictureRenderer(ImageMode mode, ColourDepth depth)
    : mode_(mode), depth_(depth), chafa_(new Chafa) {}

PictureRenderer::~PictureRenderer() {
  delete chafa_;
}

std::vector<std::string> PictureRenderer::SymbolRows(const Screen& screen, const Placement& place) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, place.columns, place.rows);
  chafa_canvas_config_set_canvas_mode(
      config, depth_ == ColourDepth::TrueColour   ? CHAFA_CANVAS_MODE_TRUECOLOR
              : depth_ == ColourDepth::Colours256 ? CHAFA_CANVAS_MODE_INDEXED_240
                                                  : CHAFA_CANVAS_MODE_INDEXED_16);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_symbol_map(config, chafa_->symbols);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  // Each cell takes the colours its pixels have, not their average.
  chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const int width = place.columns * kSymbolPixels;
  const int height = place.rows * kSymbolPixels;
  const std::vector<std::uint8_t> rgba = ScaleNearest(screen, width, height);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                               width * 4);
  GString* printed = chafa_canvas_print(canvas, chafa_->termInfo);
  const std::string all(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);

  std::vector<std::string> rows;
  for (std::size_t start = 0; rows.size() < static_cast<std::size_t>(place.rows);) {
    const std::size_t end = all.find('\n', start);
    rows.push_back("\x1b[0m" + all.substr(start, end - start) + "\x1b[0m");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  rows.resize(static_cast<std::size_t>(place.rows));

  // The characters, white on black as the PC drew them, each run from its first cell's place.
  for (int gridRow = 1; gridRow <= screen.Rows(); ++gridRow) {
    const int row = (gridRow - 1) * place.rows / screen.Rows();
    const std::string text = screen.RowText(gridRow);
    for (std::size_t column = 0; column < text.size();) {
      if (text[column] == ' ') {
        ++column;
        continue;
      }
      std::size_t end = text.find(' ', column);
      // A single blank inside a run (between words) belongs to it.
      while (end != std::string::npos && end + 1 < text.size() && text[end + 1] != ' ')
        end = text.find(' ', end + 1);
      if (end == std::string::npos) end = text.size();
      const int at = place.left + static_cast<int>(column) * place.columns / screen.Columns();
      std::string run = Cup(place.top + row, at) + "\x1b[0;97;40m";
      AppendUtf8(std::string_view(text).substr(column, end - column), run);
      rows[static_cast<std::size_t>(row)] += run + "\x1b[0m";
      column = end;
    }
  }
  return rows;
}

std::string PictureRenderer::Image(const Screen& screen, const Placement& place) {
  const int width = place.columns * place.cellWidth;
  if (mode_ == ImageMode::Sixel) {
    // A sixel band is six pixels high; a partial band would make the terminal scale.
    return EncodeSixel(screen, width, std::max(6, place.rows * place.cellHeight / 6 * 6));
  }
  const int height = place.rows * place.cellHeight;
  if (mode_ == ImageMode::Kitty)
    return EncodeKitty(screen, width, height, place.columns, place.rows);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, place.columns, place.rows);
  chafa_canvas_config_set_cell_geometry(config, place.cellWidth, place.cellHeight);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_ITERM2);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const std::vector<std::uint8_t> rgba = ScaleNearest(screen, width, height);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                               width * 4);
  GString* printed = chafa_canvas_print(canvas, chafa_->termInfo);
  std::string bytes(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  return bytes;
}

}  // namespace platform::terminal
