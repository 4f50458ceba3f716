// Thumbnails and the table, drawn only where they are on show.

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
