// The terminfo look-up through ncurses' low-level interface, which reads the entry the way
// every other program on this machine does (TERMINFO, ~/.terminfo, the system database).
#include "frontends/terminal/Terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace terminal {

bool TerminfoLacksCursorAddressing(const std::string& term) {
  if (term.empty()) return false;
  int status = 0;
  // With a status to fill, setupterm prints nothing and never exits.
  if (setupterm(term.c_str(), STDOUT_FILENO, &status) != OK) return false;
  char* cup = tigetstr("cup");
  const bool lacks = cup == nullptr || cup == reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  cur_term = nullptr;
  return lacks;
}

}  // namespace terminal
