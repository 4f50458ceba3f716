// Writes the PC's facts the page's script needs, run at build time, so that the page has
// them from the one place the window and the terminal read them:
//   kPcKeys, by key name, the codes plain, with Shift, with Ctrl and with Alt, as the page
//   frontend reads them (0: no text); kKeyCode, the bits that make a character's code and a
//   scan code's; kKeyColumn, the columns of kPcKeys by modifier;
//   kScreens, the sizes of text and graphics mode and the letters' width; kFrame, the monitor's
//   frame (across:down).
#include <cstdio>

#include "pc/Display.h"
#include "pc/Keyboard.h"

int main() {
  std::printf("'use strict';\nconst kPcKeys = {");
  const char* separator = "";
  for (const pc::KeyRow& row : pc::kKeyboard) {
    std::printf("%s%.*s: [%d, %d, %d, %d]", separator, static_cast<int>(row.name.size()),
                row.name.data(), row.codes[0], row.codes[1], row.codes[2], row.codes[3]);
    separator = ", ";
  }
  std::printf("};\n");
  std::printf("const kKeyCode = {character: %d, scan: %d};\n", pc::Char(0), pc::Scan(0));
  std::printf("const kKeyColumn = {plain: %d, shift: %d, ctrl: %d, alt: %d};\n",
              static_cast<int>(pc::Modifier::None), static_cast<int>(pc::Modifier::Shift),
              static_cast<int>(pc::Modifier::Ctrl), static_cast<int>(pc::Modifier::Alt));
  std::printf(
      "const kScreens = {text: {width: %d, height: %d}, graphics: {width: %d, height: %d}, "
      "glyphWidth: %d};\n",
      pc::kTextWidth, pc::kTextHeight, pc::kGraphicsWidth, pc::kGraphicsHeight, pc::kGlyphWidth);
  std::printf("const kFrame = {across: %d, down: %d};\n", pc::kFrameWidth, pc::kFrameHeight);
  return 0;
}
