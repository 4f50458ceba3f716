// Writes the PC's keyboard table as a script for the page, run at build time: kPcKeys, by key
// name, the codes plain, with Shift, with Ctrl and with Alt, as the page frontend reads them
// (0: no text). The page thus types the same texts as the window and the terminal.
#include <cstdio>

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
  return 0;
}
