// The page around the viewer: a file chosen or dropped becomes cells.001 of a new run, the
// demo is one click away, keys go to the program, and its screens are drawn on the canvas.
'use strict';
(() => {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const screenBox = document.getElementById('screen-box');
  const fileInput = document.getElementById('file');
  const statusLine = document.getElementById('status');
  const saveButton = document.getElementById('save');
  const dropHint = document.getElementById('drop-hint');

  // Key texts as the window frontend gives them, encoded as the page frontend reads them:
  // Char(code) is one character, Scan(code) NUL followed by a scan code.
  const Char = (code) => 0x100 | code;
  const Scan = (code) => 0x200 | code;

  // By KeyboardEvent.key: the text plain, with Shift, with Ctrl. A missing cell stays the
  // browser's: F5, F11 and F12 (reload, fullscreen, developer tools), Ctrl+PgUp/PgDn (tabs),
  // Tab (moving the focus). Alt and Meta combinations are all the browser's.
  // prettier-ignore
  const kKeyTable = {
    //           plain       shift       ctrl
    Escape:     [Char(27),   Char(27),   Char(27)],
    Enter:      [Char(13),   Char(13),   Char(10)],
    Backspace:  [Char(8),    Char(8),    Char(127)],
    F1:         [Scan(0x3B), Scan(0x54), Scan(0x5E)],
    F2:         [Scan(0x3C), Scan(0x55), Scan(0x5F)],
    F3:         [Scan(0x3D), Scan(0x56), Scan(0x60)],
    F4:         [Scan(0x3E), Scan(0x57), Scan(0x61)],
    F6:         [Scan(0x40), Scan(0x59), Scan(0x63)],
    F7:         [Scan(0x41), Scan(0x5A), Scan(0x64)],
    F8:         [Scan(0x42), Scan(0x5B), Scan(0x65)],
    F9:         [Scan(0x43), Scan(0x5C), Scan(0x66)],
    F10:        [Scan(0x44), Scan(0x5D), Scan(0x67)],
    Insert:     [Scan(0x52), Scan(0x52), Scan(0x92)],
    Delete:     [Scan(0x53), Scan(0x53), Scan(0x93)],
    Home:       [Scan(0x47), Scan(0x47), Scan(0x77)],
    End:        [Scan(0x4F), Scan(0x4F), Scan(0x75)],
    PageUp:     [Scan(0x49), Scan(0x49), null],
    PageDown:   [Scan(0x51), Scan(0x51), null],
    ArrowUp:    [Scan(0x48), Scan(0x48), Scan(0x8D)],
    ArrowDown:  [Scan(0x50), Scan(0x50), Scan(0x91)],
    ArrowLeft:  [Scan(0x4B), Scan(0x4B), Scan(0x73)],
    ArrowRight: [Scan(0x4D), Scan(0x4D), Scan(0x74)],
  };
  // Ctrl with these letters stays the browser's: address bar, new window, reload, new tab,
  // close.
  const kBrowserCtrlLetters = 'lnrtw';

  // The key text `event` types, or null for a key the browser keeps.
  function KeyCodeFor(event) {
    const printable = event.key.length === 1 && event.key >= ' ' && event.key <= '~';
    if (event.metaKey) return null;
    if (event.altKey) {
      // AltGr arrives as Ctrl+Alt on some systems; what it types is an ordinary character.
      const altGraph = event.getModifierState && event.getModifierState('AltGraph');
      return altGraph && printable ? Char(event.key.charCodeAt(0)) : null;
    }
    const row = kKeyTable[event.key];
    if (row) return row[event.ctrlKey ? 2 : event.shiftKey ? 1 : 0] ?? null;
    if (!printable) return null;
    if (!event.ctrlKey) return Char(event.key.charCodeAt(0));
    if (event.shiftKey) return null;  // Ctrl+Shift: the browser's (developer tools, ...)
    const letter = event.key.toLowerCase();
    if (letter >= 'a' && letter <= 'z')
      return kBrowserCtrlLetters.includes(letter) ? null : Char(letter.charCodeAt(0) - 96);
    const bracket = '[\\]'.indexOf(event.key);
    if (bracket >= 0) return Char(27 + bracket);
    return event.key === ' ' ? Char(32) : null;
  }

  // The run on show, and the keys typed for it that the program has not taken yet.
  let current = null;
  const keys = [];

  function SetState(state) {
    document.body.dataset.state = state;
  }

  function TypeKey(code) {
    if (!current || current.ended) return;
    keys.push(code);
    if (current.wake) current.wake();
  }

  // Draws a screen of palette indices at its own size; CSS does the scaling.
  let image = null;
  function Draw(width, height, pixels, colours) {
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
    performance.mark('cellview-present');
  }

  // The largest whole multiple k of the screen's width that fits, in device pixels, and 3/4
  // of that as its height: 320 x 200 shows as 320k x 240k, 640 x 400 as 640k x 480k, each row
  // 1.2 times as tall as wide, as on the PC's monitor. Below k = 1 it simply fits.
  function Fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = screenBox.getBoundingClientRect();
    const across = room.width * ratio;
    const down = room.height * ratio;
    const unit = canvas.width;
    const k = Math.floor(Math.min(across / unit, down / ((unit * 3) / 4)));
    const width = k >= 1 ? unit * k : Math.max(1, Math.min(across, (down * 4) / 3));
    canvas.style.width = `${width / ratio}px`;
    canvas.style.height = `${(width * 3) / 4 / ratio}px`;
  }
  new ResizeObserver(Fit).observe(screenBox);
  window.addEventListener('resize', Fit);

  function StopRun() {
    if (!current) return;
    current.stopped = true;
    if (current.wake) current.wake();
    current = null;
  }

  // Starts the viewer afresh on `bytes` (a promise of an ArrayBuffer), or on the demo when
  // null. Keys typed from now on belong to this run.
  function StartRun(bytes, label) {
    StopRun();
    keys.length = 0;
    const run = {stopped: false, ended: false, wake: null, label};
    current = run;
    performance.mark('cellview-start');
    document.getElementById('hint').hidden = true;
    statusLine.textContent = `${label}: starting`;
    SetState('running');
    saveButton.disabled = false;
    canvas.focus();
    const isCurrent = () => current === run;
    const page = {
      nextKey: () => (isCurrent() && keys.length > 0 ? keys.shift() : -1),
      stopped: () => run.stopped,
      wait: (milliseconds) =>
        new Promise((resolve) => {
          const done = () => {
            clearTimeout(timer);
            run.wake = null;
            if (isCurrent() && !run.ended) SetState('running');
            resolve();
          };
          const timer = setTimeout(done, milliseconds);
          run.wake = done;
          if (isCurrent()) SetState('waiting');
        }),
      present: (width, height, pixels, colours) => {
        if (isCurrent()) Draw(width, height, pixels, colours);
      },
      ended: (status) => {
        run.ended = true;
        if (!isCurrent()) return;
        keys.length = 0;
        statusLine.textContent =
          `${label}: the program ended, exit status ${status}. ` +
          'Open another file or drop one on the page.';
        document.body.dataset.exitStatus = status;
        SetState('ended');
      },
    };
    Promise.resolve(bytes)
      .then((buffer) => {
        if (!isCurrent()) return null;
        statusLine.textContent = `${label}: running`;
        return CreateCellview({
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
      })
      .catch((error) => {
        if (!isCurrent()) return;
        statusLine.textContent = `${label}: could not run (${error})`;
        SetState('ended');
      });
  }

  function OpenFile(file) {
    if (file) StartRun(file.arrayBuffer(), file.name);
  }

  fileInput.addEventListener('change', () => {
    OpenFile(fileInput.files[0]);
    fileInput.value = '';
  });
  document.getElementById('demo').addEventListener('click', () => StartRun(null, 'Demo'));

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
    OpenFile(event.dataTransfer.files[0]);
  });

  canvas.addEventListener('keydown', (event) => {
    const code = KeyCodeFor(event);
    if (code === null) return;
    event.preventDefault();
    TypeKey(code);
  });
  canvas.addEventListener('pointerdown', () => canvas.focus());

  // The touch buttons type the keys they name and give the focus back to the screen.
  for (const button of document.querySelectorAll('.keys button')) {
    button.addEventListener('click', () => {
      TypeKey(kKeyTable[button.dataset.key][0]);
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
  });

  // The start-up screen before any run: the PC's blank text screen.
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  Fit();
  canvas.focus();

  // For scripts driving the page (the tests): the key table as the page applies it.
  window.cellview = {KeyCodeFor};
})();
