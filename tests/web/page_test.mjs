// The page in a real browser: for a table of cell files and keys, the canvas equals, pixel
// for pixel, the native viewer's --headless --dump of the same file and keys, and the exit
// status the page shows equals the native one. Run by ctest with the paths in the
// environment: CELLVIEW_BINARY, CELLVIEW_PAGE, CELLVIEW_PAGE_FIXTURES, CELLVIEW_DEMO.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {spawnSync} from 'node:child_process';
import {pathToFileURL} from 'node:url';

import {CanvasPixels, LaunchBrowser, ProgramEnded, ProgramWaiting} from './browser.mjs';
import {ReadPalettePng} from './png.mjs';

const kNative = process.env.CELLVIEW_BINARY;
const kPage = process.env.CELLVIEW_PAGE;
const kDemo = process.env.CELLVIEW_DEMO;
for (const [name, value] of Object.entries({kNative, kPage, kDemo}))
  assert.ok(value && fs.existsSync(value), `${name} names no file: ${value}`);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'cellview-page-test-'));
const fixtures = path.join(work, 'fixtures');
fs.mkdirSync(fixtures);
assert.equal(spawnSync(process.env.CELLVIEW_PAGE_FIXTURES, [fixtures], {stdio: 'inherit'}).status, 0);
const FixturePath = (name) => path.join(fixtures, `${name}.001`);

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
    screen: ReadPalettePng(fs.readFileSync(path.join(dir, 'screen.png'))),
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

async function OpenPage(url = pathToFileURL(kPage).href) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.setViewport({width: 1024, height: 768});
  await page.goto(url);
  return page;
}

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
    const page = await OpenPage(`http://127.0.0.1:${server.address().port}/cellview.html`);
    await page.click('#demo');
    await ProgramWaiting(page);
    await page.keyboard.press('End');
    await ProgramWaiting(page);
    AssertSameScreen(await CanvasPixels(page), native.screen);
    await page.close();
  } finally {
    server.close();
  }
});

// KeyboardEvent fields, and the key text the page sends (as page.js encodes it: 0x100 | a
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
