// A file name as text that people read. A name is bytes: it need not be UTF-8, and it may
// hold control characters, which a terminal or a window manager would act on.
#pragma once

#include <string>
#include <string_view>

namespace process {

// What becomes of control characters (C0, DEL and C1): kept where the text is escaped
// anyway (a JSON string), replaced where it is shown as it is (a title, a status line).
enum class Controls { Kept, Replaced };

// `name` as valid UTF-8: each byte that is not part of a well-formed UTF-8 character becomes
// U+FFFD, so "caf\xE9.001" shows as "caf\uFFFD.001"; with Controls::Replaced each control
// character does too.
std::string ShownName(std::string_view name, Controls controls = Controls::Kept);

}  // namespace process
