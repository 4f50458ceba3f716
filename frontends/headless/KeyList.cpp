// The --keys names and their key texts.
#include "frontends/headless/KeyList.h"

#include <utility>

namespace headless {

namespace {

struct NamedKey {
  std::string name;
  platform::KeyText key;
};

// Every multi-character name a --keys list may use. Single printable characters (other
// than the comma, which separates the names) stand for themselves and are not listed.
const std::vector<NamedKey>& KeyNames() {
  static const std::vector<NamedKey> names = [] {
    std::vector<NamedKey> table = {
        {"Right", platform::key::Right},
        {"Left", platform::key::Left},
        {"Up", platform::key::Up},
        {"Down", platform::key::Down},
        {"Home", platform::key::Home},
        {"End", platform::key::End},
        {"PgUp", platform::key::PgUp},
        {"PgDn", platform::key::PgDn},
        {"Ins", platform::key::Ins},
        {"Del", platform::key::Del},
        {"Esc", platform::key::Esc},
        {"Enter", platform::key::Enter},
        {"Tab", platform::key::Tab},
        {"Backspace", platform::key::Backspace},
        {"Space", " "},
        {"Comma", ","},
        {"none", ""},
        {"Ctrl+Break", ""},  // the PC drops it before the program could read it
    };
    for (int n = 1; n <= 12; ++n)
      table.push_back({"F" + std::to_string(n), platform::key::Function(n)});
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      table.push_back({std::string("Ctrl+") + letter,
                       platform::KeyText(1, static_cast<char>(letter - 'A' + 1))});
    return table;
  }();
  return names;
}

std::optional<platform::KeyText> KeyForName(std::string_view name) {
  if (name.size() == 1 && name[0] >= ' ' && name[0] <= '~' && name[0] != ',')
    return platform::KeyText(name);
  for (const NamedKey& named : KeyNames())
    if (named.name == name) return named.key;
  return std::nullopt;
}

}  // namespace

process::Result<std::vector<platform::KeyText>> ParseKeyList(std::string_view list) {
  std::vector<platform::KeyText> keys;
  std::size_t itemNumber = 1;
  for (std::size_t start = 0;; ++itemNumber) {
    const std::size_t comma = list.find(',', start);
    const std::string_view name = list.substr(start, comma - start);
    std::optional<platform::KeyText> key = KeyForName(name);
    if (!key)
      return process::Error{name.empty() ? "empty key name at item " + std::to_string(itemNumber)
                                         : "unknown key name \"" + std::string(name) + "\""};
    keys.push_back(std::move(*key));
    if (comma == std::string_view::npos) return keys;
    start = comma + 1;
  }
}

}  // namespace headless
