// Events: the studio's buttons, lists, magnified cell and keys.

const kToolKeys = {l: 'look', p: 'pencil', f: 'fill', n: 'line', r: 'rectangle', s: 'select', k: 'pick'};
// Keys of the selection's commands and the grids.
const kCommandKeys = {v: Flip, h: Mirror, g: TogglePixelGrid, t: ToggleTileGrid};
let startingOwnRun = false;
document.addEventListener('cellview-run', () => {
  if (!startingOwnRun && !studio.hidden) Inspect();
});

inspectButton.addEventListener('click', () => (studio.hidden ? Inspect() : ShowRun()));
$('studio-run').addEventListener('click', ShowRun);
$('studio-run-here').addEventListener('click', RunFromHere);
$('studio-save').addEventListener('click', () => SaveFile());
$('studio-save-as').addEventListener('click', () => SaveFile({as: true}));
exportButton.addEventListener('click', ExportPng);
$('studio-export-all').addEventListener('click', ExportAll);
replaceButton.addEventListener('click', () => pngInput.click());
$('studio-add').addEventListener('click', AddCell);
$('studio-add-png').addEventListener('click', () => $('studio-add-input').click());
$('studio-add-input').addEventListener('change', () => {
  const [picked] = $('studio-add-input').files;
  $('studio-add-input').value = '';
  if (picked) AddCellFromPng(picked, picked.name);
});
$('studio-duplicate').addEventListener('click', DuplicateCell);
$('studio-delete').addEventListener('click', DeleteCell);
$('studio-resize').addEventListener('click', ResizeCell);
pngInput.addEventListener('change', () => {
  const [picked] = pngInput.files;
  pngInput.value = '';
  if (picked) ReplaceWithPng(picked, picked.name, chosen);
});
// A picture pasted (an image copied in a paint program) replaces the chosen cell's, or with
// Select goes where copied pixels go; where the clipboard holds no picture, the pixels copied
// here are pasted.
let pasteKeyPending = false;
document.addEventListener('paste', async (event) => {
  if (studio.hidden || event.target.matches?.('input') || event.target.closest?.('dialog') || !codec) return;
  pasteKeyPending = false;
  const item = [...(event.clipboardData?.items ?? [])].find((entry) => entry.kind === 'file' && entry.type === 'image/png');
  event.preventDefault();
  if (!item) return Paste();
  const picture = item.getAsFile();
  // What was copied here comes back from the system's clipboard as the image written there.
  if (await CopiedHere(picture)) Paste();
  else if (tool === 'select') PasteImage(picture, picture.name || 'the pasted picture');
  else ReplaceWithPng(picture, picture.name || 'the pasted picture', chosen);
});
$('studio-filled').addEventListener('click', ToggleFilled);
$('studio-cut').addEventListener('click', Cut);
$('studio-copy').addEventListener('click', Copy);
$('studio-paste').addEventListener('click', () => Paste());
$('studio-flip').addEventListener('click', Flip);
$('studio-mirror').addEventListener('click', Mirror);
$('studio-pixel-grid').addEventListener('click', TogglePixelGrid);
$('studio-play').addEventListener('click', Play);
$('studio-beside-button').addEventListener('click', ToggleBeside);
$('studio-tile-grid').addEventListener('click', ToggleTileGrid);
undoButton.addEventListener('click', Undo);
$('studio-zoom-in').addEventListener('click', () => Rescale(1));
$('studio-zoom-out').addEventListener('click', () => Rescale(-1));
redoButton.addEventListener('click', Redo);
studio.querySelectorAll('[data-colour]').forEach((button) => {
  button.addEventListener('click', () => ChooseColour(Number(button.dataset.colour)));
});
studio.querySelectorAll('[data-tool]').forEach((button) => {
  button.addEventListener('click', () => ChooseTool(button.dataset.tool));
});
gotoInput.addEventListener('input', () => {
  const value = Number(gotoInput.value);
  const past = gotoInput.value !== '' && Number.isInteger(value) && value >= file.count;
  gotoInput.setAttribute('aria-invalid', String(past));
  if (past) {
    const count = Thousands(file.count);
    note.textContent = file.count === 0 ? `no cell ${value}: the file has none`
                     : `no cell ${value}: the file has ${count}, 0 to ${Thousands(file.count - 1)}`;
  } else if (gotoInput.value !== '' && Number.isInteger(value) && value >= 0) {
    Choose(value);
  }
});
gotoInput.addEventListener('keydown', (event) => {
  if (event.key === 'Enter') tiles.get(chosen)?.focus() ?? Choose(chosen, {focus: true});
});

let scrollPending = false;
for (const [box, render] of [[cellsBox, RenderTiles], [rowsBox, RenderRows]]) {
  box.addEventListener('scroll', () => {
    if (scrollPending) return;
    scrollPending = true;
    requestAnimationFrame(() => {
      scrollPending = false;
      render();
    });
  });
}
new ResizeObserver(() => {
  if (studio.hidden || file.count === 0) return;
  Layout();
  DrawZoom();
}).observe(cellsBox);

// A cell chosen, or a press on the magnified one, stops Play: the user takes over.
for (const box of [cellsBox, rowsBox]) box.addEventListener('pointerdown', StopPlaying);
cellsBox.addEventListener('keydown', StopPlaying);
cellsBox.addEventListener('click', (event) => {
  const tile = event.target.closest('.studio-tile');
  if (tile) Choose(Number(tile.dataset.index), {focus: true, scroll: false});
});
// A thumbnail dragged onto another moves its cell to that place.
const kCellDrag = 'application/x-cellview-cell';
cellsBox.addEventListener('dragstart', (event) => {
  const tile = event.target.closest?.('.studio-tile');
  if (!tile) return;
  event.dataTransfer.setData(kCellDrag, tile.dataset.index);
  event.dataTransfer.effectAllowed = 'move';
});
cellsBox.addEventListener('dragover', (event) => {
  if (!event.dataTransfer.types.includes(kCellDrag) || !event.target.closest?.('.studio-tile')) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'move';
});
cellsBox.addEventListener('drop', (event) => {
  const tile = event.target.closest?.('.studio-tile');
  if (!event.dataTransfer.types.includes(kCellDrag) || !tile) return;
  event.preventDefault();
  event.stopPropagation();
  MoveCell(Number(event.dataTransfer.getData(kCellDrag)), Number(tile.dataset.index));
});
rowsBox.addEventListener('click', (event) => {
  const row = event.target.closest('.studio-row');
  if (row) Choose(Number(row.dataset.index));
});

// Arrow keys among the thumbnails: a step, a line of tiles, a screenful, the ends.
cellsBox.addEventListener('keydown', (event) => {
  // Alt+arrows move the chosen cell in the table.
  const step = {ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1}[event.key];
  if (event.altKey && step && !event.ctrlKey && !event.metaKey) {
    event.preventDefault();
    MoveCell(chosen, chosen + step);
    return;
  }
  const page = columns * Math.max(1, Math.floor(cellsBox.clientHeight / kTileHeight));
  const moves = {ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns,
                 PageUp: -page, PageDown: page, Home: -chosen, End: file.count - 1 - chosen};
  if (event.key in moves && !event.ctrlKey && !event.altKey && !event.metaKey) {
    event.preventDefault();
    Choose(chosen + moves[event.key], {focus: true});
  } else if (event.key === 'Enter' && event.target.closest('.studio-tile')) {
    event.preventDefault();
    zoomCanvas.focus();
  }
});

// The pointer over the magnified cell: read-out; pressed, painting (touch included).
zoomCanvas.addEventListener('pointermove', (event) => {
  const point = PixelUnder(event);
  if (!point) return;
  if (stroke && tool === 'pencil') StrokeTo(point);
  if (shape && event.buttons) MoveShape(point);
  ReadOut(point.x, point.y);
});
// The colour of pixel (x, y) becomes the one painted with.
function PickAt(x, y) {
  ChooseColour(zoom.pixels[y * zoom.width + x]);
  note.textContent = `Colour ${colour + 1} (index ${colour}), from x ${x}, y ${y} of cell ${chosen}.`;
}

// What the tool does at `point`, pressed or typed: Look only reads, Pick (or Alt) takes
// the colour, Line, Rectangle and Select start there (typed, end there the second time),
// the others paint. Whether a stroke began.
function UseAt(point, picking, typed) {
  if (picking || tool === 'pick') PickAt(point.x, point.y);
  else if (IsShapeTool()) {
    if (typed && shape) {
      MoveShape(point);
      EndShape();
    } else {
      BeginShape(point);
    }
  }
  else if (tool !== 'look') {
    BeginStroke();
    StrokeTo(point);
    return true;
  }
  return false;
}

zoomCanvas.addEventListener('pointerdown', (event) => {
  StopPlaying();
  if (event.button !== 0) return;
  const point = PixelUnder(event);
  if (!point) return;
  event.preventDefault();
  cursor = point;
  zoomCanvas.focus();
  ShowCursor(true);
  if (UseAt(point, event.altKey, false) || shape) zoomCanvas.setPointerCapture(event.pointerId);
  ReadOut(point.x, point.y);
});
for (const ending of ['pointerup', 'lostpointercapture']) {
  zoomCanvas.addEventListener(ending, (event) => {
    EndStroke();
    EndShape();
    // What was drawn may have changed the pixel under the pointer.
    const point = PixelUnder(event);
    if (point) ReadOut(point.x, point.y);
  });
}
// A touch on the magnified cell is the tool's alone: the browser makes no gesture of it,
// whose fling would take the next tap elsewhere.
zoomCanvas.addEventListener('touchstart', (event) => event.preventDefault(), {passive: false});
zoomCanvas.addEventListener('pointercancel', () => {
  EndStroke();
  CancelShape();
});

// The keyboard over the magnified cell: arrows move the cursor a pixel (with Shift, 8),
// Home and End to the ends of its row, Page Up and Down to the ends of its column; Space
// or Enter uses the tool there.
zoomCanvas.addEventListener('keydown', (event) => {
  if (!zoom.pixels) return;
  const steps = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};
  const ends = {Home: [-Infinity, 0], End: [Infinity, 0], PageUp: [0, -Infinity], PageDown: [0, Infinity]};
  const move = steps[event.key] ?? ends[event.key];
  if (move && !event.ctrlKey && !event.altKey && !event.metaKey) {
    event.preventDefault();
    const step = event.shiftKey && steps[event.key] ? 8 : 1;
    cursor = {x: Math.max(0, Math.min(zoom.width - 1, cursor.x + move[0] * step)),
              y: Math.max(0, Math.min(zoom.height - 1, cursor.y + move[1] * step))};
    MoveShape(cursor);
  } else if (event.key === ' ' || event.key === 'Enter') {
    event.preventDefault();
    StopPlaying();
    if (UseAt(cursor, false, true)) EndStroke();
  } else if (event.key === 'Escape' && shape) {
    // Only the shape under way: Esc again leaves the studio.
    event.preventDefault();
    event.stopPropagation();
    CancelShape();
  } else {
    return;
  }
  ShowCursor(true);
  cursorMark.scrollIntoView({block: 'nearest', inline: 'nearest'});
  ReadOut(cursor.x, cursor.y);
});
// The focus ring goes round the box, not the canvas, whose edges may be scrolled away.
zoomCanvas.addEventListener('focus', () => {
  zoomBox.classList.toggle('focused', zoomCanvas.matches(':focus-visible'));
  if (zoom.pixels && !stroke) {
    ShowCursor(true);
    ReadOut(cursor.x, cursor.y);
  }
});
zoomCanvas.addEventListener('blur', () => {
  zoomBox.classList.remove('focused');
  ShowCursor(false);
});

// The studio's keys while it is on show, wherever the focus is but in a number field and
// the questions asked.
document.addEventListener('keydown', (event) => {
  if (studio.hidden || event.target.matches?.('input') || event.target.closest?.('dialog') || event.altKey || event.metaKey) return;
  const key = event.key.toLowerCase();
  // Ctrl+C and Ctrl+X copy pixels unless text is selected on the page, which they copy.
  const textSelected = !document.getSelection()?.isCollapsed;
  if (event.ctrlKey) {
    if (key === 'z' && !event.shiftKey) Undo();
    else if (key === 'y' || (key === 'z' && event.shiftKey)) Redo();
    else if (key === 's') SaveFile({as: event.shiftKey});
    else if (key === 'c' && !textSelected) Copy();
    else if (key === 'x' && !textSelected) Cut();
    else if (key === 'v') {
      // The browser's paste comes next, with what its clipboard holds; where it does not
      // come (no clipboard to read), the pixels copied here are pasted.
      pasteKeyPending = true;
      setTimeout(() => {
        if (pasteKeyPending) Paste();
        pasteKeyPending = false;
      });
      return;
    } else return;
  } else if (key >= '1' && key <= '4') {
    ChooseColour(Number(key) - 1);
  } else if (key === '+' || key === '=' || key === '-' || key === '0') {
    Rescale(key === '0' ? 0 : key === '-' ? -1 : 1);
  } else if (key === 'r' && event.shiftKey) {
    ToggleFilled();
  } else if (key in kToolKeys) {
    ChooseTool(kToolKeys[key]);
  } else if (key in kCommandKeys) {
    kCommandKeys[key]();
  } else if (key === 'escape') {
    ShowRun();
  } else {
    return;
  }
  event.preventDefault();
});

// Leaving the page (a reload, the tab closed) with edits unsaved asks first.
window.addEventListener('beforeunload', (event) => {
  if (!Unsaved()) return;
  event.preventDefault();
  event.returnValue = '';
});
$('restore-yes').addEventListener('click', () => Restore(Number(restoreBar.dataset.id)));
$('restore-no').addEventListener('click', () => DiscardOffer(Number(restoreBar.dataset.id)));
window.cellviewStudio = {MayDiscard, Unsaved, TakeDrop};

ChooseColour(colour);
ChooseTool(tool);
OfferWork();
document.body.dataset.view = 'run';
// Made while the page is idle: Inspect then only reads the table.
(window.requestIdleCallback ?? setTimeout)(() => Codec());
