// Files opened with the button, dropped on the page, or the demo.

// Whether the studio holds edits not saved, and whether they may give way to `what`: it
// asks the user.
const Unsaved = () => Boolean(window.cellviewStudio && window.cellviewStudio.Unsaved());
const MayDiscard = (what) => !Unsaved() || window.cellviewStudio.MayDiscard(what);

// `folder`: the browser has said that what was dropped is a folder. `handle`: a promise of
// the file's handle, to watch it by and to save it back through.
async function OpenFile(file, {folder = false, note = '', handle = null} = {}) {
  const label = file.name || 'unnamed file';
  const Refuse = (text) => {
    StopWatching();
    zoom = 0;
    SetNote(note);
    ShowProblem(text);
  };
  if (folder) return Refuse(`${label} is a folder, not a file.`);
  let bytes = file.arrayBuffer();
  // With edits to lose the file is read first, so that what cannot be opened is refused
  // before the user is asked. Otherwise the run starts at once, so that keys typed as the
  // file is chosen reach it.
  if (Unsaved()) {
    try {
      bytes = await bytes;
    } catch (error) {
      return Refuse(ReadProblem(label, error));
    }
    const problem = NotACellFile(label, bytes);
    if (problem) return Refuse(problem);
    if (!(await MayDiscard(label))) return;
    bytes = Promise.resolve(bytes);
  }
  StopWatching();
  zoom = 0;
  SetNote(note);
  const source = NewSource(label, {handle, lastModified: file.lastModified, size: file.size});
  StartRun(bytes, label, [], source);
  if (handle && kCanWatch) Watch(handle, label, note, source);
}

fileInput.addEventListener('change', () => {
  if (fileInput.files.length === 0) return;
  // Where nothing can be dropped (a touch screen) the page does not offer it.
  const canDrop = !matchMedia('(pointer: coarse)').matches;
  OpenFile(fileInput.files[0], {
    note: kCanWatch && canDrop ? 'Files opened with the button cannot be watched: drop one ' +
                                 'to see each change saved to it.' : '',
  });
  fileInput.value = '';
});
// Where the browser can pick a file with its handle, the button does so: the studio can
// then save back to the same file, and the page watch it.
fileInput.addEventListener('click', async (event) => {
  if (typeof window.showOpenFilePicker !== 'function') return;
  event.preventDefault();
  let handle;
  try {
    [handle] = await window.showOpenFilePicker();
  } catch (error) {
    if (error.name !== 'AbortError') SetNote(`No file was opened (${error.message}).`);
    return;
  }
  let file;
  try {
    file = await handle.getFile();
  } catch (error) {
    ShowProblem(ReadProblem(handle.name, error));
    return;
  }
  OpenFile(file, {handle: Promise.resolve(handle)});
});
document.getElementById('demo').addEventListener('click', async () => {
  if (Unsaved() && !(await MayDiscard('the demo'))) return;
  StopWatching();
  zoom = 0;
  SetNote('');
  StartRun(null, 'Demo');
});

// Drag and drop anywhere on the page.
let dragDepth = 0;
const HasFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
document.addEventListener('dragenter', (event) => {
  if (!HasFiles(event)) return;
  ++dragDepth;
  dropHint.hidden = false;
});
document.addEventListener('dragleave', () => {
  if (dragDepth > 0 && --dragDepth === 0) dropHint.hidden = true;
});
document.addEventListener('dragover', (event) => {
  if (!HasFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  dropHint.hidden = true;
  // A folder comes as a file that cannot be read; only its entry tells what it is.
  const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
  const files = [...event.dataTransfer.files];
  if (files.length === 0) return;
  // A picture dropped on a cell in the studio goes into that cell.
  if (window.cellviewStudio?.TakeDrop(event, files[0])) return;
  const entry = items[0] && items[0].webkitGetAsEntry ? items[0].webkitGetAsEntry() : null;
  // The handle is only to be had while the drop is handled.
  const handle =
    items[0] && items[0].getAsFileSystemHandle ? items[0].getAsFileSystemHandle() : null;
  const note =
    files.length > 1 ? `Only the first of the ${files.length} files dropped is opened.` : '';
  OpenFile(files[0], {folder: Boolean(entry && entry.isDirectory), note, handle});
});
