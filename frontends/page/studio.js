// The studio beside the run (Inspect): every cell of the file as a thumbnail, the table, one
// cell magnified with the byte and bits under the pointer, painting with the four colours,
// and the edited file saved, exported or run. The format is the codec's, in WebAssembly, on a
// module instance of its own: this script asks it what the cells hold and where each pixel
// is stored, and keeps only the undo history itself.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const studio = $('studio');
  const inspectButton = $('inspect');
  const cellsBox = $('studio-cells');
  const cellsSpacer = cellsBox.firstElementChild;
  const rowsBox = $('studio-rows');
  const rowsSpacer = rowsBox.firstElementChild;
  const zoomBox = $('studio-zoom-box');
  const zoomFrame = $('studio-zoom-frame');
  const zoomCanvas = $('studio-zoom');
  const zoomContext = zoomCanvas.getContext('2d');
  const grid = $('studio-grid');
  const cursorMark = $('studio-cursor');
  const readout = $('studio-readout');
  const note = $('studio-note');
  const undoButton = $('studio-undo');
  const redoButton = $('studio-redo');
  const exportButton = $('studio-export');
  const gotoInput = $('studio-goto');

  // The words the tools use for a cell's status, by the codec's number.
  const kStatusWords = ['shown', 'check failed', 'overflow', 'past end'];
  // The fields of a cell as StudioTable gives them.
  const F = {offset: 0, size: 1, check: 2, half: 3, rows: 4, status: 5, rounded: 6, width: 7,
             height: 8, body: 9, storedBody: 10, storedRows: 11};
  const kHeaderBytes = 6;
  // A tile: the picture's box, and the tile with its label and margins, in CSS pixels.
  const kThumbWidth = 128;
  const kThumbHeight = 80;
  const kTileWidth = 140;
  const kTileHeight = 126;
  const kRowHeight = 26;
  // Tiles scale small cells up by whole factors, at most this one.
  const kMaxThumbScale = 8;
  // The magnified view shows at most this much of a cell, from its top-left corner.
  const kMaxView = 1024;
  // The largest side the export writes as an image; larger cells it keeps as bytes.
  const kExportMaxSide = 8192;

  // The codec's module: made once, when the page has loaded, so that Inspect finds it ready.
  let codec = null;
  let codecReady = null;
  function Codec() {
    codecReady ??= CreateCellview({
      noInitialRun: true,
      page: {},
      print: () => {},
      printErr: (text) => console.error(text),
    }).then((module) => (codec = module));
    return codecReady;
  }

  // The file under study.
  const file = {source: undefined, label: '', count: 0, info: new Int32Array(0), fields: 0,
                tableEnd: 0, edited: false};
  let palette = [];   // four CSS colours
  let lookup = null;  // palette index -> RGBA as a 32-bit word
  let chosen = 0;
  let colour = 3;
  let tool = 'pencil';
  let undo = [];
  let redo = [];
  let zoom = {k: 1, width: 0, height: 0, pixels: null};
  let chosenScale = null;  // the factor asked for with Zoom in and out; null: fit the box
  let cursor = {x: 0, y: 0};
  let columns = 1;
  const tiles = new Map();  // index -> tile button on show
  const rows = new Map();   // index -> table row on show

  const Field = (index, name) => file.info[index * file.fields + F[name]];
  const HasPicture = (index) => Field(index, 'status') === 0 && Field(index, 'width') > 0;
  function StatusText(index) {
    const status = Field(index, 'status');
    if (status !== 0) return kStatusWords[status];
    return Field(index, 'width') > 0 ? 'shown' : 'no pixels';
  }
  const CutShort = (index) => HasPicture(index) && Field(index, 'storedBody') < Field(index, 'body');
  const Bytes = () => codec.HEAPU8.subarray(codec._StudioBytes(), codec._StudioBytes() + codec._StudioLength());

  function ReadTable() {
    file.count = codec._StudioCount();
    file.fields = codec._StudioFieldsPerCell();
    const at = codec._StudioTable() >> 2;
    file.info = codec.HEAP32.slice(at, at + file.count * file.fields);
  }

  // Palette indices `pixels` (width x height) onto `context` at its origin.
  function PutIndices(context, pixels, width, height) {
    const image = context.createImageData(width, height);
    const rgba = new Uint32Array(image.data.buffer);
    for (let i = 0; i < rgba.length; ++i) rgba[i] = lookup[pixels[i] & 3];
    context.putImageData(image, 0, 0);
  }

  // The pixels (left + i * shrink, top + j * shrink) of cell `index`, copied out of the heap.
  function Picture(index, left, top, width, height, shrink) {
    const at = codec._StudioPicture(index, left, top, width, height, shrink);
    return at ? codec.HEAPU8.slice(at, at + width * height) : new Uint8Array(width * height);
  }

  // ---- Opening -------------------------------------------------------------------------

  async function Open(run) {
    const buffer = run ? await run.bytes : null;
    const bytes = buffer ? new Uint8Array(buffer) : codec.FS.readFile('/demo/cells.001');
    codec.HEAPU8.set(bytes, codec._StudioReserve(bytes.length));
    const tableStatus = codec._StudioOpen();
    file.source = run ? run.source : null;
    file.label = run ? run.label : 'Demo';
    file.edited = false;
    file.tableEnd = codec._StudioTableEnd();
    ReadTable();
    undo = [];
    redo = [];
    chosen = 0;
    for (const tile of tiles.values()) tile.remove();
    tiles.clear();
    for (const row of rows.values()) row.remove();
    rows.clear();
    note.textContent =
        tableStatus === 0
            ? `${file.label}: ${file.count} cells, ${bytes.length} bytes.`
            : `${file.label}: no cells to show (${tableStatus === 1 ? 'the table is empty' : 'more than 3,276 cells'}); the viewer stops with "Subscript out of range".`;
    cellsBox.scrollTop = 0;
    rowsBox.scrollTop = 0;
  }

  async function Inspect() {
    performance.mark('cellview-inspect');
    ShowStudio();
    await Codec();
    if (!lookup) {
      const at = codec._StudioPalette();
      const colours = codec.HEAPU8.slice(at, at + 12);
      lookup = new Uint32Array(4);
      for (let i = 0; i < 4; ++i) {
        const [r, g, b] = colours.subarray(i * 3, i * 3 + 3);
        lookup[i] = (0xff000000 | (b << 16) | (g << 8) | r) >>> 0;
        palette.push(`rgb(${r}, ${g}, ${b})`);
      }
      studio.querySelectorAll('[data-colour] i').forEach((swatch, i) => {
        swatch.style.background = palette[i];
      });
    }
    const run = window.cellviewRun.Current();
    if (file.source === undefined || (run ? run.source : null) !== file.source) await Open(run);
    Layout();
    Choose(Math.min(chosen, Math.max(0, file.count - 1)), {scroll: true, focus: true});
    performance.mark('cellview-thumbnails');
  }

  function ShowStudio() {
    document.body.dataset.view = 'studio';
    studio.hidden = false;
    inspectButton.setAttribute('aria-pressed', 'true');
  }

  function ShowRun() {
    document.body.dataset.view = 'run';
    studio.hidden = true;
    inspectButton.setAttribute('aria-pressed', 'false');
    $('screen').focus();
  }

  // ---- Thumbnails and the table, drawn only where they are on show ---------------------

  function Layout() {
    columns = Math.max(1, Math.floor(cellsBox.clientWidth / kTileWidth));
    cellsSpacer.style.height = `${Math.ceil(file.count / columns) * kTileHeight}px`;
    rowsSpacer.style.height = `${file.count * kRowHeight}px`;
    for (const tile of tiles.values()) PlaceTile(tile);
    RenderTiles();
    RenderRows();
  }

  // Which items a scrolled box of fixed-height lines shows, a line more on either side.
  function OnShow(box, lineHeight, perLine) {
    const height = Math.max(box.clientHeight, 3 * lineHeight);
    const first = Math.max(0, Math.floor(box.scrollTop / lineHeight) - 1);
    const last = Math.ceil((box.scrollTop + height) / lineHeight) + 1;
    return [first * perLine, Math.min(file.count, last * perLine)];
  }

  function PlaceTile(tile) {
    const index = Number(tile.dataset.index);
    tile.style.transform = `translate(${(index % columns) * kTileWidth}px, ${Math.floor(index / columns) * kTileHeight}px)`;
  }

  function RenderTiles() {
    const [from, to] = OnShow(cellsBox, kTileHeight, columns);
    for (const [index, tile] of tiles) {
      if ((index < from || index >= to) && !tile.contains(document.activeElement)) {
        tile.remove();
        tiles.delete(index);
      }
    }
    for (let index = from; index < to; ++index) {
      if (tiles.has(index)) continue;
      const tile = MakeTile(index);
      tiles.set(index, tile);
      cellsBox.append(tile);
    }
  }

  function MakeTile(index) {
    const tile = document.createElement('button');
    tile.type = 'button';
    tile.className = 'studio-tile';
    tile.dataset.index = index;
    tile.setAttribute('aria-label', `Cell ${index}`);
    tile.tabIndex = index === chosen ? 0 : -1;
    tile.classList.toggle('chosen', index === chosen);
    tile.innerHTML = '<span class="studio-thumb"><canvas></canvas></span><span class="studio-label"></span>';
    DrawTile(tile);
    PlaceTile(tile);
    return tile;
  }

  // The thumbnail: the whole picture at a whole scale, or every f-th pixel where it is larger
  // than the box; or the reason it has none.
  function DrawTile(tile) {
    const index = Number(tile.dataset.index);
    const canvas = tile.querySelector('canvas');
    const label = tile.querySelector('.studio-label');
    const width = Field(index, 'width');
    const height = Field(index, 'height');
    const size = HasPicture(index) ? `${width} x ${height}` : StatusText(index);
    label.innerHTML = `<b>${index}</b> ${size}${CutShort(index) ? ', cut short' : ''}`;
    tile.title = `Cell ${index}: ${HasPicture(index) ? `${size}, shown` : size}${CutShort(index) ? ', cut short by the end of the file' : ''}`;
    tile.setAttribute('aria-description', tile.title.slice(tile.title.indexOf(':') + 2));
    tile.classList.toggle('empty', !HasPicture(index));
    if (!HasPicture(index)) {
      canvas.hidden = true;
      return;
    }
    canvas.hidden = false;
    const shrink = Math.max(1, Math.ceil(width / kThumbWidth), Math.ceil(height / kThumbHeight));
    const shownWidth = Math.ceil(width / shrink);
    const shownHeight = Math.ceil(height / shrink);
    const scale = shrink > 1 ? 1 : Math.max(1, Math.min(kMaxThumbScale, Math.floor(Math.min(kThumbWidth / width, kThumbHeight / height))));
    canvas.width = shownWidth;
    canvas.height = shownHeight;
    canvas.style.width = `${shownWidth * scale}px`;
    canvas.style.height = `${shownHeight * scale}px`;
    PutIndices(canvas.getContext('2d'), Picture(index, 0, 0, shownWidth, shownHeight, shrink), shownWidth, shownHeight);
  }

  function RenderRows() {
    const [from, to] = OnShow(rowsBox, kRowHeight, 1);
    for (const [index, row] of rows) {
      if (index < from || index >= to) {
        row.remove();
        rows.delete(index);
      }
    }
    for (let index = from; index < to; ++index) {
      let row = rows.get(index);
      if (!row) {
        row = document.createElement('div');
        row.className = 'studio-row';
        row.setAttribute('role', 'row');
        row.dataset.index = index;
        row.style.transform = `translateY(${index * kRowHeight}px)`;
        rows.set(index, row);
        rowsBox.append(row);
        FillRow(row);
      }
    }
  }

  function FillRow(row) {
    const index = Number(row.dataset.index);
    const image = `${2 * Field(index, 'rounded')}x${Field(index, 'rows')}`;
    const cells = [index, Field(index, 'offset'), Field(index, 'size'), Field(index, 'check'),
                   Field(index, 'half'), Field(index, 'rows'), image, StatusText(index)];
    row.innerHTML = cells.map((text) => `<span role="cell">${text}</span>`).join('');
    row.classList.toggle('chosen', index === chosen);
    if (index === chosen) row.setAttribute('aria-current', 'true');
    else row.removeAttribute('aria-current');
  }

  function Redraw(indices) {
    for (const index of indices) {
      const tile = tiles.get(index);
      if (tile) DrawTile(tile);
      const row = rows.get(index);
      if (row) FillRow(row);
    }
  }

  // ---- The chosen cell -------------------------------------------------------------------

  // The cells other than `index` whose header or rows hold a byte of [from, to).
  function SharingCells(index, from, to) {
    const sharing = [];
    for (let other = 0; other < file.count; ++other) {
      if (other === index) continue;
      const start = Field(other, 'offset');
      const end = start + kHeaderBytes + Field(other, 'body');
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
      const start = Field(index, 'offset') + kHeaderBytes;
      const sharing = SharingCells(index, start, start + Field(index, 'body'));
      if (sharing.length > 0)
        facts += ` Its rows share bytes with ${CellList(sharing)}: painting here changes ${sharing.length > 1 ? 'them' : 'it'} too.`;
    }
    const [width, height] = [Field(index, 'width'), Field(index, 'height')];
    if (HasPicture(index) && (width > kMaxView || height > kMaxView))
      facts += ` Magnified: the top-left ${Math.min(width, kMaxView)} x ${Math.min(height, kMaxView)}.`;
    $('studio-facts').textContent = facts;
    exportButton.disabled = !HasPicture(index);
    exportButton.title = !HasPicture(index) ? `Cell ${index} has no image (${StatusText(index)})`
                       : Field(index, 'width') > kExportMaxSide || Field(index, 'height') > kExportMaxSide
                           ? 'Larger than the export writes as an image' : 'Save the chosen cell as a PNG';
    if (Field(index, 'width') > kExportMaxSide || Field(index, 'height') > kExportMaxSide) exportButton.disabled = true;
  }

  const CellList = (cells) =>
      (cells.length === 1 ? 'cell ' : 'cells ') +
      (cells.length > 8 ? `${cells.slice(0, 8).join(', ')} and ${cells.length - 8} more` : cells.join(', '));

  function DrawZoom() {
    const index = chosen;
    zoomCanvas.setAttribute('aria-label', `Cell ${index} magnified`);
    if (!HasPicture(index)) {
      zoomCanvas.hidden = true;
      grid.hidden = true;
      cursorMark.hidden = true;
      zoom = {k: 1, width: 0, height: 0, pixels: null};
      readout.textContent = `Cell ${index}: ${StatusText(index)}, nothing to magnify.`;
      return;
    }
    zoomCanvas.hidden = false;
    const width = Math.min(Field(index, 'width'), kMaxView);
    const height = Math.min(Field(index, 'height'), kMaxView);
    const fit = Math.max(1, Math.min(64, Math.floor(Math.min(zoomBox.clientWidth / width, zoomBox.clientHeight / height))));
    // At most 16,384 CSS pixels a side, and 64 to a pixel.
    const most = Math.max(1, Math.min(64, Math.floor(16384 / Math.max(width, height))));
    const k = Math.min(chosenScale ?? fit, most);
    zoom = {k, width, height, pixels: Picture(index, 0, 0, width, height, 1)};
    zoomCanvas.width = width;
    zoomCanvas.height = height;
    zoomFrame.style.width = zoomCanvas.style.width = `${width * k}px`;
    zoomFrame.style.height = zoomCanvas.style.height = `${height * k}px`;
    PutIndices(zoomContext, zoom.pixels, width, height);
    grid.hidden = k < 6;
    grid.style.backgroundSize = `${k}px ${k}px`;
    ShowCursor(false);
  }

  // Whole factors: one at a time up to 8, doubling from there.
  function Rescale(direction) {
    if (!zoom.pixels) return;
    const k = zoom.k;
    chosenScale = direction === 0 ? null
                : direction > 0 ? (k < 8 ? k + 1 : k * 2)
                : Math.max(1, k > 8 ? Math.floor(k / 2) : k - 1);
    DrawZoom();
    const focused = document.activeElement === zoomCanvas;
    ShowCursor(focused);
    if (focused) cursorMark.scrollIntoView({block: 'nearest', inline: 'nearest'});
  }

  function ShowCursor(visible) {
    cursorMark.hidden = !visible;
    cursorMark.style.width = cursorMark.style.height = `${zoom.k}px`;
    cursorMark.style.transform = `translate(${cursor.x * zoom.k}px, ${cursor.y * zoom.k}px)`;
  }

  // What the pointer is over: the pixel, its colour, and the byte and bits that hold it.
  function ReadOut(x, y) {
    const at = codec._StudioLocate(chosen, x, y) >> 2;
    const [offset, shift, paintable, pair, right] = codec.HEAP32.subarray(at, at + 5);
    const index = zoom.pixels[y * zoom.width + x];
    let text = `x ${x}, y ${y}, index ${index}, byte ${offset}, bits ${shift + 1}-${shift}`;
    text += ` (row ${y}, pair ${pair}, the ${right ? 'right' : 'left'} half's byte`;
    if (paintable === 1) text += '; past the end of the file: it reads as 0 and cannot be painted)';
    else if (paintable === 2) text += '; in the offsets table: not painted)';
    else text += `, now 0x${Bytes()[offset].toString(16).toUpperCase().padStart(2, '0')})`;
    readout.textContent = text;
  }

  function PixelUnder(event) {
    const box = zoomCanvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * zoom.width) / box.width);
    const y = Math.floor(((event.clientY - box.top) * zoom.height) / box.height);
    return x >= 0 && y >= 0 && x < zoom.width && y < zoom.height ? {x, y} : null;
  }

  // ---- Painting, undo and redo -----------------------------------------------------------

  let stroke = null;

  function BeginStroke() {
    codec._StudioClearChanges();
    stroke = {cell: chosen, changes: new Map(), refused: 0, last: null};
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

  function EndStroke() {
    const done = stroke;
    stroke = null;
    if (!done || done.changes.size === 0) return;
    undo.push(done);
    redo = [];
    AfterEdit(done, 'Painted');
  }

  function AfterEdit(edit, verb) {
    codec._StudioRefresh();
    ReadTable();
    file.edited = undo.length > 0;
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

  function UpdateHistory() {
    undoButton.disabled = undo.length === 0;
    redoButton.disabled = redo.length === 0;
  }

  function Undo() {
    const edit = undo.pop();
    if (!edit) return;
    for (const [offset, [before]] of edit.changes) codec._StudioSetByte(offset, before);
    redo.push(edit);
    AfterEdit(edit, 'Undone');
  }

  function Redo() {
    const edit = redo.pop();
    if (!edit) return;
    for (const [offset, [, after]] of edit.changes) codec._StudioSetByte(offset, after);
    undo.push(edit);
    AfterEdit(edit, 'Redone');
  }

  function ChooseColour(value) {
    colour = value;
    studio.querySelectorAll('[data-colour]').forEach((button) => {
      button.setAttribute('aria-checked', String(Number(button.dataset.colour) === value));
    });
  }

  function ChooseTool(value) {
    tool = value;
    studio.querySelectorAll('[data-tool]').forEach((button) => {
      button.setAttribute('aria-checked', String(button.dataset.tool === value));
    });
  }

  // ---- Saving, exporting, running --------------------------------------------------------

  function Download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  const FileName = () => (file.label === 'Demo' ? 'cells.001' : file.label.replace(/[\\/:]+/g, '-'));

  const kCrcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function Chunk(type, body) {
    const chunk = new Uint8Array(12 + body.length);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, body.length);
    for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
    chunk.set(body, 8);
    let crc = 0xffffffff;
    for (let i = 4; i < 8 + body.length; ++i) crc = kCrcTable[(crc ^ chunk[i]) & 0xff] ^ (crc >>> 8);
    view.setUint32(8 + body.length, (crc ^ 0xffffffff) >>> 0);
    return chunk;
  }

  // Cell `index` as a PNG of bit depth 2 in the graphics palette, as the export writes it.
  async function CellPng(index) {
    const width = Field(index, 'width');
    const height = Field(index, 'height');
    const pixels = Picture(index, 0, 0, width, height, 1);
    const stride = width / 4;  // the width is a multiple of 8
    const raw = new Uint8Array((stride + 1) * height);
    for (let y = 0; y < height; ++y) {
      const line = y * (stride + 1) + 1;  // after the row's filter byte, 0: none
      for (let x = 0; x < width; ++x) raw[line + (x >> 2)] |= pixels[y * width + x] << (6 - 2 * (x & 3));
    }
    const deflated = new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'));
    const data = new Uint8Array(await new Response(deflated).arrayBuffer());
    const header = new Uint8Array(13);
    new DataView(header.buffer).setUint32(0, width);
    new DataView(header.buffer).setUint32(4, height);
    header.set([2, 3, 0, 0, 0], 8);  // bit depth 2, indexed colour
    const at = codec._StudioPalette();
    const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    return new Blob([new Uint8Array(signature), Chunk('IHDR', header),
                     Chunk('PLTE', codec.HEAPU8.slice(at, at + 12)), Chunk('IDAT', data),
                     Chunk('IEND', new Uint8Array(0))], {type: 'image/png'});
  }

  async function ExportPng() {
    const index = chosen;
    if (!HasPicture(index)) return;
    Download(await CellPng(index), `cell-${String(index).padStart(4, '0')}.png`);
  }

  function SaveFile() {
    Download(new Blob([Bytes().slice()], {type: 'application/octet-stream'}), FileName());
    note.textContent = `Saved ${FileName()}${file.edited ? ', with the edits' : ', unchanged'}.`;
  }

  // Back to the run, on the file as edited, at the chosen cell: typed as Home and a Right per
  // cell, as a person would go there.
  function RunFromHere() {
    const typed = window.cellviewRun.WayTo(chosen);
    const label = file.edited ? `${file.label} (edited)` : file.label;
    ShowRun();
    startingOwnRun = true;
    window.cellviewRun.Start(Bytes().slice().buffer, label, typed);
    startingOwnRun = false;
    // The run is on this file: coming back keeps the edits and their history.
    file.source = window.cellviewRun.Current().source;
  }

  // ---- Events ----------------------------------------------------------------------------

  let startingOwnRun = false;
  document.addEventListener('cellview-run', () => {
    if (!startingOwnRun && !studio.hidden) Inspect();
  });

  inspectButton.addEventListener('click', () => (studio.hidden ? Inspect() : ShowRun()));
  $('studio-run').addEventListener('click', ShowRun);
  $('studio-run-here').addEventListener('click', RunFromHere);
  $('studio-save').addEventListener('click', SaveFile);
  exportButton.addEventListener('click', ExportPng);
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
    if (gotoInput.value !== '' && Number.isInteger(value) && value >= 0 && value < file.count) Choose(value);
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

  cellsBox.addEventListener('click', (event) => {
    const tile = event.target.closest('.studio-tile');
    if (tile) Choose(Number(tile.dataset.index), {focus: true, scroll: false});
  });
  rowsBox.addEventListener('click', (event) => {
    const row = event.target.closest('.studio-row');
    if (row) Choose(Number(row.dataset.index));
  });

  // Arrow keys among the thumbnails: a step, a line of tiles, a screenful, the ends.
  cellsBox.addEventListener('keydown', (event) => {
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
    ReadOut(point.x, point.y);
  });
  zoomCanvas.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    const point = PixelUnder(event);
    if (!point) return;
    event.preventDefault();
    zoomCanvas.focus();
    zoomCanvas.setPointerCapture(event.pointerId);
    cursor = point;
    BeginStroke();
    StrokeTo(point);
    ReadOut(point.x, point.y);
  });
  for (const ending of ['pointerup', 'pointercancel', 'lostpointercapture']) zoomCanvas.addEventListener(ending, () => EndStroke());

  // The keyboard over the magnified cell: arrows move the cursor, Space or Enter paints.
  zoomCanvas.addEventListener('keydown', (event) => {
    if (!zoom.pixels) return;
    const steps = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};
    if (event.key in steps && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      const [dx, dy] = steps[event.key];
      cursor = {x: Math.max(0, Math.min(zoom.width - 1, cursor.x + dx)),
                y: Math.max(0, Math.min(zoom.height - 1, cursor.y + dy))};
    } else if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      BeginStroke();
      StrokeTo(cursor);
      EndStroke();
    } else {
      return;
    }
    ShowCursor(true);
    cursorMark.scrollIntoView({block: 'nearest', inline: 'nearest'});
    ReadOut(cursor.x, cursor.y);
  });
  zoomCanvas.addEventListener('focus', () => {
    if (zoom.pixels && !stroke) {
      ShowCursor(true);
      ReadOut(cursor.x, cursor.y);
    }
  });
  zoomCanvas.addEventListener('blur', () => ShowCursor(false));

  // The studio's keys while it is on show, wherever the focus is but in the number field.
  document.addEventListener('keydown', (event) => {
    if (studio.hidden || event.target === gotoInput || event.altKey || event.metaKey) return;
    const key = event.key.toLowerCase();
    if (event.ctrlKey) {
      if (key === 'z' && !event.shiftKey) Undo();
      else if (key === 'y' || (key === 'z' && event.shiftKey)) Redo();
      else return;
    } else if (key >= '1' && key <= '4') {
      ChooseColour(Number(key) - 1);
    } else if (key === '+' || key === '=' || key === '-' || key === '0') {
      Rescale(key === '0' ? 0 : key === '-' ? -1 : 1);
    } else if (key === 'p' || key === 'f') {
      ChooseTool(key === 'p' ? 'pencil' : 'fill');
    } else if (key === 'escape') {
      ShowRun();
    } else {
      return;
    }
    event.preventDefault();
  });

  ChooseColour(colour);
  document.body.dataset.view = 'run';
  // Made while the page is idle: Inspect then only reads the table.
  (window.requestIdleCallback ?? setTimeout)(() => Codec());
})();
