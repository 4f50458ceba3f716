// "Export all": every cell out as `cellview --export` writes it (the pictures, the raw cells,
// the palette files, the manifest last), into a folder the user chooses where the browser
// can write one, else as one .zip download (client-zip, bundled: it stores the files, which
// are compressed already).

/*! client-zip: Copyright 2020 David Junger, MIT License */
const CellFile = (index, picture) => `cell-${String(index).padStart(4, '0')}.${picture ? 'png' : 'bin'}`;

// The NUL-terminated bytes at `at` in the codec's memory, copied out.
const Terminated = (at) => codec.HEAPU8.slice(at, codec.HEAPU8.indexOf(0, at));

// The palette files, as the codec writes them for the tools: [{name, bytes}].
function PaletteFiles() {
  const files = [];
  for (let k = 0; codec.HEAPU8[codec._StudioPaletteFileName(k)] !== 0; ++k)
    files.push({name: new TextDecoder().decode(Terminated(codec._StudioPaletteFileName(k))),
                bytes: Terminated(codec._StudioPaletteFileText(k))});
  return files;
}

// cells.json as the tools write it: one line a value, and one a cell; JSON.stringify writes
// each value as nlohmann's compact dump does.
function ManifestText(cells, palettes) {
  const bytes = Bytes();
  const at = (i) => bytes[i] ?? 0;
  const head = {format: 'cellview export', version: 1, source: FileName(), fileLength: bytes.length, byte0: at(0),
                bytes4to6: [at(4), at(5), at(6)], terminator: codec._StudioTerminator(), palettes: palettes.map(({name}) => name)};
  const lines = Object.entries(head).map(([key, value]) => `"${key}": ${JSON.stringify(value)}`);
  const entries = cells.map((file, index) => JSON.stringify({
    index, offset: Field(index, 'offset'), size: Field(index, 'size'), checkWord: Field(index, 'check'),
    halfWidth: Field(index, 'half'), rowCount: Field(index, 'rows'), file}));
  lines.push(`"cells": ${entries.length ? `[\n    ${entries.join(',\n    ')}\n  ]` : '[]'}`);
  return `{\n  ${lines.join(',\n  ')}\n}\n`;
}

// Every file of the export, the manifest last: [{name, bytes}].
async function ExportedFiles() {
  const files = [];
  const names = [];
  // The pictures are deflated in streams of their own, a few dozen at a time.
  const pending = [];
  for (let index = 0; index < file.count; ++index) {
    const {picture, bytes} = ExportedCell(index);
    const name = CellFile(index, picture);
    names.push(name);
    const place = files.push({name, bytes}) - 1;
    if (!picture) continue;
    pending.push(PngOfRows(bytes, Field(index, 'width'), Field(index, 'height')).then((png) => (files[place].bytes = png)));
    if (pending.length >= kDeflatesAtOnce) await Promise.all(pending.splice(0));
  }
  await Promise.all(pending);
  const palettes = PaletteFiles();
  files.push(...palettes, {name: 'cells.json', bytes: new TextEncoder().encode(ManifestText(names, palettes))});
  return files;
}

// The names of the export's files that the folder holds already, in the export's order.
async function HeldAlready(folder, files) {
  const there = new Set();
  for await (const name of folder.keys()) there.add(name);
  return files.map(({name}) => name).filter((name) => there.has(name));
}

const kWritesAtOnce = 128;
const kDeflatesAtOnce = 256;

let exporting = false;
async function ExportAll() {
  if (exporting || file.count === 0 || stroke) return;
  exporting = true;
  try {
    const stem = FileName().replace(/\.[^.]*$/, '') || 'cells';
    let folder = null;
    if (window.showDirectoryPicker) {
      try {
        folder = await window.showDirectoryPicker({id: 'cellview-export', mode: 'readwrite'});
      } catch (error) {
        if (error.name === 'AbortError') return;
        throw error;
      }
    }
    note.textContent = `Exporting ${Count(file.count, 'cell')}…`;
    const files = await ExportedFiles();
    performance.mark('cellview-export-encoded');
    const pictures = files.filter(({name}) => name.endsWith('.png')).length;
    const summary = `${Count(file.count, 'cell')} (${Count(pictures, 'image')}, ${file.count - pictures} raw)`;
    if (!folder) {
      const zip = await downloadZip(files.map(({name, bytes}) => ({name: `${stem}/${name}`, input: bytes}))).blob();
      Download(new Blob([zip], {type: 'application/zip'}), `${stem}.zip`);
      note.textContent = `Exported ${summary} as ${stem}.zip.`;
      return;
    }
    const held = await HeldAlready(folder, files);
    if (held.length > 0 &&
        !(await Ask(`${folder.name} holds ${Count(held.length, 'file')} of the export's already (${held.slice(0, 3).join(', ')}${held.length > 3 ? ', …' : ''}). Replace them?`,
                    'Replace them'))) {
      note.textContent = 'Nothing exported.';
      return;
    }
    // Each file is written whole (a writable takes the old one's place on close), a few at
    // a time, the manifest last, once every other file is in.
    const Write = async ({name, bytes}) => {
      const writable = await (await folder.getFileHandle(name, {create: true})).createWritable();
      await writable.write(bytes);
      await writable.close();
    };
    try {
      // An old manifest goes first: an export that stops half-way leaves no manifest for
      // cellpack to pack old and new cells by.
      if (held.includes('cells.json')) await folder.removeEntry('cells.json');
      const rest = files.slice(0, -1);
      for (let from = 0; from < rest.length; from += kWritesAtOnce) {
        // Each of a group ends before the export goes on, or stops.
        const failed = (await Promise.allSettled(rest.slice(from, from + kWritesAtOnce).map(Write))).find(({reason}) => reason);
        if (failed) throw failed.reason;
      }
      await Write(files[files.length - 1]);
    } catch (error) {
      note.textContent = `The export into ${folder.name} stopped: ${WriteProblem(error)}.`;
      return;
    }
    note.textContent = `Exported ${summary} into ${folder.name}.`;
  } finally {
    exporting = false;
    performance.mark('cellview-exported');
  }
}
