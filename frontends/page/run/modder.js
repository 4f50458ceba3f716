// The modder's keys over a picture: zoom, pan and go-to.

// Zoom, pan and go-to are the page's only while a cell's picture is shown and no failure
// report has come: in text mode and at the program's prompts every key is the program's.
const ModderKeysOn = () =>
  Boolean(current && !current.ended && current.cell && !current.reported && InGraphics());

// Ctrl+arrows move a zoomed picture by this fraction of its box.
const kPanFraction = 4;
const kPan = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};

// Where the keys zoom around: the middle of the cell's picture, which the program draws
// from the screen's top-left corner, so that a small one stays in view.
function CellCentre() {
  const rect = canvas.getBoundingClientRect();
  const {width, height} = current.cell;
  return [rect.left + (Math.min(width, canvas.width) / 2 / canvas.width) * rect.width,
          rect.top + (Math.min(height, canvas.height) / 2 / canvas.height) * rect.height];
}

// The page's own keys over a picture; whether `event` was one.
function PageKey(event) {
  if (event.altKey || event.metaKey) return false;
  if (event.ctrlKey) {
    if (event.shiftKey) return false;
    if (event.key === 'g' || event.key === 'G') return OpenGoTo(), true;
    const pan = kPan[event.key];
    if (!pan || !Zoomed()) return false;
    const box = screenBox.getBoundingClientRect();
    screenBox.scrollBy((pan[0] * box.width) / kPanFraction, (pan[1] * box.height) / kPanFraction);
    return true;
  }
  if (event.key === '+' || event.key === '=') return ZoomBy(1, ...CellCentre()), true;
  if (event.key === '-') return ZoomBy(-1, ...CellCentre()), true;
  if (event.key === '0') return ZoomTo(0), true;
  return false;
}

// The wheel zooms around the pointer; a drag moves a zoomed picture.
screenBox.addEventListener('wheel', (event) => {
  if (!ModderKeysOn() || event.deltaY === 0) return;
  event.preventDefault();
  ZoomBy(event.deltaY < 0 ? 1 : -1, event.clientX, event.clientY);
}, {passive: false});
let drag = null;
canvas.addEventListener('pointerdown', (event) => {
  canvas.focus();
  if (!ModderKeysOn() || !Zoomed()) return;
  drag = {x: event.clientX, y: event.clientY};
  canvas.setPointerCapture(event.pointerId);
});
canvas.addEventListener('pointermove', (event) => {
  if (!drag) return;
  screenBox.scrollBy(drag.x - event.clientX, drag.y - event.clientY);
  drag = {x: event.clientX, y: event.clientY};
});
const EndDrag = () => {
  drag = null;
};
canvas.addEventListener('pointerup', EndDrag);
canvas.addEventListener('pointercancel', EndDrag);

// The go-to prompt, beside the status line: digits, then Enter types Home and that many
// Rights into the program, one per poll; Esc closes it and reaches nothing.
function OpenGoTo() {
  goToCell.value = '';
  goToForm.hidden = false;
  goToCell.focus();
}
function CloseGoTo() {
  if (goToForm.hidden) return;
  goToForm.hidden = true;
  if (document.activeElement === goToCell) canvas.focus();
}
goToCell.addEventListener('input', () => {
  goToCell.value = goToCell.value.replace(/[^0-9]/g, '');
});
goToCell.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  event.preventDefault();
  CloseGoTo();
});
goToCell.addEventListener('blur', () => {
  goToForm.hidden = true;
});
goToForm.addEventListener('submit', (event) => {
  event.preventDefault();
  const digits = goToCell.value;
  CloseGoTo();
  if (digits === '' || !ModderKeysOn()) return;
  // A way not yet typed to the end gives way to this one.
  current.typed = WayTo(Number(digits), current.cell.count);
  if (current.wake) current.wake();
});
