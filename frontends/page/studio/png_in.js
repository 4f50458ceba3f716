// A PNG into a cell.

// The browser only decodes the picture, with no colour conversion of any kind; its header
// and its pixels are judged by the tools' own rules in the codec, in cellpack's words.

const ProblemText = () => CString(codec._StudioProblem());

// The pixels of `bytes`, a PNG `width` x `height`, as RGBA of 8 bits a sample.
async function DecodePng(bytes, width, height) {
  const bitmap = await createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                                         {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', {willReadFrequently: true});
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return context.getImageData(0, 0, width, height).data;
}

// The PNG `blob` (named `name` in the messages) taken by the codec with cellpack's rules
// (StudioTakePicture): its {width, height}, or null with the note saying why not.
// `anyWidth`: for part of a cell, which may be of any width.
async function TakePng(blob, name, anyWidth = false) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  // The reserve may grow the memory, which replaces HEAPU8: it is read after.
  const pngAt = codec._StudioPngReserve(bytes.length);
  codec.HEAPU8.set(bytes, pngAt);
  const headerAt = codec._StudioReadPngHeader(anyWidth) >> 2;
  if (!headerAt) {
    note.textContent = `${name}: ${ProblemText()}`;
    return null;
  }
  const [width, height, bitDepth] = codec.HEAP32.slice(headerAt, headerAt + 3);
  let rgba;
  try {
    rgba = await DecodePng(bytes, width, height);
  } catch (error) {
    note.textContent = `${name}: damaged PNG image (the browser could not decode it: ${error.message})`;
    return null;
  }
  const pixelsAt = codec._StudioPictureReserve(width, height);
  codec.HEAPU8.set(rgba, pixelsAt);
  if (codec._StudioTakePicture(width, height, bitDepth === 16 ? 1 : 0) !== 0) {
    note.textContent = `${name}: ${ProblemText()}`;
    return null;
  }
  return {width, height};
}

let replacing = false;
// The picture of cell `index` replaced by the PNG `blob` (named `name` in the messages):
// one edit, undone as painting is.
async function ReplaceWithPng(blob, name, index) {
  if (replacing || file.count === 0 || stroke) return;
  replacing = true;
  try {
    const taken = await TakePng(blob, name);
    if (!taken) return;
    const {width, height} = taken;
    if (!HasPicture(index)) {
      note.textContent = `Cell ${index} has no picture to replace (${StatusText(index)}).`;
      return;
    }
    const [cellWidth, cellHeight] = [Field(index, 'width'), Field(index, 'height')];
    if (width !== cellWidth || height !== cellHeight) {
      const resize = await Ask(`${name} is ${width} x ${height}, cell ${index} ${cellWidth} x ${cellHeight}. Resize cell ${index} to ${width} x ${height}?`,
                               'Resize the cell');
      if (!resize) {
        note.textContent = `${name} is ${width} x ${height}, cell ${index} ${cellWidth} x ${cellHeight}: not replaced.`;
        return;
      }
      codec._StudioStageTaken(index);
      await Restructure(Order((order) => order.splice(index, 1, -1)),
                        `replacement of cell ${index} by ${name}, ${width} x ${height}`, index);
      return;
    }
    codec._StudioClearChanges();
    const replaced = codec._StudioReplaceCell(index);
    if (replaced < -1) {
      note.textContent = `Cell ${index} was not replaced: ${Count(-2 - replaced, 'pixel')} of it lie past the end of the file or in the offsets table, which cannot be painted.`;
      return;
    }
    stroke = {cell: index, changes: new Map(), refused: 0, last: null, fill: false, picture: name};
    TakeChanges();
    const done = stroke;
    stroke = null;
    if (done.changes.size === 0) {
      if (chosen !== index) Choose(index);
      note.textContent = `${name} is the picture cell ${index} holds already: nothing changed.`;
      return;
    }
    undo.push(done);
    redo = [];
    for (const [offset, [before, after]] of done.changes) Changed(offset, before, after);
    AfterEdit(done, `Replaced with ${name}`);
  } finally {
    replacing = false;
  }
}

// The PNG `blob` pasted into the chosen cell at the selection or the cursor, as copied pixels
// are pasted.
async function PasteImage(blob, name) {
  if (replacing || !zoom.pixels || stroke) return;
  replacing = true;
  try {
    const taken = await TakePng(blob, name, true);
    if (!taken) return;
    const at = codec._StudioTakenPixels();
    Paste({...taken, pixels: codec.HEAPU8.slice(at, at + taken.width * taken.height)}, name);
  } finally {
    replacing = false;
  }
}

const IsPng = (blob) => blob.type === 'image/png' || /\.png$/i.test(blob.name ?? '');

// A PNG dropped on the magnified cell or on a thumbnail replaces that cell's picture;
// whether the drop was taken here.
function TakeDrop(event, dropped) {
  if (studio.hidden || !dropped || !IsPng(dropped) || !codec) return false;
  const tile = event.target.closest?.('.studio-tile');
  if (!tile && !zoomBox.contains(event.target)) return false;
  const index = tile ? Number(tile.dataset.index) : chosen;
  if (index !== chosen) Choose(index, {scroll: false});
  ReplaceWithPng(dropped, dropped.name, index);
  return true;
}
