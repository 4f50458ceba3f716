// The working copy, kept in this browser (IndexedDB) as the user edits.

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
