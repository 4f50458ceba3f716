// Whether a terminal multiplexer between the program and the terminal passes the title on.
#pragma once

namespace terminal {

// Inside tmux (TMUX set): whether its option set-titles is on, so that the title reaches the
// terminal outside; off, tmux keeps it as the pane's title, shown at most cut short in its
// status bar. Asked of tmux itself (tmux show-options), for at most a quarter of a second;
// false when it cannot say.
bool TmuxPassesTitles();

}  // namespace terminal
