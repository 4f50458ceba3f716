// The studio beside the run (Inspect): every cell of the file as a thumbnail, the table, one
// cell magnified with the byte and bits under the pointer, painting with the four colours,
// and the edited file saved, exported or run. The format is the codec's, in WebAssembly, on a
// module instance of its own: this script asks it what the cells hold and where each pixel
// is stored, and keeps the working copy itself: the file as opened, the undo history, what
// is unsaved (also in IndexedDB, offered back when the page opens again) and the file
// handle it is saved back through.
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
  const replaceButton = $('studio-replace');
  const pngInput = $('studio-png');
  const gotoInput = $('studio-goto');
  const askDialog = $('ask');
  const restoreBar = $('restore');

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

  // The file under study. `source` is the run's (page.js's NewSource) it was opened from,
  // undefined before any; `version` that source's when opened. `dirty` holds, for each byte
  // that differs from the file as opened or last saved, the value it had there. `handle` is
  // the FileSystemFileHandle it is saved back through, or null; `stamp` the file's
  // {lastModified, size} as read or last written through it.
  const file = {source: undefined, version: 0, label: '', count: 0, info: new Int32Array(0),
                fields: 0, tableEnd: 0, original: null, saved: null, dirty: new Map(), savedOnce: false,
                handle: null, stamp: null, workId: 0, storedBytes: false};
  let palette = [];   // four CSS colours
  let lookup = null;  // palette index -> RGBA as a 32-bit word
  let chosen = 0;
  let colour = 3;
  // Where a touch is most often meant to read a pixel, touching it only reads it.
  let tool = matchMedia('(pointer: coarse)').matches ? 'look' : 'pencil';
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

  // 3,276: toLocaleString would do, but its first call costs some 10 ms of Inspect.
  const Thousands = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const Count = (n, what) => `${Thousands(n)} ${what}${n === 1 ? '' : 's'}`;
  const Unsaved = () => file.dirty.size > 0;

  // The file of `run` (the demo when null) under study, with no edits. One that cannot be
  // read, or is plainly no cell file, is studied as an empty file, the note saying why.
  async function Open(run) {
    const source = run ? run.source : null;
    const label = run ? (source ? source.name : run.label) : 'Demo';
    let buffer = null;
    let problem = '';
    try {
      buffer = run ? await run.bytes : null;
    } catch (error) {
      problem = `${label} could not be read (${error.name}).`;
    }
    if (buffer) problem = window.cellviewRun.NotACellFile(label, buffer);
    if (problem) {
      Load(new Uint8Array(0), label, source, null);
      // Saving would write an empty file under the refused file's name.
      file.problem = problem;
      note.textContent = problem;
      return;
    }
    Load(buffer ? new Uint8Array(buffer) : codec.FS.readFile('/demo/cells.001'), label, source,
         source ? await source.handle : null);
  }

  // `bytes` under study as `label`, from `source`, saved back through `handle`.
  function Load(bytes, label, source, handle) {
    // The reserve may grow the memory, which replaces HEAPU8: it is read after.
    const at = codec._StudioReserve(bytes.length);
    codec.HEAPU8.set(bytes, at);
    const tableStatus = codec._StudioOpen();
    Object.assign(file, {source, version: source ? source.version : 0, label, original: bytes, saved: bytes,
                         relayoutAgreed: false,
                         dirty: new Map(), savedOnce: false, handle,
                         stamp: source ? {lastModified: source.lastModified, size: source.size} : null,
                         workId: Date.now() + Math.random(), storedBytes: false, problem: ''});
    file.tableEnd = codec._StudioTableEnd();
    ReadTable();
    undo = [];
    redo = [];
    chosen = 0;
    chosenScale = null;
    UpdateHistory();
    for (const tile of tiles.values()) tile.remove();
    tiles.clear();
    for (const row of rows.values()) row.remove();
    rows.clear();
    note.textContent =
        tableStatus === 0
            ? `${file.label}: ${Count(file.count, 'cell')}, ${Count(bytes.length, 'byte')}.`
            : `${file.label}: no cells to show (${tableStatus === 1 ? 'the table is empty' : 'more than 3,276 cells'}); the viewer stops with "Subscript out of range".`;
    cellsBox.scrollTop = 0;
    rowsBox.scrollTop = 0;
  }

  // Whether the run on show is of another file than the one under study, or of a newer
  // version of it (a watched file changed) while nothing here is unsaved.
  function RunIsAnotherFile(run) {
    if (file.source === undefined) return true;
    if (!run) return false;
    if (run.source !== file.source) return true;
    if (!run.source || run.source.version === file.version) return false;
    // The watch seeing this studio's own save.
    const {lastModified, size} = run.source;
    if (file.stamp && file.stamp.lastModified === lastModified && file.stamp.size === size) {
      file.version = run.source.version;
      return false;
    }
    if (!Unsaved()) return true;
    if (file.version !== -1)
      note.textContent = `${file.label} changed on disk since it was ${file.savedOnce ? 'last saved' : 'opened'} here; the edits here are kept, and saving asks before writing over it.`;
    file.version = -1;
    return false;
  }

  async function Prepare() {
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
  }

  async function Inspect() {
    performance.mark('cellview-inspect');
    ShowStudio();
    await Prepare();
    const run = window.cellviewRun.Current();
    if (RunIsAnotherFile(run)) await Open(run);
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
    tile.draggable = true;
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
    const maxSide = codec._StudioMaxPictureSide();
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
      grid.hidden = true;
      cursorMark.hidden = true;
      zoom = {k: 1, width: 0, height: 0, pixels: null};
      readout.textContent = `Cell ${index}: ${StatusText(index)}, nothing to magnify.`;
      return;
    }
    zoomCanvas.hidden = false;
    const width = Math.min(Field(index, 'width'), kMaxView);
    const height = Math.min(Field(index, 'height'), kMaxView);
    const k = Math.min(chosenScale ?? FitScale(width, height), MostScale(width, height));
    zoom = {k, width, height, pixels: Picture(index, 0, 0, width, height, 1)};
    zoomCanvas.width = width;
    zoomCanvas.height = height;
    zoomFrame.style.width = zoomCanvas.style.width = `${width * k}px`;
    zoomFrame.style.height = zoomCanvas.style.height = `${height * k}px`;
    PutIndices(zoomContext, zoom.pixels, width, height);
    grid.hidden = k < 6;
    grid.style.backgroundSize = `${k}px ${k}px`;
    ShowCursor(document.activeElement === zoomCanvas);
  }

  // The scale at which the cell fits its box: a whole factor, or where even one CSS pixel a
  // pixel is too large, less (the picture is then sampled by the browser).
  function FitScale(width, height) {
    const room = Math.min((zoomBox.clientWidth - 4) / width, (zoomBox.clientHeight - 4) / height);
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
    stroke = {cell: chosen, changes: new Map(), refused: 0, last: null, fill: tool === 'fill'};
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
    for (const [offset, [before, after]] of done.changes) Changed(offset, before, after);
    AfterEdit(done, 'Painted');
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
      const what = edit?.picture ? `picture ${edit.picture}` : edit?.fill ? 'fill' : 'painting';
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

  // ---- A PNG into a cell ---------------------------------------------------------------
  // The browser only decodes the picture, with no colour conversion of any kind; its header
  // and its pixels are judged by the tools' own rules in the codec, in cellpack's words.

  function ProblemText() {
    const at = codec._StudioProblem();
    const end = codec.HEAPU8.indexOf(0, at);
    return new TextDecoder().decode(codec.HEAPU8.subarray(at, end));
  }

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

  let replacing = false;
  // The picture of cell `index` replaced by the PNG `blob` (named `name` in the messages):
  // one edit, undone as painting is.
  async function ReplaceWithPng(blob, name, index) {
    if (replacing || file.count === 0 || stroke) return;
    replacing = true;
    try {
      const bytes = new Uint8Array(await blob.arrayBuffer());
      // The reserve may grow the memory, which replaces HEAPU8: it is read after.
      const pngAt = codec._StudioPngReserve(bytes.length);
      codec.HEAPU8.set(bytes, pngAt);
      const headerAt = codec._StudioReadPngHeader() >> 2;
      if (!headerAt) {
        note.textContent = `${name}: ${ProblemText()}`;
        return;
      }
      const [width, height, bitDepth] = codec.HEAP32.slice(headerAt, headerAt + 3);
      let rgba;
      try {
        rgba = await DecodePng(bytes, width, height);
      } catch (error) {
        note.textContent = `${name}: damaged PNG image (the browser could not decode it: ${error.message})`;
        return;
      }
      const pixelsAt = codec._StudioPictureReserve(width, height);
      codec.HEAPU8.set(rgba, pixelsAt);
      if (codec._StudioTakePicture(width, height, bitDepth === 16 ? 1 : 0) !== 0) {
        note.textContent = `${name}: ${ProblemText()}`;
        return;
      }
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

  // ---- The file's structure -------------------------------------------------------------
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
      for (const other of SharingCells(index, start, start + kHeaderBytes + Field(index, 'body')))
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
      note.textContent = ['', 'Not done: a cell would start past offset 16,777,215.', 'Not done: the file would be too long.',
                          'Not done: a cell file holds 1 to 3,276 cells.'][status];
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
      note.textContent = 'Not done: a cell file holds 1 to 3,276 cells.';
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

  // ---- The working copy, kept in this browser (IndexedDB) as the user edits ---------------
  // Two stores keyed by the working copy's id: `bytes`, the file as opened (written once),
  // and `work`, the history and what is unsaved (written after every edit). A working copy
  // with nothing unsaved is deleted; so is one the user discards or restores.

  let database = null;
  function Database() {
    database ??= new Promise((resolve, reject) => {
      const request = indexedDB.open('cellview-studio', 1);
      request.onupgradeneeded = () => {
        request.result.createObjectStore('bytes');
        request.result.createObjectStore('work', {keyPath: 'id'});
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    return database;
  }

  // Runs `act(stores)` in one transaction over both stores; resolves with what it returns
  // once the transaction is done.
  async function Transaction(mode, act) {
    const transaction = (await Database()).transaction(['bytes', 'work'], mode);
    const result = act({bytes: transaction.objectStore('bytes'), work: transaction.objectStore('work')});
    await new Promise((resolve, reject) => {
      transaction.oncomplete = resolve;
      transaction.onerror = transaction.onabort = () => reject(transaction.error);
    });
    return result;
  }
  const Result = (request) => new Promise((resolve) => { request.onsuccess = () => resolve(request.result); });

  // The file as last saved, for the working copy: null where it is the file as opened, or can
  // be told from the bytes now and `dirty` (no change of the file's structure in the history).
  const SavedKept = () =>
      file.saved === file.original || !undo.concat(redo).some((edit) => edit.whole) ? null : file.saved;

  // The file as last saved, from the bytes now and what differs from it.
  function SavedFrom(dirty) {
    const saved = Bytes().slice();
    for (const [offset, value] of dirty) saved[offset] = value;
    return saved;
  }

  let keeping = Promise.resolve();
  let keepQueued = false;
  // Writes the working copy as it is once the writes before are done; edits made meanwhile
  // are taken by the one write queued.
  function KeepWork() {
    UpdateHistory();
    if (keepQueued) return keeping;
    keepQueued = true;
    keeping = keeping.then(async () => {
      keepQueued = false;
      const id = file.workId;
      if (!Unsaved()) {
        file.storedBytes = false;
        await Transaction('readwrite', (stores) => {
          stores.bytes.delete(id);
          stores.work.delete(id);
        });
        return;
      }
      const storeBytes = !file.storedBytes;
      const work = {id, label: FileName(), time: Date.now(), unsaved: file.dirty.size, dirty: file.dirty,
                    undo, redo, chosen, savedOnce: file.savedOnce, handle: file.handle, stamp: file.stamp,
                    saved: SavedKept(), relayoutAgreed: file.relayoutAgreed};
      await Transaction('readwrite', (stores) => {
        if (storeBytes) stores.bytes.put(file.original, id);
        stores.work.put(work);
      });
      if (id === file.workId) file.storedBytes = true;
    }).catch((error) => {
      note.textContent = `The edits could not be kept in this browser (${error.message}); save them to keep them.`;
    });
    return keeping;
  }

  // Throws away the unsaved edits, and the history with them.
  function DropWork() {
    file.dirty = new Map();
    undo = [];
    redo = [];
    file.source = undefined;
    KeepWork();
  }

  // Asks `question`; resolves true when the user answers `yes` (the button's words).
  function Ask(question, yes) {
    if (askDialog.open) return Promise.resolve(false);
    $('ask-text').textContent = question;
    $('ask-yes').textContent = yes;
    askDialog.returnValue = '';
    askDialog.showModal();
    return new Promise((resolve) => {
      askDialog.addEventListener('close', () => resolve(askDialog.returnValue === 'yes'), {once: true});
    });
  }

  // Whether the unsaved edits may give way to `what` (another file, the demo...): asked.
  async function MayDiscard(what) {
    if (!Unsaved()) return true;
    const yes = await Ask(`${FileName()} has ${Count(file.dirty.size, 'byte')} edited and not saved. Discard the edits and open ${what}?`,
                          'Discard the edits');
    if (yes) DropWork();
    return yes;
  }

  // The working copy left by an earlier visit, offered back: the latest first.
  async function OfferWork() {
    let offered;
    try {
      const all = await Transaction('readonly', (stores) => Result(stores.work.getAll()));
      offered = (await all).filter((work) => work.id !== file.workId).sort((a, b) => b.time - a.time)[0];
    } catch {
      return;  // no storage here (a private window may have none): nothing to offer
    }
    if (!offered) {
      restoreBar.hidden = true;
      return;
    }
    const time = new Date(offered.time).toTimeString().slice(0, 5);
    $('restore-text').textContent = `Unsaved edits of ${offered.label} (${Count(offered.unsaved, 'byte')}, ${time}) \u2014`;
    restoreBar.hidden = false;
    restoreBar.dataset.id = offered.id;
  }

  async function Restore(id) {
    const [work, bytes] = await Transaction('readonly', (stores) => [Result(stores.work.get(id)), Result(stores.bytes.get(id))]);
    const [record, original] = [await work, await bytes];
    if (!record || !original || !(await MayDiscard(`the edits of ${record.label}`))) return;
    restoreBar.hidden = true;
    await Prepare();
    const source = window.cellviewRun.NewSource(record.label, {
      handle: record.handle ? Promise.resolve(record.handle) : null, ...(record.stamp ?? {})});
    Load(original, record.label, source, record.handle);
    for (const edit of record.undo) {
      if (edit.whole) PutBytes(edit.whole.after);
      for (const [offset, [, after]] of edit.changes) codec._StudioSetByte(offset, after);
    }
    codec._StudioRefresh();
    ReadTable();
    Object.assign(file, {dirty: record.dirty, savedOnce: record.savedOnce, workId: record.id, storedBytes: true,
                         saved: record.saved ?? (record.savedOnce ? SavedFrom(record.dirty) : original),
                         relayoutAgreed: Boolean(record.relayoutAgreed)});
    undo = record.undo;
    redo = record.redo;
    chosen = Math.min(record.chosen, Math.max(0, file.count - 1));
    UpdateHistory();
    startingOwnRun = true;
    window.cellviewRun.Start(Bytes().slice().buffer, `${record.label} (edited)`, [], source);
    startingOwnRun = false;
    await Inspect();
    note.textContent = `Restored the edits of ${record.label}: ${Count(file.dirty.size, 'byte')} not saved.`;
  }

  async function DiscardOffer(id) {
    restoreBar.hidden = true;
    await Transaction('readwrite', (stores) => {
      stores.bytes.delete(id);
      stores.work.delete(id);
    });
    OfferWork();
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

  // What a failed write through a handle means to its user.
  function WriteProblem(error) {
    const reasons = {
      NotFoundError: 'it is no longer there',
      NoModificationAllowedError: 'it cannot be written now (another tab or program holds it, or it is read-only)',
      NotAllowedError: 'this browser is not allowed to write it',
      InvalidStateError: 'it changed while it was being written',
      QuotaExceededError: 'there is no room for it',
    };
    return `${reasons[error.name] ?? 'the browser refused'} (${error.name}: ${error.message})`;
  }

  // Writes `bytes` whole to the file behind `handle`. createWritable writes beside the file
  // and puts the result in its place only on close, so a failure leaves the file as it was.
  // The file is not written over if it changed since it was read or last written here,
  // unless the user says so. Resolves false when the user says no.
  async function WriteThrough(handle, bytes, {checkStamp}) {
    if (handle.queryPermission && (await handle.queryPermission({mode: 'readwrite'})) !== 'granted' &&
        (await handle.requestPermission({mode: 'readwrite'})) !== 'granted') {
      throw new DOMException('permission to write was not given', 'NotAllowedError');
    }
    if (checkStamp && file.stamp) {
      const onDisk = await handle.getFile();
      if ((onDisk.lastModified !== file.stamp.lastModified || onDisk.size !== file.stamp.size) &&
          !(await Ask(`${handle.name} changed on disk since it was ${file.savedOnce ? 'last saved' : 'opened'} here. Write over it?`,
                      'Write over it'))) {
        return false;
      }
    }
    const writable = await handle.createWritable();
    try {
      await writable.write(bytes);
      await writable.close();
    } catch (error) {
      await writable.abort().catch(() => {});
      throw error;
    }
    const written = await handle.getFile();
    file.stamp = {lastModified: written.lastModified, size: written.size};
    return true;
  }

  let saving = false;
  // Saves the file as edited: back through its handle, or where there is none as a
  // download; `as`: to a new file the user names (a download where the browser cannot).
  async function SaveFile({as = false} = {}) {
    if (saving || file.source === undefined) return;
    if (file.problem) {
      note.textContent = `Nothing to save: ${file.problem}`;
      return;
    }
    saving = true;
    const bytes = Bytes().slice();
    const dirtyThen = [...file.dirty.keys()];
    const changed = `${Count(file.dirty.size, 'byte')} changed since it was ${file.savedOnce ? 'last saved' : 'opened'}`;
    try {
      let handle = as ? null : file.handle;
      if (as && typeof window.showSaveFilePicker === 'function') {
        try {
          handle = await window.showSaveFilePicker({suggestedName: FileName()});
        } catch (error) {
          if (error.name !== 'AbortError') note.textContent = `Not saved: ${error.message}.`;
          return;
        }
      }
      if (handle) {
        const name = handle.name;
        try {
          if (!(await WriteThrough(handle, bytes, {checkStamp: handle === file.handle}))) {
            note.textContent = `Not saved: ${name} is as it was on disk.`;
            return;
          }
        } catch (error) {
          note.textContent = `Could not save ${name}: ${WriteProblem(error)}.` +
                             (error.name === 'NotFoundError' ? '' : ` ${name} is as it was.`);
          return;
        }
        if (handle !== file.handle) Object.assign(file, {handle, label: name});
        note.textContent = `Saved ${name}: ${changed}.`;
      } else {
        Download(new Blob([bytes], {type: 'application/octet-stream'}), FileName());
        note.textContent = `Saved ${FileName()} as a download: ${changed}.`;
      }
      // Unsaved now: what was painted while the file was being written.
      const now = Bytes();
      const dirty = new Map();
      for (const offset of new Set([...dirtyThen, ...file.dirty.keys()]))
        if (now[offset] !== bytes[offset]) dirty.set(offset, bytes[offset]);
      file.dirty = dirty;
      file.savedOnce = true;
      file.saved = bytes;
      KeepWork();
    } finally {
      saving = false;
    }
  }

  // Back to the run, on the file as edited, at the chosen cell: typed as Home and a Right per
  // cell, as a person would go there.
  function RunFromHere() {
    const typed = window.cellviewRun.WayTo(chosen);
    const label = Unsaved() ? `${file.label} (edited)` : file.label;
    ShowRun();
    // The run is of this file: coming back keeps the edits and their history.
    file.source ??= window.cellviewRun.NewSource(file.label);
    startingOwnRun = true;
    window.cellviewRun.Start(Bytes().slice().buffer, label, typed, file.source);
    startingOwnRun = false;
  }

  // ---- Events ----------------------------------------------------------------------------

  const kToolKeys = {l: 'look', p: 'pencil', f: 'fill', k: 'pick'};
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
  replaceButton.addEventListener('click', () => pngInput.click());
  $('studio-add').addEventListener('click', AddCell);
  $('studio-duplicate').addEventListener('click', DuplicateCell);
  $('studio-delete').addEventListener('click', DeleteCell);
  $('studio-resize').addEventListener('click', ResizeCell);
  pngInput.addEventListener('change', () => {
    const [picked] = pngInput.files;
    pngInput.value = '';
    if (picked) ReplaceWithPng(picked, picked.name, chosen);
  });
  // A picture pasted (an image copied in a paint program) replaces the chosen cell's.
  document.addEventListener('paste', (event) => {
    if (studio.hidden || event.target === gotoInput || !codec) return;
    const item = [...(event.clipboardData?.items ?? [])].find((entry) => entry.kind === 'file' && entry.type === 'image/png');
    if (!item) return;
    event.preventDefault();
    const picture = item.getAsFile();
    ReplaceWithPng(picture, picture.name || 'the pasted picture', chosen);
  });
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
    ReadOut(point.x, point.y);
  });
  // The colour of pixel (x, y) becomes the one painted with.
  function PickAt(x, y) {
    ChooseColour(zoom.pixels[y * zoom.width + x]);
    note.textContent = `Colour ${colour + 1} (index ${colour}), from x ${x}, y ${y} of cell ${chosen}.`;
  }

  // What the tool does at `point`, pressed or typed: Look only reads, Pick (or Alt) takes
  // the colour, the others paint.
  function UseAt(point, picking) {
    if (picking || tool === 'pick') PickAt(point.x, point.y);
    else if (tool !== 'look') {
      BeginStroke();
      StrokeTo(point);
      return true;
    }
    return false;
  }

  zoomCanvas.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    const point = PixelUnder(event);
    if (!point) return;
    event.preventDefault();
    cursor = point;
    zoomCanvas.focus();
    ShowCursor(true);
    if (UseAt(point, event.altKey)) zoomCanvas.setPointerCapture(event.pointerId);
    ReadOut(point.x, point.y);
  });
  for (const ending of ['pointerup', 'pointercancel', 'lostpointercapture']) zoomCanvas.addEventListener(ending, () => EndStroke());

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
    } else if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      if (UseAt(cursor, false)) EndStroke();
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

  // The studio's keys while it is on show, wherever the focus is but in the number field and
  // the questions asked.
  document.addEventListener('keydown', (event) => {
    if (studio.hidden || event.target === gotoInput || event.target.closest?.('dialog') || event.altKey || event.metaKey) return;
    const key = event.key.toLowerCase();
    if (event.ctrlKey) {
      if (key === 'z' && !event.shiftKey) Undo();
      else if (key === 'y' || (key === 'z' && event.shiftKey)) Redo();
      else if (key === 's') SaveFile({as: event.shiftKey});
      else return;
    } else if (key >= '1' && key <= '4') {
      ChooseColour(Number(key) - 1);
    } else if (key === '+' || key === '=' || key === '-' || key === '0') {
      Rescale(key === '0' ? 0 : key === '-' ? -1 : 1);
    } else if (key in kToolKeys) {
      ChooseTool(kToolKeys[key]);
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
})();
