// Painting, undo and redo.

let stroke = null;

// `kind`: what the edit is named in the history ('fill', 'line', 'paste', ...); none for
// painting with the pencil.
function BeginStroke(kind = tool === 'fill' ? 'fill' : null) {
  codec._StudioClearChanges();
  stroke = {cell: chosen, changes: new Map(), refused: 0, last: null, fill: kind === 'fill', kind};
}

function TakeChanges() {
  const count = codec._StudioChangeCount();
  const at = codec._StudioChanges() >> 2;
  const changes = codec.HEAP32.subarray(at, at + 3 * count);
  for (let i = 0; i < count; ++i) {
    const [offset, before, after] = changes.subarray(3 * i, 3 * i + 3);
    const seen = stroke.changes.get(offset);
    if (seen) seen[1] = after;
    else stroke.changes.set(offset, [before, after]);
  }
  codec._StudioClearChanges();
  return count;
}

function PaintAt(x, y) {
  if (tool === 'fill') {
    const filled = codec._StudioFill(chosen, x, y, colour);
    if (filled < 0) note.textContent = `Cell ${chosen} is too large to fill; paint it with the pencil.`;
    if (TakeChanges() > 0) {
      zoom.pixels = Picture(chosen, 0, 0, zoom.width, zoom.height, 1);
      PutIndices(zoomContext, zoom.pixels, zoom.width, zoom.height);
    } else if (filled === 0) {
      RefuseAt(x, y);
    }
    return;
  }
  const result = codec._StudioPaint(chosen, x, y, colour);
  TakeChanges();
  if (result === 0) {
    zoom.pixels[y * zoom.width + x] = colour;
    zoomContext.fillStyle = palette[colour];
    zoomContext.fillRect(x, y, 1, 1);
  } else if (result === 1 || result === 2) {
    RefuseAt(x, y);
  }
}

function RefuseAt(x, y) {
  const at = codec._StudioLocate(chosen, x, y) >> 2;
  const paintable = codec.HEAP32[at + 2];
  if (paintable === 1)
    note.textContent = `x ${x}, y ${y} of cell ${chosen} lies past the end of the file: only the pixels the file stores can be painted.`;
  else if (paintable === 2)
    note.textContent = `x ${x}, y ${y} of cell ${chosen} is stored in the offsets table: painting it would move the cells.`;
}

// Paints each [x, y, colour] of `pixels` into the chosen cell within the stroke: those outside
// it are left out, those the file cannot hold counted as refused.
function PaintPixels(pixels) {
  for (const [x, y, value] of pixels) {
    const result = codec._StudioPaint(chosen, x, y, value);
    if (result === 1 || result === 2) ++stroke.refused;
  }
  TakeChanges();
}

// Paints the pixels on the line from the last one painted, so a quick stroke has no gaps.
function StrokeTo(point) {
  const from = stroke.last ?? point;
  const steps = Math.max(Math.abs(point.x - from.x), Math.abs(point.y - from.y));
  for (let step = stroke.last ? 1 : 0; step <= steps; ++step) {
    const t = steps === 0 ? 0 : step / steps;
    PaintAt(Math.round(from.x + (point.x - from.x) * t), Math.round(from.y + (point.y - from.y) * t));
  }
  stroke.last = point;
}

// How the note names an edit of each kind; painting and filling are 'Painted'.
const kEditVerbs = {line: 'Drew a line', rectangle: 'Drew a rectangle', cut: 'Cut', paste: 'Pasted',
                    flip: 'Flipped', mirror: 'Mirrored'};

// `verb`: how the note names the edit, where not as its kind says.
function EndStroke(verb = kEditVerbs[stroke?.kind] ?? 'Painted') {
  const done = stroke;
  stroke = null;
  if (!done) return;
  const refused = done.refused > 0 ? ` ${Count(done.refused, 'pixel')} of it lie past the end of the file or in the offsets table: not painted.` : '';
  if (done.changes.size === 0) {
    if (done.kind && done.kind !== 'fill') note.textContent = `Nothing changed in cell ${done.cell}.${refused}`;
    return;
  }
  undo.push(done);
  redo = [];
  for (const [offset, [before, after]] of done.changes) Changed(offset, before, after);
  AfterEdit(done, verb);
  note.textContent += refused;
}

// Byte `offset` went from `before` to `after`: whether it now differs from the file as
// last saved.
function Changed(offset, before, after) {
  if (!file.dirty.has(offset)) file.dirty.set(offset, before);
  if (file.dirty.get(offset) === after) file.dirty.delete(offset);
}

function AfterEdit(edit, verb) {
  codec._StudioRefresh();
  ReadTable();
  KeepWork();
  const offsets = [...edit.changes.keys()].sort((a, b) => a - b);
  const sharing = new Set();
  for (const offset of offsets)
    for (const other of SharingCells(edit.cell, offset, offset + 1)) sharing.add(other);
  const others = [...sharing].sort((a, b) => a - b);
  const bytes = offsets.length === 1 ? `byte ${offsets[0]}` : `${offsets.length} bytes, ${offsets[0]} to ${offsets[offsets.length - 1]}`;
  let text = `${verb} in cell ${edit.cell}: ${bytes}.`;
  if (others.length > 0) text += ` These bytes are also read by ${CellList(others)}, which change${others.length > 1 ? '' : 's'} too.`;
  note.textContent = text;
  Redraw([edit.cell, ...others]);
  UpdateHistory();
  if (chosen !== edit.cell) Choose(edit.cell);
  else if (verb !== 'Painted' || others.length > 0) DrawZoom();
  DescribeChosen();
  performance.mark('cellview-edited');
}

// The buttons say what they would undo and redo.
function UpdateHistory() {
  for (const [button, list, verb, key] of [[undoButton, undo, 'Undo', 'Ctrl+Z'], [redoButton, redo, 'Redo', 'Ctrl+Y']]) {
    const edit = list[list.length - 1];
    button.disabled = !edit;
    const what = edit?.picture ? `picture ${edit.picture}` : edit?.kind ?? (edit?.fill ? 'fill' : 'painting');
    button.title = edit?.whole ? `${verb} the ${edit.what} (${key})`
                 : edit ? `${verb} the ${what} in cell ${edit.cell}, ${Count(edit.changes.size, 'byte')} (${key})`
                        : `Nothing to ${verb.toLowerCase()} (${key})`;
  }
}

// A change of the structure undone or redone: the file as `bytes`, the edit onto `list`.
function StepWhole(edit, bytes, list, word) {
  const focused = TilesFocused();
  PutBytes(bytes);
  list.push(edit);
  AfterStructure(edit, `${word}: the ${edit.what}.`, focused);
}

function Undo() {
  const edit = undo.pop();
  if (!edit) return;
  if (edit.whole) return StepWhole(edit, edit.whole.before, redo, 'Undone');
  for (const [offset, [before, after]] of edit.changes) {
    codec._StudioSetByte(offset, before);
    Changed(offset, after, before);
  }
  redo.push(edit);
  AfterEdit(edit, 'Undone');
}

function Redo() {
  const edit = redo.pop();
  if (!edit) return;
  if (edit.whole) return StepWhole(edit, edit.whole.after, undo, 'Redone');
  for (const [offset, [before, after]] of edit.changes) {
    codec._StudioSetByte(offset, after);
    Changed(offset, before, after);
  }
  undo.push(edit);
  AfterEdit(edit, 'Redone');
}
