// The chosen cell, magnified, and the read-out of the pixel under the pointer.

// The cells other than `index` whose header or rows hold a byte of [from, to).
function SharingCells(index, from, to) {
  const sharing = [];
  for (let other = 0; other < file.count; ++other) {
    if (other === index) continue;
    const start = Field(other, 'offset');
    const end = start + format.headerBytes + Field(other, 'body');
    if (start < to && from < end) sharing.push(other);
  }
  return sharing;
}

function Choose(index, {focus = false, scroll = true} = {}) {
  if (file.count === 0) {
    $('studio-title').textContent = 'No cells';
    $('studio-facts').textContent = '';
    zoomCanvas.hidden = true;
    exportButton.disabled = true;
    replaceButton.disabled = true;
    return;
  }
  index = Math.max(0, Math.min(file.count - 1, index));
  const previous = chosen;
  chosen = index;
  for (const i of [previous, index]) {
    const tile = tiles.get(i);
    if (tile) {
      tile.tabIndex = i === index ? 0 : -1;
      tile.classList.toggle('chosen', i === index);
    }
    const row = rows.get(i);
    if (row) FillRow(row);
  }
  if (scroll) {
    const top = Math.floor(index / columns) * kTileHeight;
    if (top < cellsBox.scrollTop || top + kTileHeight > cellsBox.scrollTop + cellsBox.clientHeight)
      cellsBox.scrollTop = top - Math.max(0, (cellsBox.clientHeight - kTileHeight) / 2);
    const rowTop = index * kRowHeight;
    if (rowTop < rowsBox.scrollTop || rowTop + kRowHeight > rowsBox.scrollTop + rowsBox.clientHeight)
      rowsBox.scrollTop = rowTop - Math.max(0, (rowsBox.clientHeight - kRowHeight) / 2);
    RenderTiles();
    RenderRows();
  }
  if (focus) tiles.get(index)?.focus();
  if (document.activeElement !== gotoInput) gotoInput.value = index;
  gotoInput.max = file.count - 1;
  $('studio-title').textContent = `Cell ${index}`;
  if (previous !== index) {
    cursor = {x: 0, y: 0};
    chosenScale = null;
    selection = null;
    shape = null;
    hexAt = null;
  }
  DescribeChosen();
  DrawZoom();
}

function DescribeChosen() {
  const index = chosen;
  const half = Field(index, 'half');
  const rounded = Field(index, 'rounded');
  let facts = `Offset ${Field(index, 'offset')}, size ${Field(index, 'size')}; check word ${Field(index, 'check')}, ` +
              `half width ${half}${rounded !== half ? ` (drawn as ${rounded})` : ''}, rows ${Field(index, 'rows')}; ` +
              `${HasPicture(index) ? `${Field(index, 'width')} x ${Field(index, 'height')}, ` : ''}${StatusText(index)}.`;
  if (CutShort(index))
    facts += ` The file ends in row ${Field(index, 'storedRows')}: the rows from there on read as 0 and cannot be painted.`;
  if (HasPicture(index)) {
    const start = Field(index, 'offset') + format.headerBytes;
    const sharing = SharingCells(index, start, start + Field(index, 'body'));
    if (sharing.length > 0)
      facts += ` Its rows share bytes with ${CellList(sharing)}: painting here changes ${sharing.length > 1 ? 'them' : 'it'} too.`;
  }
  const [width, height] = [Field(index, 'width'), Field(index, 'height')];
  if (HasPicture(index) && (width > kMaxView || height > kMaxView))
    facts += ` Magnified: the top-left ${Math.min(width, kMaxView)} x ${Math.min(height, kMaxView)}.`;
  $('studio-facts').textContent = facts;
  const maxSide = format.maxPictureSide;
  const tooLarge = Field(index, 'width') > maxSide || Field(index, 'height') > maxSide;
  exportButton.disabled = !HasPicture(index) || tooLarge;
  exportButton.title = !HasPicture(index) ? `Cell ${index} has no image (${StatusText(index)})`
                     : tooLarge ? 'Larger than the export writes as an image' : 'Save the chosen cell as a PNG';
  replaceButton.disabled = !HasPicture(index);
  $('studio-resize').disabled = !HasPicture(index);
}

const CellList = (cells) =>
    (cells.length === 1 ? 'cell ' : 'cells ') +
    (cells.length > 8 ? `${cells.slice(0, 8).join(', ')} and ${cells.length - 8} more` : cells.join(', '));

function DrawZoom() {
  const index = chosen;
  zoomCanvas.setAttribute('aria-label', `Cell ${index} magnified`);
  if (!HasPicture(index)) {
    zoomCanvas.hidden = true;
    besideFrame.hidden = true;
    grid.hidden = true;
    tileGridMark.hidden = true;
    selectionMark.hidden = true;
    cursorMark.hidden = true;
    zoom = {k: 1, width: 0, height: 0, pixels: null};
    readout.textContent = `Cell ${index}: ${StatusText(index)}, nothing to magnify.`;
    return;
  }
  zoomCanvas.hidden = false;
  const width = Math.min(Field(index, 'width'), kMaxView);
  const height = Math.min(Field(index, 'height'), kMaxView);
  // With a cell beside, both fit the box at one scale.
  const besideSize = BesideSize();
  const fit = besideSize ? FitScale(width + besideSize.width, Math.max(height, besideSize.height), kBesideGap)
                         : FitScale(width, height);
  const k = Math.min(chosenScale ?? fit, MostScale(width, height));
  zoom = {k, width, height, pixels: Picture(index, 0, 0, width, height, 1)};
  zoomCanvas.width = width;
  zoomCanvas.height = height;
  zoomFrame.style.width = zoomCanvas.style.width = `${width * k}px`;
  zoomFrame.style.height = zoomCanvas.style.height = `${height * k}px`;
  PutIndices(zoomContext, zoom.pixels, width, height);
  ShowGrids();
  ShowSelection();
  DrawBeside(besideSize, k);
  ShowHex(hexAt);
  ShowCursor(document.activeElement === zoomCanvas);
}

// The scale at which the cell fits its box: a whole factor, or where even one CSS pixel a
// pixel is too large, less (the picture is then sampled by the browser).
// `gap`: CSS pixels of the box taken otherwise.
function FitScale(width, height, gap = 0) {
  const room = Math.min((zoomBox.clientWidth - 4 - gap) / width, (zoomBox.clientHeight - 4) / height);
  return room >= 1 ? Math.min(64, Math.floor(room)) : Math.max(room, 1 / 64);
}
// At most 16,384 CSS pixels a side, and 64 to a pixel.
const MostScale = (width, height) => Math.max(1, Math.min(64, Math.floor(16384 / Math.max(width, height))));

// Whole factors: one at a time up to 8, doubling from there; below 1 only to fit.
function Rescale(direction) {
  if (!zoom.pixels) return;
  const k = zoom.k;
  const fit = FitScale(zoom.width, zoom.height);
  chosenScale = direction === 0 ? null
              : direction > 0 ? (k < 1 ? 1 : k < 8 ? k + 1 : k * 2)
              : Math.max(Math.min(1, fit), k > 8 ? Math.floor(k / 2) : k - 1);
  DrawZoom();
  const focused = document.activeElement === zoomCanvas;
  ShowCursor(focused);
  if (focused) cursorMark.scrollIntoView({block: 'nearest', inline: 'nearest'});
}

// The mark is centred on the pixel and never smaller than kMarkSize, so that it shows at
// any scale.
const kMarkSize = 9;
function ShowCursor(visible) {
  cursorMark.hidden = !visible;
  const size = Math.max(zoom.k, kMarkSize);
  const shift = (zoom.k - size) / 2;
  cursorMark.style.width = cursorMark.style.height = `${size}px`;
  cursorMark.style.transform = `translate(${cursor.x * zoom.k + shift}px, ${cursor.y * zoom.k + shift}px)`;
}

// What the pointer is over: the pixel, its colour, and the byte and bits that hold it.
function ReadOut(x, y) {
  const at = codec._StudioLocate(chosen, x, y) >> 2;
  const [offset, shift, paintable, pair, right] = codec.HEAP32.subarray(at, at + 5);
  const index = zoom.pixels[y * zoom.width + x];
  // The words the window's and the terminal's inspector say, from the modder's loop.
  const words = codec._ModderReadOut(x, y, index, offset, shift);
  let text = new TextDecoder().decode(codec.HEAPU8.subarray(words, codec.HEAPU8.indexOf(0, words)));
  text += ` (row ${y}, pair ${pair}, the ${right ? 'right' : 'left'} half's byte`;
  if (paintable === 1) text += '; past the end of the file: it reads as 0 and cannot be painted)';
  else if (paintable === 2) text += '; in the offsets table: not painted)';
  else text += `, now 0x${Bytes()[offset].toString(16).toUpperCase().padStart(2, '0')})`;
  readout.textContent = text;
  ShowHex(paintable === 1 ? null : offset);
}

function PixelUnder(event) {
  const box = zoomCanvas.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) * zoom.width) / box.width);
  const y = Math.floor(((event.clientY - box.top) * zoom.height) / box.height);
  return x >= 0 && y >= 0 && x < zoom.width && y < zoom.height ? {x, y} : null;
}
