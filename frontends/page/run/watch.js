// The file on show watched for changes.

// The file on show, watched for changes where the browser can: each change saved to it
// runs it again, back at the cell that was shown.
let watch = null;
const kCanWatch = typeof FileSystemObserver === 'function';
// Changes come in bursts (a truncation, then the writes): the last one counts.
const kSettleMilliseconds = 50;

function StopWatching() {
  if (watch) watch.observer.disconnect();
  watch = null;
}

// Watches the file behind `handle` (a promise of its FileSystemFileHandle).
async function Watch(handle, label, note, source) {
  let fileHandle;
  try {
    fileHandle = await handle;
  } catch {
    return;
  }
  if (!fileHandle || fileHandle.kind !== 'file' || watch) return;
  const watching = {label, timer: undefined, observer: null, source};
  watching.observer = new FileSystemObserver(() => {
    clearTimeout(watching.timer);
    watching.timer = setTimeout(() => RunAgain(watching, fileHandle), kSettleMilliseconds);
  });
  watch = watching;
  try {
    await watching.observer.observe(fileHandle);
  } catch (error) {
    if (watch === watching) StopWatching();
    SetNote(`${note} ${label} cannot be watched for changes (${error.name}).`.trim());
    return;
  }
  if (watch === watching)
    SetNote(`${note} Watching ${label}: each change saved to it runs it again.`.trim());
}

// A changed file runs again once it is a file with something in it: an editor that
// deletes and writes it anew leaves it missing or empty for a moment.
async function RunAgain(watching, fileHandle) {
  if (watch !== watching) return;
  let file;
  try {
    file = await fileHandle.getFile();
  } catch {
    return;
  }
  if (watch !== watching || file.size === 0) return;
  // Past the new file's last cell the program stops at its last.
  const cell = current && current.cell;
  const source = watching.source ?? NewSource(watching.label);
  ++source.version;
  source.lastModified = file.lastModified;
  source.size = file.size;
  StartRun(file.arrayBuffer(), watching.label, cell ? WayTo(cell.index, cell.count) : [], source);
}
