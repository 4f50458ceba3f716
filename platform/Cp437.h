// The PC's characters (code page 437) as UTF-8, so that the terminal and the page show what
// the PC did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends the UTF-8 form of each code-page-437 character of `text` to `out`.
void AppendUtf8(std::string_view text, std::string& out);

}  // namespace platform
