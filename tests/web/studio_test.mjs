// The page's Inspect view in a real browser, held against the tools: its thumbnails and
// magnified cell against `cellview --export`, the read-out against the row-pair layout
// worked out here from `cellview --list`, a saved edit against `cellpack` of the same edit of
// the export. Run by ctest with the paths in the environment: CELLVIEW_BINARY, CELLVIEW_PACK,
// CELLVIEW_PAGE, CELLVIEW_PAGE_FIXTURES, CELLVIEW_DEMO.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {CanvasPixels, ProgramWaiting} from './browser.mjs';
import {ReadPng, WritePalettePng} from './png.mjs';
import {
  AssertSampled, CanvasOf, Download, Export, FixturePath, Inspect, kDemo, kPack, Layout, List,
  Named, OpenPage, PixelOf, PointAt, Run, StudioSession, Text,
} from './studio_page.mjs';

const work = StudioSession('cellview-studio-test-');


const demo = Export(kDemo);
const table = List(kDemo);
// A colour other than that of pixel (x, y) of the demo's cell `index`, and its key.
function OtherColour(index, x, y) {
  const png = demo.png(index);
  const colour = (png.indices[y * png.width + x] + 1) % 4;
  return {colour, key: String(colour + 1), rgb: [...png.palette.subarray(colour * 3, colour * 3 + 3)]};
}

describe('the studio on the demo', () => {

  test('every thumbnail is its exported picture, whole or shrunk by a whole factor', async () => {
    const page = await Inspect(null);
    for (const [index, cell] of demo.manifest.cells.entries()) {
      const tile = await Named(page, `Cell ${index}`);
      const label = await tile.evaluate((element) => element.textContent);
      if (cell.file.endsWith('.png')) {
        const png = demo.png(index);
        AssertSampled(await CanvasOf(await tile.$('canvas')), png, `thumbnail of cell ${index}`);
        assert.match(label, new RegExp(`^${index} ${png.width} x ${png.height}`));
      } else {
        const reason = cell.checkWord !== 0 ? 'check failed' : 'no pixels';
        assert.match(label, new RegExp(`^${index} ${reason}`));
      }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // Cell, pixels under the pointer: the left and right halves, a pair's ends, a rounded half
  // width (13 drawn as 16), a wide cell's middle.
  const kPointed = [
    [1, [[0, 0], [3, 0], [4, 0], [7, 5], [8, 5], [11, 9], [15, 15]]],
    [6, [[0, 0], [12, 3], [16, 0], [19, 7], [31, 23]]],
    [5, [[0, 0], [199, 50], [200, 50], [203, 51], [399, 99]]],
  ];

  test('the magnified cell, and the byte and bits under the pointer', async () => {
    const page = await Inspect(null);
    for (const [index, pixels] of kPointed) {
      await (await Named(page, `Cell ${index}`)).click();
      const zoom = await Named(page, `Cell ${index} magnified`, 'image');
      const png = demo.png(index);
      const {shrink} = AssertSampled(await CanvasOf(zoom), png, `cell ${index} magnified`);
      assert.equal(shrink, 1);
      assert.equal(await page.$eval('#studio-readout', (e) => e.getAttribute('role')), 'status');
      for (const [x, y] of pixels) {
        await PointAt(page, x, y);
        const {byte, bits, pair, half} = Layout(table[index].offset, table[index].half, x, y);
        const colour = png.indices[y * png.width + x];
        assert.match(await Text(page, '#studio-readout'),
                     new RegExp(`^x ${x}, y ${y}, index ${colour}, byte ${byte}, bits ${bits} \\(row ${y}, pair ${pair}, the ${half} half's byte`),
                     `cell ${index} (${x}, ${y})`);
      }
    }
    await page.close();
  });

  test('zoom in and out by whole factors, and the read-out follows', async () => {
    const page = await Inspect(null);
    await (await Named(page, 'Cell 0')).click();
    const png = demo.png(0);
    const fit = AssertSampled(await CanvasOf(await page.$('#studio-zoom')), png, 'fitted').scale;
    for (const [control, scale] of [['Zoom in', fit + 1], ['Zoom in', fit + 2], ['Zoom out', fit + 1]]) {
      await (await Named(page, control)).click();
      assert.equal(AssertSampled(await CanvasOf(await page.$('#studio-zoom')), png, control).scale, scale);
    }
    // Either corner of the larger picture can be scrolled to and pointed at.
    for (const [x, y, left, top] of [[319, 199, 1e6, 1e6], [0, 0, 0, 0]]) {
      await page.$eval('#studio-zoom-box', (box, left, top) => box.scrollTo(left, top), left, top);
      await PointAt(page, x, y);
      const {byte, bits} = Layout(table[0].offset, table[0].half, x, y);
      assert.match(await Text(page, '#studio-readout'),
                   new RegExp(`^x ${x}, y ${y}, index ${png.indices[y * 320 + x]}, byte ${byte}, bits ${bits} `));
    }
    await page.keyboard.press('0');
    assert.equal(AssertSampled(await CanvasOf(await page.$('#studio-zoom')), png, 'fitted again').scale, fit);
    await page.close();
  });

  test('a painted pixel saves as cellpack packs the same edit; undo gives the original back', async () => {
    const page = await Inspect(null);
    const index = 2;
    const [x, y] = [5, 7];
    const png = demo.png(index);
    const colour = (png.indices[y * png.width + x] + 1) % 4;
    await (await Named(page, `Cell ${index}`)).click();
    await page.keyboard.press(String(colour + 1));
    await PointAt(page, x, y, true);
    // On the magnified canvas at once.
    const zoom = await CanvasOf(await page.$('#studio-zoom'));
    assert.deepEqual(PixelOf(zoom, x, y), [...png.palette.subarray(colour * 3, colour * 3 + 3)]);

    const saved = await Download(page, await Named(page, 'Save'));
    assert.equal(saved.name, 'cells.001');
    const edited = Buffer.from(png.indices);
    edited[y * png.width + x] = colour;
    const name = path.join(demo.dir, demo.manifest.cells[index].file);
    const original = fs.readFileSync(name);
    fs.writeFileSync(name, WritePalettePng(png.width, png.height, edited, png.palette));
    const packed = path.join(work, 'packed.001');
    try {
      Run(kPack, [packed, demo.dir]);
    } finally {
      fs.writeFileSync(name, original);
    }
    assert.ok(saved.bytes.equals(fs.readFileSync(packed)), 'the saved file is what cellpack makes of the edited export');
    const demoBytes = fs.readFileSync(kDemo);
    const changed = [...demoBytes.keys()].filter((i) => demoBytes[i] !== saved.bytes[i]);
    assert.deepEqual(changed, [Layout(table[index].offset, table[index].half, x, y).byte]);

    await (await Named(page, 'Undo')).click();
    assert.ok((await Download(page, await Named(page, 'Save'))).bytes.equals(demoBytes), 'undone');
    await (await Named(page, 'Redo')).click();
    assert.ok((await Download(page, await Named(page, 'Save'))).bytes.equals(saved.bytes), 'redone');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // The region joined side by side to (x, y) in its colour, worked out here on the export.
  function Filled(png, x, y, colour) {
    const indices = Buffer.from(png.indices);
    const target = indices[y * png.width + x];
    const pending = [[x, y]];
    while (pending.length > 0) {
      const [px, py] = pending.pop();
      if (px < 0 || py < 0 || px >= png.width || py >= png.height || indices[py * png.width + px] !== target) continue;
      indices[py * png.width + px] = colour;
      pending.push([px - 1, py], [px + 1, py], [px, py - 1], [px, py + 1]);
    }
    return indices;
  }

  // Cell, where the fill starts: the open background, a closed shape inside a picture.
  const kFills = [[1, [0, 0]], [2, [12, 12]], [0, [160, 20]]];

  test('fill paints the region joined to the pixel, and undo takes it back', async () => {
    const page = await Inspect(null);
    await page.keyboard.press('f');
    for (const [index, [x, y]] of kFills) {
      await (await Named(page, `Cell ${index}`)).click();
      const paint = OtherColour(index, x, y);
      await page.keyboard.press(paint.key);
      await PointAt(page, x, y, true);
      const png = demo.png(index);
      const expected = Filled(png, x, y, paint.colour);
      const shown = await CanvasOf(await page.$('#studio-zoom'));
      for (let i = 0; i < expected.length; ++i)
        assert.deepEqual(PixelOf(shown, i % png.width, Math.floor(i / png.width)),
                         [...png.palette.subarray(expected[i] * 3, expected[i] * 3 + 3)], `cell ${index}: pixel ${i}`);
      await (await Named(page, 'Undo')).click();
      AssertSampled(await CanvasOf(await page.$('#studio-zoom')), png, `cell ${index} after undo`);
    }
    const saved = await Download(page, await Named(page, 'Save'));
    assert.ok(saved.bytes.equals(fs.readFileSync(kDemo)), 'all undone');
    await page.close();
  });

  test('Export PNG writes the image the export writes', async () => {
    const page = await Inspect(null);
    for (const index of [0, 1, 5, 6]) {
      await (await Named(page, `Cell ${index}`)).click();
      const exported = await Download(page, await Named(page, 'Export PNG'));
      assert.equal(exported.name, `cell-${String(index).padStart(4, '0')}.png`);
      const mine = ReadPng(exported.bytes);
      const theirs = demo.png(index);
      for (const field of ['width', 'height', 'depth'])
        assert.equal(mine[field], theirs[field], `cell ${index}: ${field}`);
      assert.ok(mine.palette.equals(theirs.palette), `cell ${index}: palette`);
      assert.ok(mine.indices.equals(theirs.indices), `cell ${index}: pixels`);
    }
    await page.close();
  });

  test('Run from here runs the edited bytes at the chosen cell', async () => {
    const page = await Inspect(null);
    const index = 3;
    const paint = OtherColour(index, 0, 0);
    await (await Named(page, `Cell ${index}`)).click();
    await page.keyboard.press(paint.key);
    await PointAt(page, 0, 0, true);
    await (await Named(page, 'Run from here')).click();
    await page.waitForFunction(() => document.body.dataset.view === 'run');
    await ProgramWaiting(page);
    const png = demo.png(index);
    const screen = await CanvasPixels(page);
    assert.deepEqual([screen.width, screen.height], [320, 200]);
    for (let y = 0; y < png.height; ++y)
      for (let x = 0; x < png.width; ++x)
        assert.deepEqual(PixelOf(screen, x, y), x === 0 && y === 0 ? paint.rgb : PixelOf(png, x, y), `(${x}, ${y})`);
    assert.match(await Text(page, '#status'), /\(edited\)/);
    // Back in the studio, the edit and its history are still there: Undo takes it back.
    await (await Named(page, 'Inspect')).click();
    await page.waitForFunction(() => !document.getElementById('studio').hidden);
    assert.equal(await Text(page, '#studio-title'), `Cell ${index}`);
    assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), 0, 0), paint.rgb);
    await (await Named(page, 'Undo')).click();
    assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), 0, 0), PixelOf(png, 0, 0));
    assert.ok((await Download(page, await Named(page, 'Save'))).bytes.equals(fs.readFileSync(kDemo)), 'undone');
    await page.close();
  });

  test('keyboard alone: choose, move over the pixels, paint, undo', async () => {
    const page = await Inspect(null);
    await (await Named(page, 'Cell 0')).focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Cell 2');
    assert.equal(await Text(page, '#studio-title'), 'Cell 2');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'studio-zoom');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    const {byte, bits} = Layout(table[2].offset, table[2].half, 1, 1);
    assert.match(await Text(page, '#studio-readout'), new RegExp(`^x 1, y 1, index \\d, byte ${byte}, bits ${bits} `));
    const paint = OtherColour(2, 1, 1);
    await page.keyboard.press(paint.key);
    await page.keyboard.press('Space');
    assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), 1, 1), paint.rgb);
    await page.keyboard.down('Control');
    await page.keyboard.press('z');
    await page.keyboard.up('Control');
    assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), 1, 1), PixelOf(demo.png(2), 1, 1));
    await page.close();
  });
});

// Cell and what its thumbnail says of it.
const kSharedLabels = [[0, '0 16 x 4'], [1, '1 16 x 4'], [2, '2 8 x 10, cut short'], [3, '3 overflow'], [4, '4 past end']];

test('bytes two cells share, rows past the end of the file, and the labels of each status', async () => {
  const file = FixturePath('shared');
  const shared = List(file);
  const page = await Inspect(file);
  for (const [index, label] of kSharedLabels)
    assert.equal(await Text(page, `.studio-tile[data-index="${index}"] .studio-label`), label);
  assert.match(await Text(page, '#studio-facts'), /Its rows share bytes with cell 1: painting here changes it too\./);
  await PointAt(page, 2, 1, true);
  assert.match(await Text(page, '#studio-note'), /also read by cell 1, which changes too/);
  const [first, second] = [await CanvasOf(await (await Named(page, 'Cell 0')).$('canvas')),
                           await CanvasOf(await (await Named(page, 'Cell 1')).$('canvas'))];
  assert.ok(first.rgb.equals(second.rgb), 'both thumbnails show the edit');

  await (await Named(page, 'Cell 2')).click();
  assert.match(await Text(page, '#studio-facts'), /The file ends in row 2/);
  await PointAt(page, 3, 5, true);
  assert.match(await Text(page, '#studio-readout'), /past the end of the file/);
  assert.match(await Text(page, '#studio-note'), /only the pixels the file stores can be painted/);
  const saved = await Download(page, await Named(page, 'Save'));
  const bytes = fs.readFileSync(file);
  const changed = [...bytes.keys()].filter((i) => bytes[i] !== saved.bytes[i]);
  assert.equal(saved.bytes.length, bytes.length);
  assert.deepEqual(changed, [Layout(shared[0].offset, shared[0].half, 2, 1).byte], 'only the shared byte changed');

  await (await Named(page, 'Cell 3')).click();
  assert.equal(await page.$eval('#studio-export', (b) => b.disabled), true, 'no PNG of an overflow');
  assert.match(await Text(page, '#studio-readout'), /overflow, nothing to magnify/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a file without cells: the studio says so', async () => {
  for (const name of ['empty', 'one_byte']) {
    const page = await Inspect(FixturePath(name));
    assert.match(await Text(page, '#studio-note'), /no cells to show/);
    assert.equal(await page.$$eval('.studio-tile', (tiles) => tiles.length), 0);
    assert.deepEqual(page.errors, [], name);
    await page.close();
  }
});

test('the largest table: opens within bounds, drawn only where on show, every cell reachable', async () => {
  const file = FixturePath('most');
  const list = List(file);
  assert.equal(list.length, 3276);
  const page = await Inspect(file);
  const opened = await page.evaluate(() =>
      performance.getEntriesByName('cellview-thumbnails')[0].startTime - performance.getEntriesByName('cellview-inspect')[0].startTime);
  console.log(`Inspect of 3,276 cells to the first thumbnails: ${opened.toFixed(1)} ms`);
  assert.ok(opened < 5000, `${opened} ms`);
  assert.ok(await page.$$eval('.studio-tile', (tiles) => tiles.length) < 300, 'thumbnails only where on show');

  await (await Named(page, 'Cell 0')).focus();
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Cell 3275');
  await page.$eval('#studio-goto', (input) => {
    input.value = '1234';
    input.dispatchEvent(new Event('input'));
  });
  assert.equal(await Text(page, '#studio-title'), 'Cell 1234');
  assert.match(await Text(page, '#studio-rows [aria-current="true"]'), new RegExp(`^1234${list[1234].offset}`));
  await Named(page, 'Cell 1234');

  // A run at cell 40: more Rights than a keyboard buffer holds, none lost.
  const most = Export(file);
  await page.$eval('#studio-goto', (input) => {
    input.value = '40';
    input.dispatchEvent(new Event('input'));
  });
  await (await Named(page, 'Run from here')).click();
  await page.waitForFunction(() => document.body.dataset.state === 'waiting', {timeout: 20000});
  const png = most.png(40);
  const screen = await CanvasPixels(page);
  for (let y = 0; y < png.height; ++y)
    for (let x = 0; x < png.width; ++x) assert.deepEqual(PixelOf(screen, x, y), PixelOf(png, x, y), `(${x}, ${y})`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('Inspect opens a file on the cell its run shows, then keeps the cell chosen', async () => {
  const page = await Inspect(null);
  await (await Named(page, 'Run')).click();
  await ProgramWaiting(page);
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => /cell 1\b/.test(document.getElementById('status').textContent));
  // The same file: the studio's own choice stands.
  await (await page.$('aria/Inspect[role="button"]')).click();
  await page.waitForFunction(() => performance.getEntriesByName('cellview-thumbnails').length > 1);
  assert.equal(await Text(page, '#studio-title'), 'Cell 0');
  await page.close();

  const fresh = await OpenPage();
  await fresh.click('#demo');
  await ProgramWaiting(fresh);
  await fresh.keyboard.press('ArrowRight');
  await fresh.waitForFunction(() => /cell 1\b/.test(document.getElementById('status').textContent));
  await (await fresh.$('aria/Inspect[role="button"]')).click();
  await fresh.waitForFunction(() => performance.getEntriesByName('cellview-thumbnails').length > 0);
  assert.equal(await Text(fresh, '#studio-title'), 'Cell 1');
  await fresh.close();
});

test('the studio\'s controls carry the names screen readers and tests find them by', async () => {
  const page = await Inspect(null);
  for (const name of ['Replace with PNG…', 'Add cell', 'Duplicate cell', 'Delete cell', 'Resize cell…',
                      'Export all', 'Save', 'Save as…', 'Play'])
    await Named(page, name);
  for (const name of ['Pencil', 'Fill', 'Line', 'Rectangle', 'Select', 'Pick', 'Look'])
    await Named(page, name, 'radio');
  await page.close();
});

test('a phone-sized run: touch to choose and paint, nothing wider than the screen', async () => {
  const viewport = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2};
  const page = await Inspect(null, viewport);
  if (process.env.CELLVIEW_SCREENSHOTS)
    await page.screenshot({path: path.join(process.env.CELLVIEW_SCREENSHOTS, 'studio-phone.png'), fullPage: true});
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
  for (const name of ['Run', 'Run from here', 'Save', 'Export PNG', 'Undo', 'Redo']) {
    const box = await (await Named(page, name)).boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= viewport.width, `${name} within the screen`);
  }
  await (await Named(page, 'Cell 1')).tap();
  assert.equal(await Text(page, '#studio-title'), 'Cell 1');
  const paint = OtherColour(1, 4, 4);
  await page.keyboard.press(paint.key);
  const zoom = await page.$('#studio-zoom');
  const TapPixel = async () => {
    await zoom.evaluate((canvas) => canvas.scrollIntoView());
    const box = await zoom.boundingBox();
    const shown = await CanvasOf(zoom);
    await page.touchscreen.tap(box.x + (4.5 * box.width) / shown.width, box.y + (4.5 * box.height) / shown.height);
  };
  // On a touch screen the tool is Look at first: a touch reads the pixel and paints nothing.
  await TapPixel();
  assert.deepEqual(PixelOf(await CanvasOf(zoom), 4, 4), PixelOf(demo.png(1), 4, 4));
  assert.match(await Text(page, '#studio-readout'), /^x 4, y 4, /);
  assert.equal(await page.$eval('#studio-undo', (b) => b.disabled), true);
  await (await Named(page, 'Pencil', 'radio')).tap();
  await TapPixel();
  assert.deepEqual(PixelOf(await CanvasOf(zoom), 4, 4), paint.rgb);
  assert.equal(await page.$eval('#studio-undo', (b) => b.disabled), false);
  assert.match(await Text(page, '#studio-readout'), new RegExp(`^x 4, y 4, index ${paint.colour}, byte \\d+`));
  await page.close();
});
