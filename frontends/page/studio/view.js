// Seeing more at once: the bytes around the pixel under the pointer, cells played as an
// animation, and a second cell beside the chosen one at the same scale.

// The hex pane: kHexRows rows of 16 bytes, the pixel's row kHexRowsAbove from the top.
const kHexRows = 8;
const kHexRowsAbove = 3;
const Hex = (byte) => byte.toString(16).toUpperCase().padStart(2, '0');
// The byte the pane is around: that of the pixel last pointed at in the chosen cell, or null.
let hexAt = null;

// The bytes around `offset` (the byte of the pixel under the pointer, or null for none: then
// around the chosen cell's header), the cell's header and its table entry marked.
function ShowHex(offset) {
  if (file.count === 0 || !codec) {
    hexPane.replaceChildren();
    return;
  }
  const bytes = Bytes();
  const header = Field(chosen, 'offset');
  const entry = format.tableOffset + chosen * format.entryBytes;
  const centre = offset ?? header;
  const first = Math.max(0, Math.min(Math.floor(centre / 16) - kHexRowsAbove,
                                     Math.ceil(bytes.length / 16) - kHexRows)) * 16;
  const Marked = (at) => (at === offset ? 'hex-pixel'
                        : at >= header && at < header + format.headerBytes ? 'hex-header'
                        : at >= entry && at < entry + format.entryBytes ? 'hex-entry' : '');
  let html = '';
  for (let row = first; row < Math.min(bytes.length, first + kHexRows * 16); row += 16) {
    html += `<div class="hex-row" data-offset="${row}"><span class="hex-at">${String(row).padStart(8, ' ')}</span>`;
    for (let at = row; at < Math.min(bytes.length, row + 16); ++at) {
      const mark = Marked(at);
      html += mark ? ` <b class="${mark}" data-at="${at}">${Hex(bytes[at])}</b>` : ` ${Hex(bytes[at])}`;
    }
    html += '</div>';
  }
  hexPane.innerHTML = html;
  hexAt = offset;
  hexLegend.textContent =
      `Header of cell ${chosen} at ${header} to ${header + format.headerBytes - 1}: check word ` +
      `${Field(chosen, 'check')}, half width ${Field(chosen, 'half')}, rows ${Field(chosen, 'rows')}. ` +
      `Its table entry at ${entry} to ${entry + format.entryBytes - 1}: ${header}.` +
      (offset === null ? '' : ` The pixel's byte: ${offset}.`);
}

// Play: the cells from `first` to `last` in turn, `speed` a second, round and round.
let playing = null;
const kPlayed = 8;
const kMostPlayed = 60;
function Play() {
  if (playing) return StopPlaying();
  if (file.count === 0) return;
  // A whole number typed in `input`, else `fallback`.
  const Whole = (input, fallback) => {
    const value = Number(input.value);
    return input.value !== '' && Number.isInteger(value) ? value : fallback;
  };
  const first = Math.max(0, Math.min(file.count - 1, Whole($('studio-play-from'), 0)));
  const last = Math.max(first, Math.min(file.count - 1, Whole($('studio-play-to'), file.count - 1)));
  const speed = Math.max(1, Math.min(kMostPlayed, Whole($('studio-play-speed'), kPlayed)));
  let next = chosen >= first && chosen < last ? chosen + 1 : first;
  playing = setInterval(() => {
    Choose(next, {scroll: false});
    next = next >= last ? first : next + 1;
  }, 1000 / speed);
  $('studio-play').setAttribute('aria-pressed', 'true');
  note.textContent = `Playing cells ${first} to ${last}, ${speed} a second: Play again stops.`;
}

function StopPlaying() {
  if (!playing) return;
  clearInterval(playing);
  playing = null;
  $('studio-play').setAttribute('aria-pressed', 'false');
  note.textContent = `Stopped at cell ${chosen}.`;
}

// The cell shown beside the chosen one, or null; kBesideGap CSS pixels between them.
let beside = null;
const kBesideGap = 8;
function ToggleBeside() {
  beside = beside === null && file.count > 0 ? chosen : null;
  $('studio-beside-button').setAttribute('aria-pressed', String(beside !== null));
  note.textContent = beside === null ? '' : `Cell ${beside} stays beside the cell chosen, at the same scale.`;
  DrawZoom();
}

// The cell beside, where there is one to show: its magnified part's size.
function BesideSize() {
  if (beside === null || beside === chosen || beside >= file.count || !HasPicture(beside)) return null;
  return {width: Math.min(Field(beside, 'width'), kMaxView), height: Math.min(Field(beside, 'height'), kMaxView)};
}

// The cell beside at scale `k`, or hidden.
function DrawBeside(size, k) {
  besideFrame.hidden = !size;
  if (!size) return;
  besideCanvas.width = size.width;
  besideCanvas.height = size.height;
  besideCanvas.style.width = `${size.width * k}px`;
  besideCanvas.style.height = `${size.height * k}px`;
  besideCanvas.setAttribute('aria-label', `Cell ${beside}, beside`);
  PutIndices(besideContext, Picture(beside, 0, 0, size.width, size.height, 1), size.width, size.height);
}
