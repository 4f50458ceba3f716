// Line, Rectangle and Select: a press marks one end or corner and the release the other (by
// keys, Space twice); the selection cut, copied, pasted, flipped and mirrored; the grids.

// The shape under way: {from, to}, two pixels of the chosen cell; null when none is.
let shape = null;
// The pixels selected in the chosen cell: {x, y, width, height}, or null.
let selection = null;
// The pixels cut or copied, {width, height, pixels}: they stay when another cell is chosen.
let clipboard = null;
let filled = false;
// The pixel grid: null to show it from a scale of kGridScale up, else as the user chose.
let pixelGrid = null;
let tileGrid = false;
const kGridScale = 6;
// The tile grid's side, in pixels: the tiles sprites are drawn in.
const kTileSide = 8;

const IsShapeTool = () => tool === 'line' || tool === 'rectangle' || tool === 'select';

// The pixels of the line from `from` to `to`, both ends included, as Bresenham draws it.
function LinePoints(from, to) {
  const points = [];
  let {x, y} = from;
  const dx = Math.abs(to.x - x);
  const dy = -Math.abs(to.y - y);
  const sx = x < to.x ? 1 : -1;
  const sy = y < to.y ? 1 : -1;
  let error = dx + dy;
  for (;;) {
    points.push([x, y]);
    if (x === to.x && y === to.y) return points;
    const twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

// The box with corners `a` and `b`, both included.
const BoxOf = (a, b) => ({x: Math.min(a.x, b.x), y: Math.min(a.y, b.y),
                          width: Math.abs(a.x - b.x) + 1, height: Math.abs(a.y - b.y) + 1});

// The pixels of the box's outline, or of all of it.
function BoxPoints(box, whole) {
  const points = [];
  for (let y = box.y; y < box.y + box.height; ++y)
    for (let x = box.x; x < box.x + box.width; ++x)
      if (whole || y === box.y || y === box.y + box.height - 1 || x === box.x || x === box.x + box.width - 1)
        points.push([x, y]);
  return points;
}

const ShapePoints = ({from, to}) =>
    tool === 'line' ? LinePoints(from, to) : BoxPoints(BoxOf(from, to), filled);

// The shape as it would be drawn, over the cell: nothing is painted before it ends.
function ShowShape() {
  PutIndices(zoomContext, zoom.pixels, zoom.width, zoom.height);
  if (!shape) return ShowSelection();
  if (tool === 'select') return ShowSelection(BoxOf(shape.from, shape.to));
  zoomContext.fillStyle = palette[colour];
  for (const [x, y] of ShapePoints(shape)) zoomContext.fillRect(x, y, 1, 1);
}

function BeginShape(point) {
  shape = {from: point, to: point};
  ShowShape();
}

function MoveShape(point) {
  if (!shape) return;
  shape.to = point;
  ShowShape();
}

function CancelShape() {
  if (!shape) return;
  shape = null;
  ShowShape();
}

// The shape drawn (one edit), or the selection made.
function EndShape() {
  const done = shape;
  if (!done) return;
  shape = null;
  if (tool === 'select') return Select(BoxOf(done.from, done.to));
  BeginStroke(tool);
  PaintPixels(ShapePoints(done).map(([x, y]) => [x, y, colour]));
  EndStroke();
  // Where nothing changed, the cell is drawn again without the shape.
  ShowShape();
}

// The mark round the selection, or round `box` while one is being made.
function ShowSelection(box = selection) {
  selectionMark.hidden = !box;
  if (!box) return;
  const k = zoom.k;
  Object.assign(selectionMark.style, {left: `${box.x * k}px`, top: `${box.y * k}px`,
                                      width: `${box.width * k}px`, height: `${box.height * k}px`});
}

// `box` cut to the magnified part of the cell, or null where none of it is in it.
function InCell(box) {
  const x = Math.max(0, box.x);
  const y = Math.max(0, box.y);
  const width = Math.min(zoom.width, box.x + box.width) - x;
  const height = Math.min(zoom.height, box.y + box.height) - y;
  return width > 0 && height > 0 ? {x, y, width, height} : null;
}

// A single pixel selected clears the selection.
function Select(box) {
  selection = box.width * box.height > 1 ? InCell(box) : null;
  ShowSelection();
  note.textContent = selection ? `Selected ${BoxText(selection)} of cell ${chosen}.`
                               : `Nothing selected: Cut, Copy, Flip and Mirror work on all of cell ${chosen}.`;
}

// What the selection's commands work on: the selection, or where there is none the cell.
const Target = () => selection ?? {x: 0, y: 0, width: zoom.width, height: zoom.height};
const BoxText = (box) => `${box.width} x ${box.height} at x ${box.x}, y ${box.y}`;

function Copy() {
  if (!zoom.pixels) return false;
  const box = Target();
  clipboard = {width: box.width, height: box.height, pixels: Picture(chosen, box.x, box.y, box.width, box.height, 1)};
  const copied = `Copied ${BoxText(box)} of cell ${chosen}.`;
  note.textContent = copied;
  // Also onto the system's clipboard as an image, for other programs, where the browser
  // lets the page write there.
  const written = typeof ClipboardItem === 'function' && navigator.clipboard?.write
      ? navigator.clipboard.write([new ClipboardItem({'image/png': IndicesPng(clipboard.pixels, box.width, box.height)})])
      : Promise.reject(new Error('no clipboard'));
  written.catch(() => {
    if (note.textContent === copied) note.textContent += ' Only the studio has it: the browser keeps its clipboard from this page.';
  });
  return true;
}

// The pixels of `box`, each made what `value(x, y)` gives (x and y within the box).
const BoxPixels = (box, value) => BoxPoints(box, true).map(([x, y]) => [x, y, value(x - box.x, y - box.y)]);

// One edit of kind `kind` painting the target's pixels with `value`.
function EditTarget(kind, value) {
  const box = Target();
  const pixels = Picture(chosen, box.x, box.y, box.width, box.height, 1);
  BeginStroke(kind);
  PaintPixels(BoxPixels(box, (x, y) => value(pixels, box, x, y)));
  EndStroke();
}

function Cut() {
  if (!Copy()) return;
  EditTarget('cut', () => 0);
}

// Upside down (flip) or left to right (mirror), within the selection or the cell.
function Flip() {
  if (zoom.pixels) EditTarget('flip', (pixels, box, x, y) => pixels[(box.height - 1 - y) * box.width + x]);
}
function Mirror() {
  if (zoom.pixels) EditTarget('mirror', (pixels, box, x, y) => pixels[y * box.width + box.width - 1 - x]);
}

// Whether the PNG `blob` holds the pixels copied here: they come back so from the system's
// clipboard, where the browser may have written them anew.
async function CopiedHere(blob) {
  if (!clipboard) return false;
  const taken = await TakePng(blob, '', true);
  if (!taken || taken.width !== clipboard.width || taken.height !== clipboard.height) return false;
  const at = codec._StudioTakenPixels();
  return codec.HEAPU8.subarray(at, at + taken.width * taken.height).every((value, i) => value === clipboard.pixels[i]);
}

// `picture` ({width, height, pixels}) pasted with its top left at the selection's, or at the
// cursor: one edit. What falls outside the cell is left out; what is pasted is then selected.
function Paste(picture = clipboard, name = 'the pixels copied') {
  if (!zoom.pixels) return;
  if (!picture) {
    note.textContent = 'Nothing to paste: copy (Ctrl+C) or cut (Ctrl+X) pixels first, or copy an image.';
    return;
  }
  const at = selection ?? cursor;
  const box = {x: at.x, y: at.y, width: picture.width, height: picture.height};
  BeginStroke('paste');
  PaintPixels(BoxPixels(box, (x, y) => picture.pixels[y * picture.width + x]));
  EndStroke(`Pasted ${name}, ${BoxText(box)},`);
  selection = InCell(box);
  ShowSelection();
}

// The grids over the magnified cell, and the buttons that say whether they are on.
function ShowGrids() {
  const pixels = pixelGrid ?? zoom.k >= kGridScale;
  grid.hidden = !zoom.pixels || !pixels;
  grid.style.backgroundSize = `${zoom.k}px ${zoom.k}px`;
  tileGridMark.hidden = !zoom.pixels || !tileGrid;
  tileGridMark.style.backgroundSize = `${zoom.k * kTileSide}px ${zoom.k * kTileSide}px`;
  $('studio-pixel-grid').setAttribute('aria-pressed', String(pixels));
  $('studio-tile-grid').setAttribute('aria-pressed', String(tileGrid));
}

function TogglePixelGrid() {
  pixelGrid = !(pixelGrid ?? zoom.k >= kGridScale);
  ShowGrids();
}

function ToggleTileGrid() {
  tileGrid = !tileGrid;
  ShowGrids();
}

function ToggleFilled() {
  filled = !filled;
  $('studio-filled').setAttribute('aria-pressed', String(filled));
  ChooseTool('rectangle');
}
