// Opening: the file of the run on show under study, and the studio shown in place of the run.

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
  StopPlaying();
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
          : `${file.label}: no cells to show (${tableStatus === 1 ? 'the table is empty' : `more than ${Thousands(format.maxCells)} cells`}); the viewer stops with "Subscript out of range".`;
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
  if (RunIsAnotherFile(run)) {
    await Open(run);
    // A file first studied opens on the cell its run shows; later the studio keeps its own.
    if (run && run.cell !== null) chosen = run.cell;
  }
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
  StopPlaying();
  document.body.dataset.view = 'run';
  studio.hidden = true;
  inspectButton.setAttribute('aria-pressed', 'false');
  $('screen').focus();
}
