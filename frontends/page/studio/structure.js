// The file's structure.

// Cells added, duplicated, deleted, moved or resized: the codec lays the file out again as
// cellpack lays out its export with the same change made (raw cells kept as their bytes),
// and the change is one edit holding the file before and after.

// The file's cells in table order, -1 for the cell staged, as `change` makes them.
function Order(change) {
  const order = Array.from({length: file.count}, (_, i) => i);
  change(order);
  return order;
}

function LayOut(order, apply) {
  const at = codec._StudioOrderReserve(order.length);
  codec.HEAP32.set(order, at >> 2);
  return codec._StudioLayOut(at, order.length, apply);
}

// What laying the file out again changes besides the change itself; empty when the file is
// laid out as cellpack lays it out already.
function RelayoutWords() {
  if (LayOut(Order(() => {}), false) !== 0) return '';
  const at = codec._StudioLaidOut();
  const laid = codec.HEAPU8.subarray(at, at + codec._StudioLaidOutLength());
  const now = Bytes();
  if (laid.length === now.length && laid.every((byte, i) => byte === now[i])) return '';
  const pairs = [];
  for (let index = 0; index < file.count; ++index) {
    const start = Field(index, 'offset');
    for (const other of SharingCells(index, start, start + format.headerBytes + Field(index, 'body')))
      if (other > index) pairs.push(`${index} and ${other}`);
  }
  const words = [];
  if (pairs.length > 0)
    words.push(`Cells ${pairs.slice(0, 8).join(', ')}${pairs.length > 8 ? ` and ${pairs.length - 8} more pairs` : ''} share bytes; after this change each has its own.`);
  const [terminator, chosenTerminator] = [codec._StudioTerminator(), codec._StudioLaidOutTerminator()];
  if (terminator !== chosenTerminator) words.push(`Its terminator ${terminator} becomes ${chosenTerminator}.`);
  words.push(`The cells are laid out one after another as cellpack lays them out: ${Count(laid.length, 'byte')} where the file now has ${Thousands(now.length)}.`);
  return words.join(' ');
}

// The studio's file replaced by `bytes`, its table read again and the thumbnails redrawn.
function PutBytes(bytes) {
  const at = codec._StudioReserve(bytes.length);
  codec.HEAPU8.set(bytes, at);
  codec._StudioOpen();
  Reread();
}

// The table read again after the file changed under it, the thumbnails to be drawn anew.
function Reread() {
  file.tableEnd = codec._StudioTableEnd();
  ReadTable();
  for (const tile of tiles.values()) tile.remove();
  tiles.clear();
  for (const row of rows.values()) row.remove();
  rows.clear();
}

// Each byte that differs from the file as last saved, with its value there.
function RecomputeDirty() {
  const [now, saved] = [Bytes(), file.saved];
  const dirty = new Map();
  for (let i = 0, length = Math.max(now.length, saved.length); i < length; ++i)
    if (now[i] !== saved[i]) dirty.set(i, saved[i]);
  file.dirty = dirty;
}

// Whether a thumbnail has the focus, which it keeps when they are drawn anew.
const TilesFocused = () => cellsBox.contains(document.activeElement);

function AfterStructure(edit, text, focused) {
  RecomputeDirty();
  KeepWork();
  Layout();
  Choose(Math.min(edit.cell, file.count - 1), {focus: focused});
  note.textContent = `${text} ${Count(file.count, 'cell')}, ${Count(codec._StudioLength(), 'byte')}.`;
  performance.mark('cellview-edited');
}

// A file holds at least one cell and at most format.maxCells.
const CellCountProblem = () => `Not done: a cell file holds 1 to ${Thousands(format.maxCells)} cells.`;

// The file laid out again with the cells in `order` (-1: the cell staged), as one edit
// named `what`, `cell` chosen after it. Before the first such change of a file that is not
// laid out as cellpack lays it out, asks.
async function Restructure(order, what, cell) {
  if (file.count === 0 || file.problem || stroke) return false;
  if (!file.relayoutAgreed) {
    const words = RelayoutWords();
    if (words && !(await Ask(`${FileName()} is not laid out as cellpack lays it out. ${words}`, 'Lay it out again'))) {
      note.textContent = 'Nothing changed.';
      return false;
    }
    file.relayoutAgreed = true;
  }
  const before = Bytes().slice();
  const terminator = codec._StudioTerminator();
  const focused = TilesFocused();
  const status = LayOut(order, true);
  if (status !== 0) {
    note.textContent = ['', `Not done: a cell would start past offset ${Thousands(format.maxOffset)}.`,
                        'Not done: the file would be too long.', CellCountProblem()][status];
    return false;
  }
  Reread();
  const edit = {cell, changes: new Map(), whole: {before, after: Bytes().slice()}, what};
  undo.push(edit);
  redo = [];
  AfterStructure(edit, `Done: the ${what}.`, focused);
  if (codec._StudioTerminator() !== terminator)
    note.textContent += ` The terminator ${terminator} would not end the table; chose ${codec._StudioTerminator()}.`;
  return true;
}

// Asks for a size: resolves {width, height}, or null when cancelled.
function AskSize(question, width, height) {
  const dialog = $('size-ask');
  if (dialog.open || askDialog.open) return Promise.resolve(null);
  $('size-text').textContent = question;
  $('size-width').value = width;
  $('size-height').value = height;
  // The largest cell the export writes as an image.
  $('size-width').max = $('size-height').max = format.maxPictureSide;
  dialog.returnValue = '';
  dialog.showModal();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'
        ? {width: Number($('size-width').value), height: Number($('size-height').value)} : null), {once: true});
  });
}

const Staged = (made) => {
  if (!made) note.textContent = `Not done: ${ProblemText()}.`;
  return made;
};

async function AddCell() {
  if (file.count === 0) return;
  const size = await AskSize(`Add a blank cell (colour 0) after cell ${chosen}, of this size:`,
                             HasPicture(chosen) ? Field(chosen, 'width') : 16, HasPicture(chosen) ? Field(chosen, 'height') : 16);
  if (!size || !Staged(codec._StudioStageBlank(size.width, size.height))) return;
  await Restructure(Order((order) => order.splice(chosen + 1, 0, -1)),
                    `addition of cell ${chosen + 1}, ${size.width} x ${size.height}`, chosen + 1);
}

function DuplicateCell() {
  if (file.count === 0) return;
  Restructure(Order((order) => order.splice(chosen + 1, 0, chosen)), `copy of cell ${chosen} as cell ${chosen + 1}`, chosen + 1);
}

function DeleteCell() {
  if (file.count === 0) return;
  if (file.count === 1) {
    note.textContent = CellCountProblem();
    return;
  }
  Restructure(Order((order) => order.splice(chosen, 1)), `deletion of cell ${chosen}`, chosen);
}

// Cell `from` moved to place `to` in the table, the cells between moving up or down one.
function MoveCell(from, to) {
  if (file.count === 0 || to < 0 || to >= file.count || from === to) return;
  Restructure(Order((order) => order.splice(to, 0, ...order.splice(from, 1))), `move of cell ${from} to ${to}`, to);
}

async function ResizeCell() {
  if (!HasPicture(chosen)) return;
  const size = await AskSize(`Resize cell ${chosen}: cropped or extended with colour 0, its top left kept.`,
                             Field(chosen, 'width'), Field(chosen, 'height'));
  if (!size || !Staged(codec._StudioStageResized(chosen, size.width, size.height))) return;
  Restructure(Order((order) => order.splice(chosen, 1, -1)), `resize of cell ${chosen} to ${size.width} x ${size.height}`, chosen);
}
