// Keys to the program, the buttons, the start-up screen, and what other scripts reach.

canvas.addEventListener('keydown', (event) => {
  if (ModderKeysOn() && PageKey(event)) {
    event.preventDefault();
    return;
  }
  const code = KeyCodeFor(event);
  if (code === null) return;
  event.preventDefault();
  TypeKey(code);
});

// The touch buttons type the keys they name and give the focus back to the screen.
for (const button of keyButtons) {
  button.addEventListener('click', () => {
    TypeKey(CodeOf(kKeyTable[button.dataset.key]));
    canvas.focus();
  });
}

saveButton.addEventListener('click', () => {
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${(current && current.label) || 'cellview'}-screen.png`.replace(/[^\w.-]+/g, '-');
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }, 'image/png');
  // The keys are the program's again, not the button's.
  canvas.focus();
});

// The start-up screen before any run: the PC's blank text screen.
ClearScreen();
SetState('idle');
canvas.focus();

// For scripts driving the page (the tests): the key table as the page applies it.
window.cellview = {KeyCodeFor};

// For the studio (studio/): the file of the run on show, and new runs it starts. Each
// run started is announced by a 'cellview-run' event on the document.
window.cellviewRun = {
  // {bytes: a promise of an ArrayBuffer, or null for the demo; label; source, as NewSource
  // makes it; cell: the index of the cell shown, or null} or null while none is on show.
  Current: () => current && {bytes: Promise.resolve(current.bytes), label: current.label,
                             source: current.source, cell: current.cell ? current.cell.index : null},
  // A run of `buffer` from `source` (that of the file it is an edit of), going to the cell of
  // `way` (WayTo).
  Start: (buffer, label, way, source) => StartRun(buffer, label, way, source),
  NewSource,
  NotACellFile,
  // The keys the page types to reach cell `target` (of `count`): as the go-to prompt does.
  WayTo,
};
