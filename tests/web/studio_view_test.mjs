// Seeing more of a cell file in the studio, in a real browser: the bytes around the pixel
// under the pointer held against the file, the cell's header and table entry marked; cells
// played in turn; a second cell beside the chosen one at the same scale. Run by ctest with
// the paths in the environment (studio_page.mjs names them).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import {CanvasOf, Export, Inspect, kDemo, Layout, List, Named, PointAt, StudioSession, Text} from './studio_page.mjs';

StudioSession('cellview-studio-view-test-');
const demo = Export(kDemo);
const table = List(kDemo);
const bytes = fs.readFileSync(kDemo);
const kPhone = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2};

// The hex pane as shown: its rows {offset, bytes}, and the offsets of the bytes marked.
async function HexPane(page) {
  return page.$eval('#studio-hex', (pane) => {
    const rows = [...pane.querySelectorAll('.hex-row')].map((row) => {
      const [offset, ...hex] = row.textContent.trim().split(/\s+/);
      return {offset: Number(offset), bytes: hex.map((byte) => parseInt(byte, 16)), data: Number(row.dataset.offset)};
    });
    const Marked = (mark) => [...pane.querySelectorAll(`.${mark}`)].map((byte) => Number(byte.dataset.at));
    return {rows, pixel: Marked('hex-pixel'), header: Marked('hex-header'), entry: Marked('hex-entry')};
  });
}

// Each row 16 bytes of the file (fewer at its end) after the offset it names; `pixel` marked
// among them, the pixel's row the fourth where the file allows.
function AssertRows(hex, pixel) {
  assert.ok(hex.rows.length > 0, 'rows shown');
  for (const row of hex.rows) {
    assert.equal(row.offset % 16, 0);
    assert.equal(row.data, row.offset);
    assert.deepEqual(row.bytes, [...bytes.subarray(row.offset, row.offset + 16)], `the row at ${row.offset}`);
  }
  assert.deepEqual(hex.pixel, [pixel]);
  const first = Math.max(0, Math.floor(pixel / 16) - 3) * 16;
  assert.equal(hex.rows[0].offset, first, `the first row for byte ${pixel}`);
}

test('the bytes around the pixel pointed at, with the header and the table entry marked', async () => {
  const page = await Inspect(null);
  const cell = table[0];
  await PointAt(page, 0, 0);
  let pixel = Layout(cell.offset, cell.half, 0, 0).byte;
  let hex = await HexPane(page);
  AssertRows(hex, pixel);
  assert.deepEqual(hex.header, [0, 1, 2, 3, 4, 5].map((i) => cell.offset + i));
  assert.deepEqual(hex.entry, [7, 8, 9], 'entry 0 follows byte 0 and the terminator');
  assert.match(await Text(page, '#studio-hex-legend'),
               new RegExp(`^Header of cell 0 at ${cell.offset} to ${cell.offset + 5}: check word 0, half width 160, rows 200\\. ` +
                          `Its table entry at 7 to 9: ${cell.offset}\\. The pixel's byte: ${pixel}\\.$`));
  // The mark follows the pointer, and the rows with it.
  await PointAt(page, 201, 117);
  pixel = Layout(cell.offset, cell.half, 201, 117).byte;
  hex = await HexPane(page);
  AssertRows(hex, pixel);
  assert.equal(hex.rows.length, 8);
  assert.deepEqual(hex.header, []);
  // By keys as well.
  await page.keyboard.press('ArrowLeft');
  AssertRows(await HexPane(page), Layout(cell.offset, cell.half, 200, 117).byte);

  await (await Named(page, 'Cell 5')).click();
  const five = table[5];
  await PointAt(page, 399, 99);
  AssertRows(await HexPane(page), Layout(five.offset, five.half, 399, 99).byte);
  await page.close();
});

test('Play shows the cells of a range in turn until pressed again', async () => {
  const page = await Inspect(null);
  await page.$eval('#studio-play-from', (input) => (input.value = '1'));
  await page.$eval('#studio-play-to', (input) => (input.value = '3'));
  await page.$eval('#studio-play-speed', (input) => (input.value = '30'));
  // The timers the page keeps running, to see that Play leaves none once stopped.
  await page.evaluate(() => {
    const [set, clear] = [window.setInterval, window.clearInterval];
    window.timers = new Set();
    window.setInterval = (...args) => {
      const id = set(...args);
      window.timers.add(id);
      return id;
    };
    window.clearInterval = (id) => {
      window.timers.delete(id);
      clear(id);
    };
  });
  await (await Named(page, 'Play')).click();
  assert.match(await Text(page, '#studio-note'), /^Playing cells 1 to 3, 30 a second/);
  const Title = (title) => page.waitForFunction((title) => document.getElementById('studio-title').textContent === title, {}, title);
  for (const title of ['Cell 1', 'Cell 2', 'Cell 3', 'Cell 1', 'Cell 2']) await Title(title);
  await (await Named(page, 'Play')).click();
  assert.equal(await page.$eval('#studio-play', (button) => button.getAttribute('aria-pressed')), 'false');
  const stopped = await Text(page, '#studio-title');
  assert.equal(await Text(page, '#studio-note'), `Stopped at ${stopped.toLowerCase()}.`);
  assert.equal(await page.evaluate(() => window.timers.size), 0, 'no timer left to play on');
  // A press on the magnified cell stops it too, on the cell shown then.
  await (await Named(page, 'Play')).click();
  await Title('Cell 1');
  await PointAt(page, 3, 3, true);
  assert.equal(await page.$eval('#studio-play', (button) => button.getAttribute('aria-pressed')), 'false');
  assert.equal(await page.evaluate(() => window.timers.size), 0, 'no timer left after the press');
  await page.close();
});

test('two cells side by side at the same scale', async () => {
  const page = await Inspect(null);
  await (await Named(page, 'Cell 1')).click();
  await (await Named(page, 'Side by side')).click();
  await (await Named(page, 'Cell 2')).click();
  assert.equal(await page.$eval('#studio-beside-frame', (frame) => frame.hidden), false);
  const [shown, besideShown] = [await CanvasOf(await page.$('#studio-zoom')), await CanvasOf(await page.$('#studio-beside'))];
  assert.deepEqual([besideShown.width, besideShown.height], [16, 16]);
  assert.ok(besideShown.rgb.equals(demo.png(1).rgb), 'cell 1 beside, as exported');
  assert.ok(shown.rgb.equals(demo.png(2).rgb), 'cell 2 chosen, as exported');
  assert.equal(besideShown.cssWidth / besideShown.width, shown.cssWidth / shown.width, 'one scale');
  assert.ok(Number.isInteger(shown.cssWidth / shown.width));
  // Both in the box at fit.
  const inBox = await page.$eval('#studio-zoom-box', (box) => {
    const outer = box.getBoundingClientRect();
    return [...box.querySelectorAll('canvas')].every((canvas) => {
      const inner = canvas.getBoundingClientRect();
      return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
    });
  });
  assert.ok(inBox, 'both fit the box');
  await (await Named(page, 'Side by side')).click();
  assert.equal(await page.$eval('#studio-beside-frame', (frame) => frame.hidden), true);
  await page.close();
});

test('on a phone: the bytes of the pixel touched, nothing wider than the screen', async () => {
  const page = await Inspect(null, kPhone);
  await (await Named(page, 'Cell 1')).tap();
  const zoom = await page.$('#studio-zoom');
  await zoom.evaluate((canvas) => canvas.scrollIntoView());
  const box = await zoom.boundingBox();
  await page.touchscreen.tap(box.x + (5.5 * box.width) / 16, box.y + (9.5 * box.height) / 16);
  const pixel = Layout(table[1].offset, table[1].half, 5, 9).byte;
  await page.waitForFunction((pixel) => document.querySelector('#studio-hex .hex-pixel')?.dataset.at === String(pixel), {}, pixel);
  AssertRows(await HexPane(page), pixel);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
  for (const name of ['Play', 'Side by side']) {
    const button = await (await Named(page, name)).boundingBox();
    assert.ok(button.x >= 0 && button.x + button.width <= kPhone.width, `${name} within the screen`);
  }
  await page.close();
});
