// Drawing the picture: nearest-neighbour scaling done here, so that chafa never smooths;
// chafa turns the exact-size picture into iTerm2's bytes, or proposes symbols whose shapes
// and colours are then fitted to the four colours (SymbolFit), and prints them. Sixel and
// kitty images have encoders of their own.
#include "frontends/terminal/Picture.h"

#include <chafa.h>

#include <algorithm>

#include "frontends/terminal/Escapes.h"
#include "frontends/terminal/Kitty.h"
#include "frontends/terminal/Sixel.h"
#include "frontends/terminal/SymbolFit.h"
#include "frontends/terminal/Symbols.h"
#include "frontends/terminal/TextLayout.h"
#include "pc/Display.h"
#include "platform/Cp437.h"

namespace terminal {

namespace {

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
  const std::vector<SymbolShape>& shapes;
  explicit Chafa(SymbolSet set) : shapes(SymbolShapes(set)) {
    // Blocks, the blank and the box-drawing lines, as far as the font holds them: pixel art
    // keeps its edges and thin lines have a shape. Only symbols whose shape is known here,
    // so that each cell's colours can be fitted to the shape shown.
    for (const SymbolShape& shape : shapes)
      chafa_symbol_map_add_by_range(symbols, shape.symbol, shape.symbol);
    // One picture of 320 x 200 is small work; threads would only stay around idle.
    chafa_set_n_threads(1);
  }
  ~Chafa() {
    chafa_symbol_map_unref(symbols);
    chafa_term_info_unref(termInfo);
  }
};

Placement PlacePicture(int columns, int rows, int cellWidth, int cellHeight, ImageMode mode,
                       PixelSize imageLimit) {
  Placement place;
  place.terminalColumns = std::max(1, columns);
  place.terminalRows = std::max(1, rows);
  place.cellWidth = cellWidth > 0 ? cellWidth : 8;
  place.cellHeight = cellHeight > 0 ? cellHeight : 16;
  const int usableRows = std::max(1, mode == ImageMode::Symbols ? rows : rows - 1);
  const long width = static_cast<long>(std::max(1, columns)) * place.cellWidth;
  const long height = static_cast<long>(usableRows) * place.cellHeight;
  long pictureWidth = width, pictureHeight = height;
  if (width * pc::kFrameHeight > height * pc::kFrameWidth)
    pictureWidth = height * pc::kFrameWidth / pc::kFrameHeight;
  else
    pictureHeight = width * pc::kFrameHeight / pc::kFrameWidth;
  int maxColumns = std::max(1, columns), maxRows = usableRows;
  if (imageLimit.width > 0 && imageLimit.height > 0) {
    // Within the limit in both directions, still at 4:3, in whole cells.
    if (pictureWidth > imageLimit.width) {
      pictureWidth = imageLimit.width;
      pictureHeight = pictureWidth * pc::kFrameHeight / pc::kFrameWidth;
    }
    if (pictureHeight > imageLimit.height) {
      pictureHeight = imageLimit.height;
      pictureWidth = pictureHeight * pc::kFrameWidth / pc::kFrameHeight;
    }
    maxColumns = std::clamp(imageLimit.width / place.cellWidth, 1, maxColumns);
    maxRows = std::clamp(imageLimit.height / place.cellHeight, 1, maxRows);
  }
  place.columns = std::clamp(
      static_cast<int>((pictureWidth + place.cellWidth / 2) / place.cellWidth), 1, maxColumns);
  place.rows = std::clamp(
      static_cast<int>((pictureHeight + place.cellHeight / 2) / place.cellHeight), 1, maxRows);
  if (mode == ImageMode::Sixel) {
    // The cells the sixel image covers, which SixelSize may make narrower than the area.
    const PixelSize image = SixelSize(place);
    place.columns =
        std::clamp((image.width + place.cellWidth - 1) / place.cellWidth, 1, maxColumns);
    place.rows = std::clamp((image.height + place.cellHeight - 1) / place.cellHeight, 1, maxRows);
  }
  place.left = 1 + (std::max(1, columns) - place.columns) / 2;
  place.top = 1 + (usableRows - place.rows) / 2;
  return place;
}

std::vector<std::uint8_t> ScaleNearest(const platform::Screen& screen, int width, int height) {
  const auto palette = Palette(screen.Mode());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* out = rgba.data();
  for (int y = 0; y < height; ++y) {
    const int sourceY = NearestSource(y, height, screen.Height());
    for (int x = 0; x < width; ++x) {
      const int sourceX = NearestSource(x, width, screen.Width());
      const platform::Rgb colour = palette[screen.Pixel(sourceX, sourceY) & 3];
      *out++ = colour.r, *out++ = colour.g, *out++ = colour.b, *out++ = 255;
    }
  }
  return rgba;
}

PictureRenderer::PictureRenderer(ImageMode mode, ColourDepth depth, SymbolSet symbols)
    : mode_(mode), depth_(depth), chafa_(new Chafa(symbols)) {}

PictureRenderer::~PictureRenderer() {
  delete chafa_;
}

std::vector<std::string> PictureRenderer::SymbolRows(const platform::Screen& screen,
                                                     const Placement& place) {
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
  // chafa's symbol is only the first candidate of the fit, so a quick look will do.
  chafa_canvas_config_set_work_factor(config, 0.1f);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const int width = place.columns * kSymbolPixels;
  const int height = place.rows * kSymbolPixels;
  const SymbolPixels pixels = ScaleForSymbols(screen, width, height);
  const auto palette = Palette(platform::ScreenMode::Graphics);
  std::vector<std::uint8_t> rgba;
  rgba.reserve(pixels.index.size() * 4);
  for (const std::uint8_t index : pixels.index)
    rgba.insert(rgba.end(), {palette[index].r, palette[index].g, palette[index].b, 255});
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                               width * 4);
  // The cells the text is written over, of those the picture covers.
  const std::vector<TextRun> textRuns = LayOutText(screen, place);
  std::vector<bool> underText(static_cast<std::size_t>(place.columns) * place.rows);
  for (const TextRun& run : textRuns)
    for (int i = 0; i < static_cast<int>(run.text.size()); ++i) {
      const int x = run.column + i - place.left, y = run.row - place.top;
      if (x >= 0 && x < place.columns && y >= 0 && y < place.rows)
        underText[static_cast<std::size_t>(y) * place.columns + x] = true;
    }
  std::vector<char32_t> proposed(underText.size());
  for (int y = 0; y < place.rows; ++y)
    for (int x = 0; x < place.columns; ++x)
      proposed[static_cast<std::size_t>(y) * place.columns + x] =
          chafa_canvas_get_char_at(canvas, x, y);
  const std::vector<FittedCell> fitted =
      FitCells(pixels, chafa_->shapes, proposed, underText, place.columns, place.rows);
  const auto packed = [&](int index) {
    return static_cast<gint>(palette[index].r << 16 | palette[index].g << 8 | palette[index].b);
  };
  for (int y = 0; y < place.rows; ++y)
    for (int x = 0; x < place.columns; ++x) {
      const FittedCell& cell = fitted[static_cast<std::size_t>(y) * place.columns + x];
      chafa_canvas_set_char_at(canvas, x, y, cell.symbol);
      chafa_canvas_set_colors_at(canvas, x, y, packed(cell.foreground), packed(cell.background));
    }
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

  // The characters, white on black as the PC drew them.
  for (const TextRun& run : textRuns) {
    std::string text = Cup(run.row, run.column) + "\x1b[0;97;40m";
    platform::AppendUtf8(run.text, text);
    rows[static_cast<std::size_t>(run.row - place.top)] += text + "\x1b[0m";
  }
  return rows;
}

std::string PictureRenderer::Image(const platform::Screen& screen, const Placement& place) {
  const int width = place.columns * place.cellWidth;
  if (mode_ == ImageMode::Sixel) {
    const PixelSize size = SixelSize(place);
    return EncodeSixel(screen, size.width, size.height);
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

}  // namespace terminal
