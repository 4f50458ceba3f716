// The browser's keys as the PC's key codes.

// Key texts are codes of the PC's keyboard table, kPcKeys (written at build time from the
// one the window and the terminal read), as the page frontend reads them: kKeyCode.character
// | c is one character, kKeyCode.scan | s NUL followed by a scan code.
const Char = (code) => kKeyCode.character | code;
const {plain: kPlain, shift: kShift, ctrl: kCtrl} = kKeyColumn;
const CodeOf = (pcKey, column = kPlain) => kPcKeys[pcKey][column] || null;

// By KeyboardEvent.key: the PC key. F5, F11 and F12 (reload, fullscreen, developer tools),
// Tab (moving the focus) and Alt and Meta combinations stay the browser's.
const kKeyTable = {
  Escape: 'Esc', Enter: 'Enter', Backspace: 'Backspace',
  F1: 'F1', F2: 'F2', F3: 'F3', F4: 'F4', F6: 'F6', F7: 'F7', F8: 'F8', F9: 'F9', F10: 'F10',
  Insert: 'Ins', Delete: 'Del', Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
};
// With Ctrl these stay the browser's: switching tabs.
const kBrowserCtrlKeys = ['PgUp', 'PgDn'];
// Ctrl with these letters stays the browser's: address bar, new window, reload, new tab,
// close.
const kBrowserCtrlLetters = 'lnrtw';
const kBrackets = ['LeftBracket', 'Backslash', 'RightBracket'];

// The key text `event` types, or null for a key the browser keeps.
function KeyCodeFor(event) {
  const printable = event.key.length === 1 && event.key >= ' ' && event.key <= '~';
  if (event.metaKey) return null;
  if (event.altKey) {
    // AltGr arrives as Ctrl+Alt on some systems; what it types is an ordinary character.
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    return altGraph && printable ? Char(event.key.charCodeAt(0)) : null;
  }
  const pcKey = kKeyTable[event.key];
  if (pcKey) {
    if (event.ctrlKey && kBrowserCtrlKeys.includes(pcKey)) return null;
    return CodeOf(pcKey, event.ctrlKey ? kCtrl : event.shiftKey ? kShift : kPlain);
  }
  if (!printable) return null;
  if (!event.ctrlKey) return Char(event.key.charCodeAt(0));
  if (event.shiftKey) return null;  // Ctrl+Shift: the browser's (developer tools, ...)
  const letter = event.key.toLowerCase();
  if (letter >= 'a' && letter <= 'z')
    return kBrowserCtrlLetters.includes(letter) ? null : CodeOf(letter.toUpperCase(), kCtrl);
  const bracket = '[\\]'.indexOf(event.key);
  if (bracket >= 0) return CodeOf(kBrackets[bracket], kCtrl);
  return event.key === ' ' ? CodeOf('Space', kCtrl) : null;
}
