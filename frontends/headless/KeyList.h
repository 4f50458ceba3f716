// The key names of a --keys list, which scripts use to type at the headless frontend.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Keys.h"
#include "process/Result.h"

namespace headless {

// Parses a comma-separated --keys list into one key text per poll; the empty text is a poll
// that finds no key ("none", and "Ctrl+Break", which never reaches the program). On a bad
// name, an error naming it.
process::Result<std::vector<platform::KeyText>> ParseKeyList(std::string_view list);

}  // namespace headless
