// Saving, exporting, running.

function Download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function ExportPng() {
  const index = chosen;
  const png = HasPicture(index) && (await CellPng(index));
  if (png) Download(png, `cell-${String(index).padStart(4, '0')}.png`);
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
