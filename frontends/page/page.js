// The page around the viewer: a file chosen or dropped becomes cells.001 of a new run, the
// demo is one click away, keys go to the program, and its screens are drawn on the canvas.
'use strict';
(() => {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const screenBox = document.getElementById('screen-box');
  const fileInput = document.getElementById('file');
  const statusLine = document.getElementById('status');
  const noteLine = document.getElementById('note');
  const goToForm = document.getElementById('goto');
  const goToCell = document.getElementById('goto-cell');
  const saveButton = document.getElementById('save');
  const dropHint = document.getElementById('drop-hint');
  const hint = document.getElementById('hint');
  const screenText = document.getElementById('screen-text');
  const keyButtons = [...document.querySelectorAll('.keys button')];

  // Key texts are codes of the PC's keyboard table, kPcKeys (written at build time from the
  // one the window and the terminal read), as the page frontend reads them: 0x100 | c is one
  // character, 0x200 | s NUL followed by a scan code.
  const Char = (code) => 0x100 | code;
  const kPlain = 0, kShift = 1, kCtrl = 2;
  const CodeOf = (pcKey, column = kPlain) => kPcKeys[pcKey][column] || null;

  // By KeyboardEvent.key: the PC key. F5, F11 and F12 (reload, fullscreen, developer tools),
  // Tab (moving the focus) and Alt and Meta combinations stay the browser's.
  const kKeyTable = {
    Escape: 'Esc', Enter: 'Enter', Backspace: 'Backspace',
    F1: 'F1', F2: 'F2', F3: 'F3', F4: 'F4', F6: 'F6', F7: 'F7', F8: 'F8', F9: 'F9', F10: 'F10',
    Insert: 'Ins', Delete: 'Del', Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn',
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  };
  // With Ctrl these stay the browser's: switching tabs.
  const kBrowserCtrlKeys = ['PgUp', 'PgDn'];
  // Ctrl with these letters stays the browser's: address bar, new window, reload, new tab,
  // close.
  const kBrowserCtrlLetters = 'lnrtw';
  const kBrackets = ['LeftBracket', 'Backslash', 'RightBracket'];

  // The key text `event` types, or null for a key the browser keeps.
  function KeyCodeFor(event) {
    const printable = event.key.length === 1 && event.key >= ' ' && event.key <= '~';
    if (event.metaKey) return null;
    if (event.altKey) {
      // AltGr arrives as Ctrl+Alt on some systems; what it types is an ordinary character.
      const altGraph = event.getModifierState && event.getModifierState('AltGraph');
      return altGraph && printable ? Char(event.key.charCodeAt(0)) : null;
    }
    const pcKey = kKeyTable[event.key];
    if (pcKey) {
      if (event.ctrlKey && kBrowserCtrlKeys.includes(pcKey)) return null;
      return CodeOf(pcKey, event.ctrlKey ? kCtrl : event.shiftKey ? kShift : kPlain);
    }
    if (!printable) return null;
    if (!event.ctrlKey) return Char(event.key.charCodeAt(0));
    if (event.shiftKey) return null;  // Ctrl+Shift: the browser's (developer tools, ...)
    const letter = event.key.toLowerCase();
    if (letter >= 'a' && letter <= 'z')
      return kBrowserCtrlLetters.includes(letter) ? null : CodeOf(letter.toUpperCase(), kCtrl);
    const bracket = '[\\]'.indexOf(event.key);
    if (bracket >= 0) return CodeOf(kBrackets[bracket], kCtrl);
    return event.key === ' ' ? CodeOf('Space', kCtrl) : null;
  }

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

  // The characters on the screen, for readers the canvas is too small for and for screen
  // readers: blank rows at either end and blanks at the ends of lines left out.
  function ShowText(text) {
    const lines = text.split('\n').map((line) => line.trimEnd());
    const shown = lines.join('\n').replace(/^\n+|\n+$/g, '');
    if (screenText.textContent === shown) return;
    screenText.textContent = shown;
    Fit();
  }

  // Draws a screen of palette indices at its own size; CSS does the scaling.
  let image = null;
  function Draw(width, height, pixels, colours, text) {
    if (canvas.width !== width || canvas.height !== height || !image) {
      canvas.width = width;
      canvas.height = height;
      image = context.createImageData(width, height);
      Fit();
    }
    const rgba = new Uint32Array(image.data.buffer);
    const lookup = new Uint32Array(4);
    for (let i = 0; i < 4; ++i)
      lookup[i] = (0xff000000 | (colours[i * 3 + 2] << 16) | (colours[i * 3 + 1] << 8) |
                   colours[i * 3]) >>> 0;
    for (let i = 0; i < pixels.length; ++i) rgba[i] = lookup[pixels[i] & 3];
    context.putImageData(image, 0, 0);
    saveButton.disabled = false;
    ShowText(text);
    performance.mark('cellview-present');
  }

  // The PC's blank start-up screen, before any run and after a file that could not be read.
  function ClearScreen() {
    canvas.width = 640;
    canvas.height = 400;
    image = null;
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    saveButton.disabled = true;
    ShowText('');
    Fit();
  }

  // The canvas's size on the page for a room of `across` x `down` CSS pixels, in device
  // pixels. At 4:3 each row is 1.2 times as tall as wide, as on the PC's monitor: 320 x 200
  // shows as 320k x 240k, 640 x 400 as 640k x 480k, k the largest whole multiple that fits.
  // Where not even twice the size fits, k is any factor from 1 up: the pixels are then a
  // little uneven, but none is dropped, which would take columns out of the letters. Where
  // not even that fits, the rows are made less tall, down to square, and what is still too
  // large scrolls in its box.
  function ShownSize(across, down) {
    const ratio = window.devicePixelRatio || 1;
    const fit = Math.min((across * ratio) / canvas.width, (down * ratio * 5) / (canvas.height * 6));
    let wide = 1;
    let tall = Math.max(canvas.height, Math.min((canvas.height * 6) / 5, down * ratio));
    if (fit >= 1) {
      wide = fit >= 2 ? Math.floor(fit) : fit;
      tall = (canvas.height * wide * 6) / 5;
    }
    // Whole device pixels, so that no pixel is shared out between two.
    return {width: Math.floor(canvas.width * wide) / ratio, height: Math.floor(tall) / ratio};
  }

  // Letters shown narrower than this many CSS pixels are hard to read: the screen's text is
  // then shown beside the canvas as well.
  const kReadableLetter = 7;

  // The whole multiple the picture is zoomed to, in device pixels per pixel; 0 to fit. It
  // applies to pictures only: text is always fitted, and a picture after it zoomed again.
  let zoom = 0;
  const kMaxZoom = 32;
  const Zoomed = () => zoom > 0 && canvas.width === 320;

  // The whole multiple that fits: zooming in starts above it.
  function FitMultiple() {
    const room = screenBox.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const fitted = ShownSize(room.width, room.height).width * ratio;
    return Math.max(1, Math.floor(fitted / canvas.width));
  }

  function Fit() {
    const room = screenBox.getBoundingClientRect();
    let size = ShownSize(room.width, room.height);
    if (Zoomed()) {
      const ratio = window.devicePixelRatio || 1;
      size = {width: (canvas.width * zoom) / ratio, height: (canvas.height * zoom * 6) / 5 / ratio};
    }
    const small = !Zoomed() && (8 * size.width) / canvas.width < kReadableLetter;
    screenText.classList.toggle('shown', small && screenText.textContent !== '');
    if (screenText.classList.contains('shown'))
      size = ShownSize(room.width, room.height - screenText.offsetHeight);
    canvas.style.width = `${size.width}px`;
    canvas.style.height = `${size.height}px`;
    hint.style.maxWidth = `${size.width}px`;
  }
  new ResizeObserver(Fit).observe(screenBox);
  window.addEventListener('resize', Fit);

  // Zooms to the whole multiple `multiple` (0: fit), keeping the point of the picture at
  // (anchorX, anchorY) in the window where it is, the centre of the box by default.
  function ZoomTo(multiple, anchorX, anchorY) {
    const box = screenBox.getBoundingClientRect();
    const x = anchorX ?? box.left + box.width / 2;
    const y = anchorY ?? box.top + box.height / 2;
    const before = canvas.getBoundingClientRect();
    const across = (x - before.left) / before.width;
    const down = (y - before.top) / before.height;
    zoom = multiple <= FitMultiple() ? 0 : Math.min(multiple, kMaxZoom);
    Fit();
    const after = canvas.getBoundingClientRect();
    screenBox.scrollLeft += after.left + across * after.width - x;
    screenBox.scrollTop += after.top + down * after.height - y;
  }
  function ZoomBy(steps, anchorX, anchorY) {
    ZoomTo((Zoomed() ? zoom : FitMultiple()) + steps, anchorX, anchorY);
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
  // Why `buffer` (named `label`) is not opened as a cell file, or ''.
  function NotACellFile(label, buffer) {
    const start = new Uint8Array(buffer, 0, Math.min(8, buffer.byteLength));
    const png = start.length === 8 && kPngSignature.every((byte, i) => start[i] === byte);
    return png ? `${label} is a PNG image, not a cell file.` : '';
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

  // Zoom, pan and go-to are the page's only while a cell's picture is shown and no failure
  // report has come: in text mode and at the program's prompts every key is the program's.
  const ModderKeysOn = () =>
    Boolean(current && !current.ended && current.cell && !current.reported && canvas.width === 320);

  // Ctrl+arrows move a zoomed picture by this fraction of its box.
  const kPanFraction = 4;
  const kPan = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};

  // Where the keys zoom around: the middle of the cell's picture, which the program draws
  // from the screen's top-left corner, so that a small one stays in view.
  function CellCentre() {
    const rect = canvas.getBoundingClientRect();
    const {width, height} = current.cell;
    return [rect.left + (Math.min(width, canvas.width) / 2 / canvas.width) * rect.width,
            rect.top + (Math.min(height, canvas.height) / 2 / canvas.height) * rect.height];
  }

  // The page's own keys over a picture; whether `event` was one.
  function PageKey(event) {
    if (event.altKey || event.metaKey) return false;
    if (event.ctrlKey) {
      if (event.shiftKey) return false;
      if (event.key === 'g' || event.key === 'G') return OpenGoTo(), true;
      const pan = kPan[event.key];
      if (!pan || !Zoomed()) return false;
      const box = screenBox.getBoundingClientRect();
      screenBox.scrollBy((pan[0] * box.width) / kPanFraction, (pan[1] * box.height) / kPanFraction);
      return true;
    }
    if (event.key === '+' || event.key === '=') return ZoomBy(1, ...CellCentre()), true;
    if (event.key === '-') return ZoomBy(-1, ...CellCentre()), true;
    if (event.key === '0') return ZoomTo(0), true;
    return false;
  }

  canvas.addEventListener('keydown', (event) => {
    if (ModderKeysOn() && PageKey(event)) {
      event.preventDefault();
      return;
    }
    const code = KeyCodeFor(event);
    if (code === null) return;
    event.preventDefault();
    TypeKey(code);
  });

  // The wheel zooms around the pointer; a drag moves a zoomed picture.
  screenBox.addEventListener('wheel', (event) => {
    if (!ModderKeysOn() || event.deltaY === 0) return;
    event.preventDefault();
    ZoomBy(event.deltaY < 0 ? 1 : -1, event.clientX, event.clientY);
  }, {passive: false});
  let drag = null;
  canvas.addEventListener('pointerdown', (event) => {
    canvas.focus();
    if (!ModderKeysOn() || !Zoomed()) return;
    drag = {x: event.clientX, y: event.clientY};
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!drag) return;
    screenBox.scrollBy(drag.x - event.clientX, drag.y - event.clientY);
    drag = {x: event.clientX, y: event.clientY};
  });
  const EndDrag = () => {
    drag = null;
  };
  canvas.addEventListener('pointerup', EndDrag);
  canvas.addEventListener('pointercancel', EndDrag);

  // The go-to prompt, beside the status line: digits, then Enter types Home and that many
  // Rights into the program, one per poll; Esc closes it and reaches nothing.
  function OpenGoTo() {
    goToCell.value = '';
    goToForm.hidden = false;
    goToCell.focus();
  }
  function CloseGoTo() {
    if (goToForm.hidden) return;
    goToForm.hidden = true;
    if (document.activeElement === goToCell) canvas.focus();
  }
  goToCell.addEventListener('input', () => {
    goToCell.value = goToCell.value.replace(/[^0-9]/g, '');
  });
  goToCell.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    CloseGoTo();
  });
  goToCell.addEventListener('blur', () => {
    goToForm.hidden = true;
  });
  goToForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const digits = goToCell.value;
    CloseGoTo();
    if (digits === '' || !ModderKeysOn()) return;
    // A way not yet typed to the end gives way to this one.
    current.typed = WayTo(Number(digits), current.cell.count);
    if (current.wake) current.wake();
  });

  // The touch buttons type the keys they name and give the focus back to the screen.
  for (const button of keyButtons) {
    button.addEventListener('click', () => {
      TypeKey(CodeOf(kKeyTable[button.dataset.key]));
      canvas.focus();
    });
  }

  saveButton.addEventListener('click', () => {
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `${(current && current.label) || 'cellview'}-screen.png`.replace(/[^\w.-]+/g, '-');
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
    // The keys are the program's again, not the button's.
    canvas.focus();
  });

  // The start-up screen before any run: the PC's blank text screen.
  ClearScreen();
  SetState('idle');
  canvas.focus();

  // For scripts driving the page (the tests): the key table as the page applies it.
  window.cellview = {KeyCodeFor};

  // For the studio (studio.js): the file of the run on show, and new runs it starts. Each
  // run started is announced by a 'cellview-run' event on the document.
  window.cellviewRun = {
    // {bytes: a promise of an ArrayBuffer, or null for the demo; label; source, as NewSource
    // makes it} or null while none is on show.
    Current: () => current && {bytes: Promise.resolve(current.bytes), label: current.label,
                               source: current.source},
    // A run of `buffer` from `source` (that of the file it is an edit of), typing `typed`.
    Start: (buffer, label, typed, source) => StartRun(buffer, label, typed, source),
    NewSource,
    NotACellFile,
    // The keys the page types to reach cell `target` (of `count`): as the go-to prompt does.
    WayTo,
  };
})();
