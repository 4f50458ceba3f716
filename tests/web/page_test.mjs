// The page in a real browser: for a table of cell files and keys, the canvas equals, pixel
// for pixel, the native viewer's --headless --dump of the same file and keys, and the exit
// status the page shows equals the native one. Run by ctest with the paths in the
// environment: CELLVIEW_BINARY, CELLVIEW_PAGE, CELLVIEW_PAGE_FIXTURES, CELLVIEW_DEMO.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {spawnSync} from 'node:child_process';
import {pathToFileURL} from 'node:url';

import {
  CanvasPixels, DropPaths, FilesFromEnvironment, LaunchBrowser, ProgramEnded, ProgramWaiting,
  ScratchWithFixtures,
} from './browser.mjs';
import {ReadPng} from './png.mjs';

const {CELLVIEW_BINARY: kNative, CELLVIEW_PAGE: kPage, CELLVIEW_DEMO: kDemo} =
  FilesFromEnvironment(['CELLVIEW_BINARY', 'CELLVIEW_PAGE', 'CELLVIEW_DEMO']);
const {work, fixturePath: FixturePath} = ScratchWithFixtures('cellview-page-test-');

// --keys names and the keys puppeteer presses for them.
const kPressed = {
  Right: 'ArrowRight', Left: 'ArrowLeft', Up: 'ArrowUp', Down: 'ArrowDown', Home: 'Home',
  End: 'End', Esc: 'Escape', Enter: 'Enter', PgDn: 'PageDown', F1: 'F1', Del: 'Delete',
};
const kButton = {Right: 'ArrowRight', Left: 'ArrowLeft', Home: 'Home', End: 'End', Esc: 'Escape'};

// The native viewer on a copy of `file` with `keys`: {screen, text, status}.
let runNumber = 0;
function RunNative(file, keys) {
  const dir = path.join(work, `native-${++runNumber}`);
  fs.mkdirSync(dir);
  fs.copyFileSync(file, path.join(dir, 'cells.001'));
  const flags = ['--headless', '--dump', 'screen.png', '--dump-text', 'screen.txt'];
  if (keys.length > 0) flags.push('--keys', keys.join(','));
  const run = spawnSync(kNative, flags, {cwd: dir, encoding: 'utf8'});
  assert.ok(run.status === 0 || run.status === 1, `native run failed: ${run.stderr}`);
  return {
    screen: ReadPng(fs.readFileSync(path.join(dir, 'screen.png'))),
    text: fs.readFileSync(path.join(dir, 'screen.txt'), 'latin1').split('\n'),
    status: run.status,
  };
}

// Asserts that the first `rows` pixel rows of two screens are equal, naming the first pixel
// that differs.
function AssertSameScreen(actual, expected, rows = expected.height) {
  assert.deepEqual([actual.width, actual.height], [expected.width, expected.height], 'screen size');
  let differing = 0;
  let first = null;
  for (let i = 0; i < expected.width * rows; ++i) {
    const a = actual.rgb.subarray(i * 3, i * 3 + 3);
    const e = expected.rgb.subarray(i * 3, i * 3 + 3);
    if (a.equals(e)) continue;
    if (!first) first = {x: i % expected.width, y: Math.floor(i / expected.width), a, e};
    ++differing;
  }
  if (first)
    assert.fail(`${differing} pixels differ in the top ${rows} rows; first at (${first.x}, ${first.y}): ` +
                `page ${[...first.a]}, native ${[...first.e]}`);
}

// The pixel rows above the row after the last printed one: a failure report's key prompt
// comes below that.
function RowsAboveFreeRow(native) {
  let last = 0;
  native.text.forEach((line, i) => {
    if (line.trim() !== '') last = i + 1;
  });
  const cellHeight = native.screen.height === 400 ? 16 : 8;
  return (last + 1) * cellHeight;
}

let browser;
before(async () => {
  browser = await LaunchBrowser();
});
after(async () => {
  await browser?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

// A phone held upright: 390 x 844 CSS pixels, three device pixels to one, touch only.
const kPhone = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
const kDesktop = {width: 1024, height: 768};

// The page in a new tab; `errors` collects uncaught exceptions and console errors, `requests`
// every URL the tab asks for. Closing it fails the test when there was any error.
async function OpenPage(url = pathToFileURL(kPage).href, viewport = kDesktop) {
  const page = await browser.newPage();
  const close = page.close.bind(page);
  page.close = async () => {
    await close();
    assert.deepEqual(page.errors, [], 'no uncaught error or console error in the page');
  };
  page.errors = [];
  page.requests = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
  });
  page.on('request', (request) => page.requests.push(request.url()));
  await page.setViewport(viewport);
  await page.goto(url);
  return page;
}


const StatusText = (page) => page.$eval('#status', (e) => e.textContent);

async function ChooseFile(page, file, via) {
  if (via === 'drop') {
    const bytes = fs.readFileSync(file).toString('base64');
    await page.evaluate((base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'cells.001'));
      const drop = new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true});
      document.getElementById('screen-box').dispatchEvent(drop);
    }, bytes);
  } else {
    const input = await page.$('#file');
    await input.uploadFile(file);
  }
}

// How each case's run ends on the page: Esc, any key after the missing-file lines, or a key
// after a failure report's prompt (which ignores keys for a moment).
async function EndRun(page, ending) {
  if (ending === 'report') {
    await page.waitForFunction(() => {
      const canvas = document.getElementById('screen');
      canvas.dispatchEvent(new KeyboardEvent('keydown', {key: 'x', bubbles: true}));
      return document.body.dataset.state === 'ended';
    }, {polling: 100, timeout: 10000});
    return;
  }
  await page.keyboard.press(ending === 'key' ? 'x' : 'Escape');
  await ProgramEnded(page);
}

// name, cell file (or the demo button), keys, and how the run ends on the page.
const kCases = [
  {name: 'first picture', file: 'pictures', keys: []},
  {name: 'steps and jumps', file: 'pictures', keys: ['Right', 'Right', 'Left', 'End', 'Home', 'Right']},
  {name: 'keys the browser does not show', file: 'pictures', keys: ['Up', 'F1', 'a', 'M', 'Enter', 'PgDn', 'Del', 'End']},
  {name: 'notice over the banner', file: 'check_failed_first', keys: []},
  {name: 'notice over a picture', file: 'check_failed_later', keys: ['Right']},
  {name: 'missing-file lines of an empty file', file: 'empty', keys: [], ending: 'key'},
  {name: 'failure report over a picture', file: 'overflow', keys: ['Right'], ending: 'report'},
  {name: 'failure report in text mode', file: 'one_byte', keys: [], ending: 'report'},
  {name: 'dropped file', file: 'pictures', keys: ['End', 'Left'], via: 'drop'},
  {name: 'touch buttons', file: 'pictures', keys: ['End', 'Left', 'Home', 'Right'], via: 'buttons'},
  {name: 'demo button', demo: true, keys: ['Right', 'Right', 'End']},
];

describe('the page shows what the native viewer shows', () => {
  for (const c of kCases) {
    test(c.name, async () => {
      const file = c.demo ? kDemo : FixturePath(c.file);
      const native = RunNative(file, c.keys);
      const rows = c.ending === 'report' ? RowsAboveFreeRow(native) : native.screen.height;
      const page = await OpenPage();
      assert.ok(await page.evaluate(() => document.activeElement.id === 'screen'),
                'the canvas has the focus on load');
      if (c.demo) await page.click('#demo');
      else await ChooseFile(page, file, c.via);
      await ProgramWaiting(page);
      for (const key of c.keys) {
        if (c.via === 'buttons') await page.click(`.keys button[data-key="${kButton[key]}"]`);
        else await page.keyboard.press(kPressed[key] ?? key);
        await ProgramWaiting(page);
      }
      AssertSameScreen(await CanvasPixels(page), native.screen, rows);
      if (c.ending === 'report') {
        // Below the rows compared, the page's report asks for a key.
        const shown = await CanvasPixels(page);
        const width = shown.width * 3;
        const promptRows = shown.rgb.subarray(rows * width, (rows + 16) * width);
        assert.ok(promptRows.some((b) => b !== 0), 'the key prompt is shown');
      }
      await EndRun(page, c.ending);
      const status = await page.evaluate(() => Number(document.body.dataset.exitStatus));
      assert.equal(status, native.status, 'exit status');
      assert.match(await page.$eval('#status', (e) => e.textContent), new RegExp(`exit status ${native.status}`));
      // The last screen stays, not the start-up mode put back.
      AssertSameScreen(await CanvasPixels(page), native.screen, rows);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

test('keys typed before the first picture are kept as a 15-key buffer keeps them', async () => {
  const file = FixturePath('twenty');
  const native = RunNative(file, Array(15).fill('Right'));
  const page = await OpenPage();
  const bytes = fs.readFileSync(file).toString('base64');
  // Choosing the file and typing happen in one task, before the program can start.
  await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'cells.001'));
    const input = document.getElementById('file');
    input.files = transfer.files;
    input.dispatchEvent(new Event('change'));
    const canvas = document.getElementById('screen');
    for (let i = 0; i < 20; ++i)
      canvas.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', bubbles: true}));
  }, bytes);
  await ProgramWaiting(page);
  AssertSameScreen(await CanvasPixels(page), native.screen);
  await page.close();
});

test('a new file ends the run on show and starts afresh', async () => {
  const native = RunNative(FixturePath('check_failed_first'), []);
  const page = await OpenPage();
  await ChooseFile(page, FixturePath('pictures'));
  await ProgramWaiting(page);
  await page.keyboard.press('End');
  await ProgramWaiting(page);
  await ChooseFile(page, FixturePath('check_failed_first'));
  await ProgramWaiting(page);
  AssertSameScreen(await CanvasPixels(page), native.screen);
  await page.close();
});

test('the page works served over HTTP', async () => {
  const html = fs.readFileSync(kPage);
  const server = http.createServer((request, response) => {
    response.writeHead(200, {'Content-Type': 'text/html'});
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const native = RunNative(kDemo, ['End']);
    const url = `http://127.0.0.1:${server.address().port}/cellview.html`;
    const page = await OpenPage(url);
    await page.click('#demo');
    await ProgramWaiting(page);
    await page.keyboard.press('End');
    await ProgramWaiting(page);
    AssertSameScreen(await CanvasPixels(page), native.screen);
    // Nothing asked of the server but the page (no /favicon.ico), and nothing went wrong.
    assert.deepEqual(page.requests.filter((asked) => !asked.startsWith('data:')), [url]);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    server.close();
  }
});

// KeyboardEvent fields, and the key text the page sends (as the page's script encodes it: 0x100 | a
// character code, 0x200 | a scan code), or null for a key the browser keeps.
const Char = (code) => 0x100 | code;
const Scan = (code) => 0x200 | code;
const kKeyTexts = [
  [{key: 'ArrowRight'}, Scan(0x4d)], [{key: 'ArrowLeft'}, Scan(0x4b)],
  [{key: 'ArrowUp'}, Scan(0x48)], [{key: 'ArrowDown'}, Scan(0x50)],
  [{key: 'Home'}, Scan(0x47)], [{key: 'End'}, Scan(0x4f)],
  [{key: 'PageUp'}, Scan(0x49)], [{key: 'PageDown'}, Scan(0x51)],
  [{key: 'Insert'}, Scan(0x52)], [{key: 'Delete'}, Scan(0x53)],
  [{key: 'F1'}, Scan(0x3b)], [{key: 'F4'}, Scan(0x3e)], [{key: 'F10'}, Scan(0x44)],
  [{key: 'Escape'}, Char(27)], [{key: 'Enter'}, Char(13)],
  [{key: 'm'}, Char(0x6d)], [{key: 'M', shiftKey: true}, Char(0x4d)], [{key: ' '}, Char(32)],
  [{key: '~'}, Char(0x7e)], [{key: 'a', ctrlKey: true}, Char(1)], [{key: 'c', ctrlKey: true}, Char(3)],
  [{key: 'z', ctrlKey: true}, Char(26)], [{key: 'ArrowRight', ctrlKey: true}, Scan(0x74)],
  // The browser's own.
  [{key: 'F5'}, null], [{key: 'F11'}, null], [{key: 'F12'}, null],
  [{key: 'r', ctrlKey: true}, null], [{key: 'w', ctrlKey: true}, null],
  [{key: 'l', ctrlKey: true}, null], [{key: 't', ctrlKey: true}, null],
  [{key: 'PageDown', ctrlKey: true}, null], [{key: 'I', ctrlKey: true, shiftKey: true}, null],
  [{key: 'ArrowLeft', altKey: true}, null], [{key: 'Tab'}, null], [{key: 'é'}, null],
];

test('key texts, and only the keys taken are kept from the browser', async () => {
  const page = await OpenPage();
  const seen = await page.evaluate((rows) => {
    const canvas = document.getElementById('screen');
    return rows.map(([fields]) => {
      const event = new KeyboardEvent('keydown', {...fields, bubbles: true, cancelable: true});
      canvas.dispatchEvent(event);
      return [window.cellview.KeyCodeFor(event), event.defaultPrevented];
    });
  }, kKeyTexts);
  kKeyTexts.forEach(([fields, expected], i) => {
    assert.deepEqual(seen[i], [expected, expected !== null], JSON.stringify(fields));
  });
  await page.close();
});

// The screen as the browser shows it, in device pixels: {width, height, rgb}, and where the
// canvas is on it, {left, top, width, height} in device pixels.
async function ShownScreen(page) {
  const shot = ReadPng(Buffer.from(await page.screenshot({type: 'png'})));
  const rect = await page.$eval('#screen', (canvas) => {
    const ratio = window.devicePixelRatio;
    const box = canvas.getBoundingClientRect();
    return {left: box.left * ratio, top: box.top * ratio, width: box.width * ratio,
            height: box.height * ratio};
  });
  return {shot, rect};
}

// The colours of `count` pixels read by `at(i)` as runs: the colour of each run, each the
// nearest of `palette`'s. Two screens whose pixels were only repeated, never dropped, give
// the same runs.
function Runs(count, at, palette) {
  const runs = [];
  for (let i = 0; i < count; ++i) {
    const [r, g, b] = at(i);
    let nearest = 0;
    let best = Infinity;
    palette.forEach(([pr, pg, pb], index) => {
      const distance = (r - pr) ** 2 + (g - pg) ** 2 + (b - pb) ** 2;
      if (distance < best) [best, nearest] = [distance, index];
    });
    if (runs.length === 0 || runs[runs.length - 1] !== nearest) runs.push(nearest);
  }
  return runs.join(',');
}

// Asserts that every pixel row and column of the native screen shows on the page, none
// dropped: the device pixel rows over the canvas, each read as runs of colours, give the
// source rows' runs in order, one or more times each; so do the columns.
function AssertNothingDropped({shot, rect}, native) {
  const Pixel = (image, x, y) => {
    const at = (y * image.width + x) * 3;
    return [...image.rgb.subarray(at, at + 3)];
  };
  const palette = [];
  for (let i = 0; i < native.rgb.length; i += 3) {
    const colour = [...native.rgb.subarray(i, i + 3)];
    if (!palette.some((known) => known.every((v, j) => v === colour[j]))) palette.push(colour);
  }
  // Lines as runs of colours, a line repeated in a row kept once.
  const Lines = (from, to, line) => {
    const lines = [];
    for (let i = from; i < to; ++i) {
      const runs = line(i);
      if (lines[lines.length - 1] !== runs) lines.push(runs);
    }
    return lines;
  };
  const sourceRows =
    Lines(0, native.height, (y) => Runs(native.width, (x) => Pixel(native, x, y), palette));
  const sourceColumns =
    Lines(0, native.width, (x) => Runs(native.height, (y) => Pixel(native, x, y), palette));
  // The device pixels the canvas is painted on. Where its edge falls between two the
  // browser may round either way: one line of the black around it is then not part of it.
  let [x0, x1] = [Math.round(rect.left), Math.round(rect.left + rect.width)];
  let [y0, y1] = [Math.round(rect.top), Math.round(rect.top + rect.height)];
  assert.ok(x0 >= 0 && y0 >= 0 && x1 <= shot.width && y1 <= shot.height,
            `the canvas ${JSON.stringify(rect)} lies within the ${shot.width} x ${shot.height} view`);
  const black = Runs(1, () => [0, 0, 0], palette);
  const Row = (y) => Runs(x1 - x0, (x) => Pixel(shot, x0 + x, y), palette);
  const Column = (x) => Runs(y1 - y0, (y) => Pixel(shot, x, y0 + y), palette);
  if (sourceRows[0] !== black && Row(y0) === black) ++y0;
  if (sourceRows[sourceRows.length - 1] !== black && Row(y1 - 1) === black) --y1;
  if (sourceColumns[0] !== black && Column(x0) === black) ++x0;
  if (sourceColumns[sourceColumns.length - 1] !== black && Column(x1 - 1) === black) --x1;
  const shownRows = Lines(y0, y1, Row);
  const shownColumns = Lines(x0, x1, Column);
  for (const [what, shown, source] of [['rows', shownRows, sourceRows],
                                       ['columns', shownColumns, sourceColumns]]) {
    const first = shown.findIndex((line, i) => line !== source[i]);
    assert.ok(shown.length === source.length && first < 0,
              `${what} differ from line ${first} (${shown.length} shown, ${source.length} drawn)`);
  }
}

// Phones and small windows, each with the text screen (the missing-file lines) and a picture
// whose every pixel differs from the next.
const kSizes = [
  {name: 'a phone', viewport: kPhone},
  {name: 'a phone with two device pixels to one', viewport: {...kPhone, deviceScaleFactor: 2}},
  {name: 'an 800 x 600 window', viewport: {width: 800, height: 600}},
  {name: 'a 640 x 720 window', viewport: {width: 640, height: 720}},
  {name: 'a 1024 x 768 window', viewport: kDesktop},
  {name: 'a 1500 x 1000 window', viewport: {width: 1500, height: 1000}},
];

describe('the screen is shown with no pixel row or column dropped', () => {
  for (const size of kSizes) {
    for (const file of ['empty', 'checks']) {
      test(`${file === 'empty' ? 'text' : 'picture'} in ${size.name}`, async () => {
        const native = RunNative(FixturePath(file), []);
        const page = await OpenPage(undefined, size.viewport);
        await ChooseFile(page, FixturePath(file));
        await ProgramWaiting(page);
        AssertNothingDropped(await ShownScreen(page), native.screen);
        // The page itself fits its window: nothing to scroll sideways.
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth));
        await page.close();
      });
    }
  }
});

// The text of the native screen as the page's text region gives it: blanks at the ends of
// lines and blank rows at either end left out.
const TrimmedText = (lines) =>
  lines.map((line) => line.trimEnd()).join('\n').replace(/^\n+|\n+$/g, '');

describe('the text on the screen is in a live region, shown where the canvas is too small', () => {
  const kTexts = [
    {name: 'missing-file lines', file: 'empty'},
    {name: 'failure report', file: 'one_byte'},
    {name: 'notice over the banner', file: 'check_failed_first'},
    {name: 'picture without text', file: 'pictures'},
  ];
  for (const [viewport, shown] of [[kPhone, true], [kDesktop, false]]) {
    for (const c of kTexts) {
      test(`${c.name} at ${viewport.width} x ${viewport.height}`, async () => {
        const native = RunNative(FixturePath(c.file), []);
        const expected = TrimmedText(native.text);
        const page = await OpenPage(undefined, viewport);
        await ChooseFile(page, FixturePath(c.file));
        await ProgramWaiting(page);
        const region = await page.$eval('#screen-text', (e) => {
          const box = e.getBoundingClientRect();
          return {
            text: e.textContent, live: e.getAttribute('aria-live'), role: e.getAttribute('role'),
            width: box.width, bottom: box.bottom, fontSize: parseFloat(getComputedStyle(e).fontSize),
          };
        });
        assert.equal(region.live, 'polite');
        assert.equal(region.role, 'status');
        // The interactive page's report adds its key prompt below what the native one shows.
        assert.ok(region.text.startsWith(expected),
                  `${JSON.stringify(region.text)} begins with ${JSON.stringify(expected)}`);
        if (expected === '') assert.equal(region.text, '');
        const visible = region.width > 1;
        assert.equal(visible, shown && expected !== '', 'shown beside the canvas');
        if (visible) {
          assert.ok(region.fontSize >= 12, `letters of ${region.fontSize} CSS pixels`);
          assert.ok(region.bottom <= viewport.height, 'the text lies within the window');
        }
        await page.close();
      });
    }
  }
});

describe('the first screen', () => {
  for (const [viewport, touch] of [[kPhone, true], [kDesktop, false]]) {
    test(`at ${viewport.width} x ${viewport.height}${touch ? ', touch only' : ''}`, async () => {
      const page = await OpenPage(undefined, viewport);
      const seen = await page.evaluate(() => {
        const inside = (inner, outer) => inner.left >= outer.left && inner.right <= outer.right &&
                                         inner.top >= outer.top && inner.bottom <= outer.bottom;
        const frame = document.getElementById('screen').getBoundingClientRect();
        const hint = document.getElementById('hint');
        const root = document.documentElement;
        return {
          hintInFrame: inside(hint.getBoundingClientRect(), frame),
          frameInView: inside(frame, document.getElementById('screen-box').getBoundingClientRect()),
          pageFits: root.scrollWidth <= innerWidth && root.scrollHeight <= innerHeight,
          words: `${hint.innerText} ${document.getElementById('status').innerText}`,
          keyButtons: [...document.querySelectorAll('.keys button')].map((b) => b.disabled),
          save: document.getElementById('save').disabled,
        };
      });
      assert.ok(seen.hintInFrame, 'the hint stays within the screen');
      assert.ok(seen.frameInView, 'the screen stays within its box');
      assert.ok(seen.pageFits, 'the page fits its window');
      assert.equal(/drop/i.test(seen.words), !touch, `offers to drop a file: ${seen.words}`);
      assert.deepEqual(seen.keyButtons, Array(5).fill(true), 'no program runs to take keys');
      assert.equal(seen.save, true, 'nothing to save');
      await page.close();
    });
  }
});

describe('what cannot be viewed clears the screen and says why', () => {
  const kUnreadable = [
    {name: 'a folder', says: /^adir is a folder, not a file\.$/, path: () => {
      fs.mkdirSync(path.join(work, 'adir'), {recursive: true});
      return path.join(work, 'adir');
    }},
    {name: 'a file gone before it was read', path: () => path.join(work, 'gone.001'),
     says: /^gone\.001 could not be read: it is a folder, or it is no longer there\.$/},
    // An image opened by mistake would read as hundreds of junk cells.
    {name: 'a PNG image', says: /^picture\.png is a PNG image, not a cell file\.$/, path: () => {
      const png = path.join(work, 'picture.png');
      fs.writeFileSync(png, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                                           fs.readFileSync(kDemo)]));
      return png;
    }},
  ];
  for (const c of kUnreadable) {
    test(c.name, async () => {
      const page = await OpenPage();
      await page.click('#demo');
      await ProgramWaiting(page);
      await DropPaths(page, [c.path()]);
      await page.waitForFunction(() => document.body.dataset.state === 'idle', {timeout: 10000});
      assert.match(await StatusText(page), c.says);
      const shown = await CanvasPixels(page);
      assert.ok(shown.rgb.every((b) => b === 0), 'the screen is blank');
      const disabled = await page.$$eval('#save, .keys button', (all) => all.map((b) => b.disabled));
      assert.deepEqual(disabled, Array(6).fill(true), 'Save and the key buttons are off');
      assert.equal(await page.$eval('#screen-text', (e) => e.textContent), '');
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

test('of two files dropped the first is opened, and the page says so', async () => {
  const native = RunNative(FixturePath('pictures'), []);
  const page = await OpenPage();
  await DropPaths(page, [FixturePath('pictures'), FixturePath('twenty')]);
  await ProgramWaiting(page);
  AssertSameScreen(await CanvasPixels(page), native.screen);
  assert.match(await page.$eval('#note', (e) => e.textContent),
               /^Only the first of the 2 files dropped is opened\./);
  await page.close();
});

test('a file without a name is named as such', async () => {
  const page = await OpenPage();
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array([0])], ''));
    const input = document.getElementById('file');
    input.files = transfer.files;
    input.dispatchEvent(new Event('change'));
  });
  await ProgramWaiting(page);
  // The file's name alone until a cell is shown.
  assert.equal(await StatusText(page), 'unnamed file');
  await page.close();
});

test('the key buttons work only while a program runs', async () => {
  const page = await OpenPage();
  const KeyButtonsOff = () => page.$$eval('.keys button', (all) => all.map((b) => b.disabled));
  assert.deepEqual(await KeyButtonsOff(), Array(5).fill(true), 'before the first run');
  await ChooseFile(page, FixturePath('pictures'));
  await ProgramWaiting(page);
  assert.deepEqual(await KeyButtonsOff(), Array(5).fill(false), 'while it runs');
  await page.click('.keys button[data-key="Escape"]');
  await ProgramEnded(page);
  assert.deepEqual(await KeyButtonsOff(), Array(5).fill(true), 'after it ended');
  await page.close();
});

test('after saving the screen the keys reach the program again', async () => {
  const native = RunNative(FixturePath('pictures'), ['Right']);
  const page = await OpenPage();
  await ChooseFile(page, FixturePath('pictures'));
  await ProgramWaiting(page);
  await page.click('#save');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  await page.keyboard.press('ArrowRight');
  await ProgramWaiting(page);
  AssertSameScreen(await CanvasPixels(page), native.screen);
  await page.close();
});

// The status line native --list gives for cell `index` of `file`, named `name`.
function ListedStatus(file, index, name) {
  const run = spawnSync(kNative, ['--list', '--json', file], {encoding: 'utf8'});
  assert.equal(run.status, 0, run.stderr);
  const {cells} = JSON.parse(run.stdout);
  const cell = cells[index];
  const count = `${cells.length} ${cells.length === 1 ? 'cell' : 'cells'}`;
  return `${name} \u2014 cell ${index} (${count}) \u00b7 ${cell.width}x${cell.height} \u00b7 ` +
         `offset ${cell.offset} \u00b7 ${cell.status}`;
}

describe('the status line names the cell shown as --list does', () => {
  const kShown = [
    {file: 'pictures', keys: [], index: 0},
    {file: 'pictures', keys: ['End'], index: 2},
    {file: 'check_failed_later', keys: ['Right'], index: 1},
    {file: 'twenty', keys: ['Right', 'Right', 'Right', 'Left'], index: 2},
  ];
  for (const c of kShown) {
    test(`${c.file} after ${c.keys.join(', ') || 'no key'}`, async () => {
      const page = await OpenPage();
      await ChooseFile(page, FixturePath(c.file));
      await ProgramWaiting(page);
      for (const key of c.keys) {
        await page.keyboard.press(kPressed[key]);
        await ProgramWaiting(page);
      }
      assert.equal(await StatusText(page), ListedStatus(FixturePath(c.file), c.index, `${c.file}.001`));
      await page.close();
    });
  }
});

// The canvas's size on the page in device pixels, its box's scroll position, and how the
// browser scales it.
const Shown = (page) => page.evaluate(() => {
  const canvas = document.getElementById('screen');
  const box = document.getElementById('screen-box');
  const rect = canvas.getBoundingClientRect();
  return {width: rect.width * devicePixelRatio, height: rect.height * devicePixelRatio,
          left: box.scrollLeft, top: box.scrollTop,
          rendering: getComputedStyle(canvas).imageRendering};
});

test('zoom by whole multiples at 4:3 and pan, the program seeing none of it', async () => {
  const native = RunNative(FixturePath('pictures'), []);
  const page = await OpenPage();
  await ChooseFile(page, FixturePath('pictures'));
  await ProgramWaiting(page);
  const Size = async () => {
    const {width, height} = await Shown(page);
    return [width, height];
  };
  // 1024 x 768: twice the picture's size fits, three times does not.
  assert.deepEqual(await Size(), [640, 480]);
  // Zoomed, each pixel is whole device pixels, 6/5 as many rows as columns rounded.
  for (const [key, size] of [['+', [960, 800]], ['=', [1280, 1000]], ['-', [960, 800]],
                             ['-', [640, 480]], ['-', [640, 480]], ['+', [960, 800]],
                             ['0', [640, 480]]]) {
    await page.keyboard.press(key);
    assert.deepEqual(await Size(), size, `after ${key}`);
  }
  assert.equal((await Shown(page)).rendering, 'pixelated');
  // The wheel zooms around the pointer: the pixel under it stays under it.
  const at = await page.$eval('#screen', (canvas) => {
    const rect = canvas.getBoundingClientRect();
    return {x: Math.round(rect.left + rect.width * 0.7), y: Math.round(rect.top + rect.height * 0.6)};
  });
  const PixelUnder = () => page.$eval('#screen', (canvas, {x, y}) => {
    const rect = canvas.getBoundingClientRect();
    return [((x - rect.left) / rect.width) * canvas.width, ((y - rect.top) / rect.height) * canvas.height];
  }, at);
  // From three times, where the picture is wider than its box, on to four.
  await page.keyboard.press('+');
  const before = await PixelUnder();
  await page.mouse.move(at.x, at.y);
  await page.mouse.wheel({deltaY: -100});
  assert.deepEqual(await Size(), [1280, 1000], 'the wheel zoomed in');
  const after = await PixelUnder();
  assert.ok(Math.abs(after[0] - before[0]) < 1 && Math.abs(after[1] - before[1]) < 1,
            `pixel ${before} under the pointer, then ${after}`);
  // Ctrl+arrows and a drag pan.
  const start = await Shown(page);
  await page.keyboard.down('Control');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.up('Control');
  const panned = await Shown(page);
  assert.ok(panned.left < start.left && panned.top < start.top, 'Ctrl+Left and Ctrl+Up panned');
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(at.x - 50, at.y - 40, {steps: 5});
  await page.mouse.up();
  const dragged = await Shown(page);
  assert.deepEqual([dragged.left - panned.left, dragged.top - panned.top], [50, 40], 'the drag panned');
  // None of it reached the program: its screen is the first picture still, and it takes
  // the next key as ever.
  AssertSameScreen(await CanvasPixels(page), native.screen);
  await page.keyboard.press('ArrowRight');
  await ProgramWaiting(page);
  AssertSameScreen(await CanvasPixels(page), RunNative(FixturePath('pictures'), ['Right']).screen);
  await page.close();
});

test('the zoom keys keep a small picture in view', async () => {
  const page = await OpenPage();
  await ChooseFile(page, FixturePath('twenty'));
  await ProgramWaiting(page);
  // Cell 0 is 16 x 40 pixels in the screen's top-left corner.
  for (let i = 0; i < 4; ++i) await page.keyboard.press('+');
  const seen = await page.evaluate(() => {
    const canvas = document.getElementById('screen').getBoundingClientRect();
    const box = document.getElementById('screen-box').getBoundingClientRect();
    const x = canvas.left + (8 / 320) * canvas.width;
    const y = canvas.top + (20 / 200) * canvas.height;
    return {zoomed: canvas.width, inView: x > box.left && x < box.right && y > box.top && y < box.bottom};
  });
  assert.equal(seen.zoomed, 320 * 6);
  assert.ok(seen.inView, 'the middle of the picture is in the box');
  await page.close();
});

test('f fills the box with the cell, and another cell goes back to fit unless z keeps the zoom', async () => {
  const page = await OpenPage();
  await ChooseFile(page, FixturePath('twenty'));
  await ProgramWaiting(page);
  const Width = () => page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().width * devicePixelRatio);
  const fit = await Width();
  // Cell 0 is 16 x 40: 40 rows of 6/5 rounded fill the box's height first.
  await page.keyboard.press('f');
  const filled = await Width();
  assert.ok(filled > fit * 2 && filled % 320 === 0, `fit ${fit}, the cell filling ${filled}`);
  await page.keyboard.press('ArrowRight');
  await ProgramWaiting(page);
  assert.equal(await Width(), fit, 'the next cell at fit');
  await page.keyboard.press('f');
  await page.keyboard.press('z');
  const kept = await Width();
  await page.keyboard.press('ArrowRight');
  await ProgramWaiting(page);
  assert.equal(await Width(), kept, 'kept with z');
  await page.close();
});

describe('in text mode and at the program\'s prompts every key is the program\'s', () => {
  // Each key a zoom or go-to key over a picture; here it ends the run as any key does.
  const kPrompts = [
    {name: 'missing-file lines', file: 'empty', keys: [], key: '+'},
    {name: 'missing-file lines', file: 'empty', keys: [], key: '0'},
    {name: 'failure report', file: 'overflow', keys: ['Right'], key: '-'},
  ];
  for (const c of kPrompts) {
    test(`${c.name}: ${c.key}`, async () => {
      const page = await OpenPage();
      await ChooseFile(page, FixturePath(c.file));
      await ProgramWaiting(page);
      for (const key of c.keys) await page.keyboard.press(kPressed[key]);
      // The report ignores keys for a moment: the key is pressed until it is taken.
      await page.waitForFunction((key) => {
        document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true}));
        return document.body.dataset.state === 'ended';
      }, {polling: 100, timeout: 10000}, c.key);
      await page.close();
    });
  }

  test('a notice over the banner: Ctrl+G and + reach the program, then over a picture not', async () => {
    const page = await OpenPage();
    await ChooseFile(page, FixturePath('check_failed_first'));
    await ProgramWaiting(page);
    const State = () => page.evaluate(() => ({
      prompt: !document.getElementById('goto').hidden,
      width: document.getElementById('screen').getBoundingClientRect().width,
    }));
    const text = await State();
    for (const key of ['+', '=']) await page.keyboard.press(key);
    await page.keyboard.down('Control');
    await page.keyboard.press('g');
    await page.keyboard.up('Control');
    await ProgramWaiting(page);
    assert.deepEqual(await State(), text, 'no zoom and no prompt in text mode');
    await page.keyboard.press('ArrowRight');
    await ProgramWaiting(page);
    const picture = await State();
    await page.keyboard.press('+');
    assert.ok((await State()).width > picture.width, 'over the picture + zooms');
    await page.close();
  });
});

// Opens the go-to prompt with Ctrl+G and types `typed` into it.
async function GoTo(page, typed) {
  await page.keyboard.down('Control');
  await page.keyboard.press('g');
  await page.keyboard.up('Control');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'goto-cell');
  await page.keyboard.type(typed);
}

describe('Ctrl+G goes to cell N by Home and N Rights', () => {
  const kTargets = [
    {typed: '5', keys: ['Right', 'Right', 'Right', 'Right', 'Right'], index: 5},
    {typed: '0', keys: [], index: 0},
    {typed: '99', keys: ['End'], index: 19},
    {typed: '12x', keys: Array(12).fill('Right'), index: 12},
  ];
  for (const c of kTargets) {
    test(`typed ${c.typed}`, async () => {
      const file = FixturePath('twenty');
      const native = RunNative(file, c.keys);
      const page = await OpenPage();
      await ChooseFile(page, file);
      await ProgramWaiting(page);
      // From a cell other than the first, so that Home is seen to be typed.
      await page.keyboard.press('ArrowRight');
      await ProgramWaiting(page);
      await GoTo(page, c.typed);
      await page.keyboard.press('Enter');
      await page.waitForFunction((line) => document.getElementById('status').textContent === line,
                                 {timeout: 10000}, ListedStatus(file, c.index, 'twenty.001'));
      await ProgramWaiting(page);
      AssertSameScreen(await CanvasPixels(page), native.screen);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen',
                   'keys go to the program again');
      await page.close();
    });
  }

  test('Esc closes the prompt and reaches nothing', async () => {
    const native = RunNative(FixturePath('twenty'), ['Right']);
    const page = await OpenPage();
    await ChooseFile(page, FixturePath('twenty'));
    await ProgramWaiting(page);
    await GoTo(page, '7');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#goto', (e) => e.hidden), true, 'the prompt is closed');
    await page.keyboard.press('ArrowRight');
    await ProgramWaiting(page);
    // Esc would have ended the run; the Right after it shows cell 1.
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'waiting');
    AssertSameScreen(await CanvasPixels(page), native.screen);
    await page.close();
  });
});

test('an idle page comes to rest: no timer, interval or frame left pending', async () => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    // Every way the page can ask to run again by the clock, held while pending.
    const pending = new Set();
    window.pendingWakeUps = () => [...pending];
    const track = (setName, clearName, once) => {
      const set = window[setName]?.bind(window);
      const clear = window[clearName]?.bind(window);
      if (!set) return;
      window[setName] = (callback, ...rest) => {
        let id;
        const run = (...args) => {
          if (once) pending.delete(`${setName} ${id}`);
          return callback(...args);
        };
        id = set(run, ...rest);
        pending.add(`${setName} ${id}`);
        return id;
      };
      window[clearName] = (id) => {
        pending.delete(`${setName} ${id}`);
        return clear(id);
      };
    };
    track('setTimeout', 'clearTimeout', true);
    track('setInterval', 'clearInterval', false);
    track('requestAnimationFrame', 'cancelAnimationFrame', true);
    track('requestIdleCallback', 'cancelIdleCallback', true);
  });
  await page.setViewport(kDesktop);
  await page.goto(pathToFileURL(kPage).href);
  await page.click('#demo');
  await ProgramWaiting(page);
  // With nothing pending nothing runs until an event comes, and a wake-up by the clock keeps
  // one pending for ever; what start-up left (a one-off) is waited for. Asked from here, so
  // that the asking sets no timer in the page.
  const deadline = Date.now() + 5000;
  let pending;
  while ((pending = await page.evaluate(() => window.pendingWakeUps())).length > 0 &&
         Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 50));
  assert.deepEqual(pending, [], 'wake-ups pending while the program waits for a key');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'waiting');
  await page.close();
});

describe('a dropped file is watched', () => {
  test('a change saved to it runs it again at the cell shown', async () => {
    const file = path.join(work, 'watched.001');
    fs.copyFileSync(FixturePath('twenty'), file);
    const native = RunNative(FixturePath('pictures'), ['Right', 'Right']);
    const page = await OpenPage();
    await DropPaths(page, [file]);
    await ProgramWaiting(page);
    await page.keyboard.press('ArrowRight');
    await ProgramWaiting(page);
    await page.keyboard.press('ArrowRight');
    await ProgramWaiting(page);
    // The browser reports changes once it has begun to watch, about two seconds on.
    await page.waitForFunction(
        () => /^Watching watched\.001/.test(document.getElementById('note').textContent),
        {timeout: 10000});
    fs.writeFileSync(file, fs.readFileSync(FixturePath('pictures')));
    await page.waitForFunction((line) => document.getElementById('status').textContent === line,
                               {timeout: 10000}, ListedStatus(FixturePath('pictures'), 2, 'watched.001'));
    await ProgramWaiting(page);
    AssertSameScreen(await CanvasPixels(page), native.screen);
    await page.close();
  });

  // On a touch screen there is no dropping to suggest instead.
  for (const [viewport, says] of [[kDesktop, /cannot be watched: drop one/], [kPhone, /^$/]]) {
    const size = `${viewport.width} x ${viewport.height}`;
    test(`a file from the Open button is not, and the page says so at ${size}`, async () => {
      const page = await OpenPage(undefined, viewport);
      await ChooseFile(page, FixturePath('pictures'));
      await ProgramWaiting(page);
      assert.match(await page.$eval('#note', (e) => e.textContent), says);
      await page.close();
    });
  }
});
