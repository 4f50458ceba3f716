// Runs of the viewer: one on show at a time, with the keys typed for it.

// The run on show, and the keys typed for it that the program has not taken yet.
let current = null;
const keys = [];

// The key buttons type only while a program runs to take them.
function SetState(state) {
  document.body.dataset.state = state;
  const running = state === 'running' || state === 'waiting';
  for (const button of keyButtons) button.disabled = !running;
}

// The status line says what the run shows; the note below it how the file came and whether
// it is watched.
function SetStatus(text) {
  statusLine.textContent = text;
}
function SetNote(text) {
  noteLine.textContent = text;
  noteLine.hidden = text === '';
}

function TypeKey(code) {
  if (!current || current.ended) return;
  keys.push(code);
  if (current.wake) current.wake();
}

// The keys that go from any cell to cell `target` of `count` as a user would: Home, then a
// Right per cell, stopping at the last one.
function WayTo(target, count = Infinity) {
  const rights = Math.max(0, Math.min(target, count - 1));
  return [CodeOf('Home'), ...Array(rights).fill(CodeOf('Right'))];
}

function StopRun() {
  if (!current) return;
  current.stopped = true;
  if (current.wake) current.wake();
  current = null;
}

// Ends the run on show and says why no new one starts: the screen is cleared, so that what
// is left on it is not taken for the new file.
function ShowProblem(text) {
  StopRun();
  keys.length = 0;
  hint.hidden = true;
  ClearScreen();
  SetState('idle');
  SetStatus(text);
}

// What a failed read of a chosen file means to its user.
function ReadProblem(label, error) {
  if (error && error.name === 'NotFoundError')
    return `${label} could not be read: it is a folder, or it is no longer there.`;
  if (error && error.name === 'NotReadableError')
    return `${label} could not be read: this browser is not allowed to read it.`;
  return `${label} could not be read (${error}).`;
}

// Where a run's bytes came from: one of these per file opened, dropped or restored (and
// per click on Demo), shared by every run of it, so that the studio can tell a new file
// from another run of the one it holds. `version` counts the changes a watch has seen;
// `handle` is a promise of the file's FileSystemFileHandle, or null; `lastModified` and
// `size` are the file's as it was read.
function NewSource(name, {handle = null, lastModified = 0, size = 0} = {}) {
  return {name, handle: handle ? handle.catch(() => null) : Promise.resolve(null),
          lastModified, size, version: 0};
}

// Starts the viewer afresh on `bytes` (a promise of an ArrayBuffer), or on the demo when
// null. Keys typed from now on belong to this run; `typed` are key codes the page types
// itself as the program takes them.
function StartRun(bytes, label, typed = [], source = NewSource(label)) {
  StopRun();
  keys.length = 0;
  const run = {
    stopped: false, ended: false, wake: null, label, bytes, typed: [...typed], cell: null,
    reported: false, source,
  };
  current = run;
  performance.mark('cellview-start');
  hint.hidden = true;
  CloseGoTo();
  SetStatus(label);
  SetState('running');
  canvas.focus();
  document.dispatchEvent(new CustomEvent('cellview-run'));
  const isCurrent = () => current === run;
  const page = {
    fileName: label,
    nextKey: () => (isCurrent() && keys.length > 0 ? keys.shift() : -1),
    nextTypedKey: () => (isCurrent() && run.typed.length > 0 ? run.typed.shift() : -1),
    typing: () => isCurrent() && run.typed.length > 0,
    stopped: () => run.stopped,
    cellShown: (line, index, count, width, height) => {
      run.cell = {index, count, width, height};
      if (isCurrent()) SetStatus(line);
    },
    reported: () => {
      // No key the page types answers the report's prompt.
      run.reported = true;
      run.typed.length = 0;
      if (isCurrent()) CloseGoTo();
    },
    wait: (milliseconds) =>
      new Promise((resolve) => {
        const done = () => {
          clearTimeout(timer);
          run.wake = null;
          if (isCurrent() && !run.ended) SetState('running');
          resolve();
        };
        // A negative time: until something happens.
        const timer = milliseconds >= 0 ? setTimeout(done, milliseconds) : undefined;
        run.wake = done;
        if (isCurrent()) SetState('waiting');
      }),
    present: (width, height, pixels, colours, text) => {
      if (isCurrent()) Draw(width, height, pixels, colours, text);
    },
    ended: (status) => {
      run.ended = true;
      if (!isCurrent()) return;
      keys.length = 0;
      SetStatus(`${label}: the program ended, exit status ${status}. ` +
                'Open another file or drop one on the page.');
      CloseGoTo();
      document.body.dataset.exitStatus = status;
      SetState('ended');
    },
  };
  RunOn(run, bytes, page);
}

// A PNG chosen by mistake would read as hundreds of junk cells.
const kPngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// The palette files an export writes beside its cells, by how each begins (a .hex is its
// lines of six hex digits alone); opened as a cell file one would read as junk too.
const IsPaletteFile = (text) => /^(GIMP Palette\n|JASC-PAL\r?\n|([0-9a-f]{6}\r?\n)+$)/i.test(text);
// Why `buffer` (named `label`) is not opened as a cell file, or ''.
function NotACellFile(label, buffer) {
  const start = new Uint8Array(buffer, 0, Math.min(8, buffer.byteLength));
  const png = start.length === 8 && kPngSignature.every((byte, i) => start[i] === byte);
  if (png) return `${label} is a PNG image, not a cell file.`;
  if (buffer.byteLength <= 4096 && IsPaletteFile(new TextDecoder().decode(buffer)))
    return `${label} is a palette file, not a cell file.`;
  return '';
}

// Reads the file and runs the program on it. A file that cannot be read, or is plainly no
// cell file, ends the run before the program sees it.
async function RunOn(run, bytes, page) {
  const {label} = run;
  let buffer;
  try {
    buffer = await bytes;
  } catch (error) {
    if (current === run) ShowProblem(ReadProblem(label, error));
    return;
  }
  if (current !== run) return;
  const problem = buffer ? NotACellFile(label, buffer) : '';
  if (problem) {
    ShowProblem(problem);
    return;
  }
  try {
    await CreateCellview({
      page,
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
      onRuntimeInitialized() {
        const fs = this.FS;
        fs.mkdir('/run');
        fs.writeFile('/run/cells.001',
                     buffer ? new Uint8Array(buffer) : fs.readFile('/demo/cells.001'));
        fs.chdir('/run');
      },
    });
  } catch (error) {
    if (current !== run) return;
    SetStatus(`${label}: could not run (${error})`);
    SetState('ended');
  }
}
