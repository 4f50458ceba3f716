// The studio's drawing tools in a real browser: lines and rectangles by pointer, keys and
// touch; a selection cut, copied, pasted into another cell or from the clipboard as an
// image, flipped and mirrored, each through Undo and Redo; the grids. What is saved is read
// back by `cellview --export`. Run by ctest with the paths in the environment (studio_page.mjs
// names them).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {ReadPng, WritePng} from './png.mjs';
import {CanvasOf, Download, Export, Inspect, kDemo, Named, PointAt, StudioSession, Text} from './studio_page.mjs';

const work = StudioSession('cellview-studio-draw-test-');
const demo = Export(kDemo);
const kPhone = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2};

// A cell's picture as palette indices: {width, height, indices}, copied so it can be drawn on.
const Exported = (index) => {
  const png = demo.png(index);
  return {width: png.width, height: png.height, indices: Uint8Array.from(png.indices)};
};
const Set = (picture, x, y, colour) => {
  if (x >= 0 && y >= 0 && x < picture.width && y < picture.height) picture.indices[y * picture.width + x] = colour;
};
const Copy = (picture) => ({...picture, indices: Uint8Array.from(picture.indices)});
// The pixels of the box (x, y, width, height) of `picture`, row by row.
const Part = (picture, x, y, width, height) =>
    Uint8Array.from({length: width * height}, (_, i) => picture.indices[(y + Math.floor(i / width)) * picture.width + x + (i % width)]);
function Patch(picture, x, y, width, height, pixels) {
  const patched = Copy(picture);
  for (let j = 0; j < height; ++j)
    for (let i = 0; i < width; ++i) Set(patched, x + i, y + j, pixels[j * width + i]);
  return patched;
}

// The magnified cell as palette indices, read from its canvas.
async function Shown(page) {
  const shown = await CanvasOf(await page.$('#studio-zoom'));
  const palette = demo.png(0).palette;
  const indices = new Uint8Array(shown.width * shown.height);
  for (let i = 0; i < indices.length; ++i) {
    const rgb = shown.rgb.subarray(i * 3, i * 3 + 3);
    indices[i] = [0, 1, 2, 3].find((c) => palette.subarray(c * 3, c * 3 + 3).equals(rgb));
  }
  return {width: shown.width, height: shown.height, indices};
}
async function AssertShown(page, expected, what) {
  const shown = await Shown(page);
  assert.deepEqual([shown.width, shown.height], [expected.width, expected.height], what);
  for (let i = 0; i < shown.indices.length; ++i)
    if (shown.indices[i] !== expected.indices[i])
      assert.fail(`${what}: pixel (${i % shown.width}, ${Math.floor(i / shown.width)}) is ${shown.indices[i]}, not ${expected.indices[i]}`);
}

// The file as saved, read back by the export: `expected` {index: picture}, every other cell as
// the demo has it.
let saves = 0;
async function AssertSaved(page, expected) {
  const saved = await Download(page, await Named(page, 'Save'));
  const file = path.join(work, `saved-${++saves}.001`);
  fs.writeFileSync(file, saved.bytes);
  const back = Export(file);
  for (const index of demo.manifest.cells.keys()) {
    const cell = demo.manifest.cells[index];
    if (!cell.file?.endsWith('.png')) continue;
    const want = expected[index] ?? Exported(index);
    assert.deepEqual(Buffer.from(back.png(index).indices), Buffer.from(want.indices), `cell ${index} as saved`);
  }
}

async function Drag(page, from, to) {
  await PointAt(page, from.x, from.y);
  await page.mouse.down();
  await PointAt(page, to.x, to.y);
  await page.mouse.up();
}
const Press = async (page, name) => (await Named(page, name)).click();
const Tool = async (page, name) => (await Named(page, name, 'radio')).click();
const Checked = (page, name, role = 'radio') =>
    page.$eval(`aria/${name}[role="${role}"]`, (button, role) => button.getAttribute(role === 'radio' ? 'aria-checked' : 'aria-pressed'), role);

test('lines and rectangles, outlined and filled, by pointer and by keys, saved as drawn', async () => {
  const page = await Inspect(null);
  await (await Named(page, 'Cell 3')).click();
  let expected = Exported(3);
  await page.keyboard.press('3');  // colour 2

  await Tool(page, 'Line');
  await Drag(page, {x: 0, y: 2}, {x: 9, y: 2});
  for (let x = 0; x <= 9; ++x) Set(expected, x, 2, 2);
  await AssertShown(page, expected, 'a level line');
  await Drag(page, {x: 12, y: 9}, {x: 12, y: 0});
  for (let y = 0; y <= 9; ++y) Set(expected, 12, y, 2);
  await AssertShown(page, expected, 'an upright line, drawn upwards');
  assert.match(await Text(page, '#studio-note'), /^Drew a line in cell 3: /);
  // The read-out under the pointer tells the pixel as drawn, not as it was.
  assert.match(await Text(page, '#studio-readout'), /^x 12, y 0, index 2, /);

  await page.keyboard.press('r');
  assert.equal(await Checked(page, 'Rectangle'), 'true');
  await page.keyboard.press('1');  // colour 0
  await Drag(page, {x: 20, y: 8}, {x: 14, y: 3});
  for (let y = 3; y <= 8; ++y)
    for (let x = 14; x <= 20; ++x) if (y === 3 || y === 8 || x === 14 || x === 20) Set(expected, x, y, 0);
  await AssertShown(page, expected, 'an outlined rectangle, drawn from its bottom right');

  await page.keyboard.down('Shift');
  await page.keyboard.press('R');
  await page.keyboard.up('Shift');
  assert.equal(await Checked(page, 'Filled', 'button'), 'true');
  await page.keyboard.press('4');  // colour 3
  await Drag(page, {x: 23, y: 10}, {x: 30, y: 14});
  for (let y = 10; y <= 14; ++y)
    for (let x = 23; x <= 30; ++x) Set(expected, x, y, 3);
  await AssertShown(page, expected, 'a filled rectangle');

  // By keys: Space at one end, the arrows, Space at the other; Esc drops a line under way.
  await page.keyboard.press('n');
  const beforeKeys = Copy(expected);
  await PointAt(page, 2, 5, true);  // the cursor there, and a line of one pixel drawn
  Set(expected, 2, 5, 3);
  await page.keyboard.press('Space');
  for (let i = 0; i < 5; ++i) {
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
  }
  await page.keyboard.press('Space');
  for (let i = 0; i <= 5; ++i) Set(expected, 2 + i, 5 + i, 3);
  await AssertShown(page, expected, 'a slanting line by keys');
  await page.keyboard.press('Space');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Escape');
  await AssertShown(page, expected, 'a line dropped with Esc');
  assert.equal(await page.$eval('#studio', (studio) => studio.hidden), false, 'the first Esc stays in the studio');

  // Each shape is one edit.
  const shapes = Copy(expected);
  await Press(page, 'Undo');
  await Press(page, 'Undo');
  await AssertShown(page, beforeKeys, 'two undone');
  await Press(page, 'Redo');
  await Press(page, 'Redo');
  await AssertShown(page, shapes, 'both redone');
  await AssertSaved(page, {3: shapes});
  await page.close();
});

test('a selection cut, copied, pasted into another cell, flipped and mirrored, with Undo and Redo', async () => {
  const page = await Inspect(null);
  await (await Named(page, 'Cell 3')).click();
  const three = Exported(3);
  await Tool(page, 'Select');
  await Drag(page, {x: 13, y: 9}, {x: 6, y: 6});
  assert.match(await Text(page, '#studio-note'), /^Selected 8 x 4 at x 6, y 6 of cell 3\./);
  const copied = Part(three, 6, 6, 8, 4);
  await Press(page, 'Cut');
  const cut = Patch(three, 6, 6, 8, 4, new Uint8Array(32));
  await AssertShown(page, cut, 'cut leaves colour 0');
  await Press(page, 'Undo');
  await AssertShown(page, three, 'cut undone');
  await Press(page, 'Redo');
  await AssertShown(page, cut, 'cut redone');
  await Press(page, 'Undo');

  await (await Named(page, 'Cell 6')).click();
  const six = Exported(6);
  // A single pixel pressed with Select: no selection, the cursor there.
  await PointAt(page, 20, 19, true);
  await page.keyboard.down('Control');
  await page.keyboard.press('v');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => document.getElementById('studio-note').textContent.startsWith('Pasted'));
  const pasted = Patch(six, 20, 19, 8, 4, copied);
  await AssertShown(page, pasted, 'pasted at the cursor');
  assert.match(await Text(page, '#studio-note'), /^Pasted the pixels copied, 8 x 4 at x 20, y 19, in cell 6: /);

  // What was pasted is selected: Flip and Mirror work on it.
  const part = Part(pasted, 20, 19, 8, 4);
  const flippedPart = Uint8Array.from(part, (_, i) => part[(3 - Math.floor(i / 8)) * 8 + (i % 8)]);
  const flipped = Patch(pasted, 20, 19, 8, 4, flippedPart);
  await Press(page, 'Flip');
  await AssertShown(page, flipped, 'flipped');
  const mirroredPart = Uint8Array.from(flippedPart, (_, i) => flippedPart[Math.floor(i / 8) * 8 + 7 - (i % 8)]);
  await page.keyboard.press('h');
  const mirrored = Patch(flipped, 20, 19, 8, 4, mirroredPart);
  await AssertShown(page, mirrored, 'mirrored');

  for (const [state, what] of [[flipped, 'mirror undone'], [pasted, 'flip undone'], [six, 'paste undone']]) {
    await Press(page, 'Undo');
    await AssertShown(page, state, what);
  }
  for (const [state, what] of [[pasted, 'paste redone'], [flipped, 'flip redone'], [mirrored, 'mirror redone']]) {
    await Press(page, 'Redo');
    await AssertShown(page, state, what);
  }
  assert.match(await page.$eval('#studio-undo', (button) => button.title), /^Undo the mirror in cell 6, /);

  // Without a selection, Mirror works on the whole cell.
  await PointAt(page, 0, 0, true);
  await Press(page, 'Mirror');
  const whole = Copy(mirrored);
  for (let y = 0; y < whole.height; ++y)
    for (let x = 0; x < whole.width; ++x) whole.indices[y * whole.width + x] = mirrored.indices[y * whole.width + whole.width - 1 - x];
  await AssertShown(page, whole, 'the whole cell mirrored');
  await AssertSaved(page, {6: whole});
  await page.close();
});

test('an image pasted from the clipboard with Select goes at the selection, of any width', async () => {
  const page = await Inspect(null);
  await (await Named(page, 'Cell 2')).click();
  await page.keyboard.press('s');
  await Drag(page, {x: 15, y: 22}, {x: 16, y: 23});
  const indices = Uint8Array.from({length: 12 * 3}, (_, i) => (i * 7 + 1) % 4);
  const palette = demo.png(0).palette;
  const png = WritePng(12, 3, 2, 8, [...indices].flatMap((c) => [...palette.subarray(c * 3, c * 3 + 3)]));
  await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'copied.png', {type: 'image/png'}));
    document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: transfer}));
  }, png.toString('base64'));
  await page.waitForFunction(() => document.getElementById('studio-note').textContent.startsWith('Pasted copied.png'));
  // Cut off at the cell's right and bottom edges.
  const expected = Patch(Exported(2), 15, 22, 12, 3, indices);
  await AssertShown(page, expected, 'the image pasted');
  assert.match(await Text(page, '#studio-note'), /^Pasted copied\.png, 12 x 3 at x 15, y 22, in cell 2: /);
  await Press(page, 'Undo');
  await AssertShown(page, Exported(2), 'the image undone');
  await Press(page, 'Redo');
  await AssertSaved(page, {2: expected});
  await page.close();
});

test('pixels copied are on the system clipboard as a PNG, for other programs', async () => {
  const page = await Inspect(null);
  const session = await page.createCDPSession();
  await session.send('Browser.grantPermissions', {permissions: ['clipboardReadWrite', 'clipboardSanitizedWrite'],
                                                  browserContextId: page.browserContext().id});
  await (await Named(page, 'Cell 3')).click();
  await Tool(page, 'Select');
  await Drag(page, {x: 6, y: 6}, {x: 16, y: 9});
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  // The write is under way once the copy is: read until its picture, 11 pixels wide, is there.
  const base64 = await page.evaluate(async () => {
    const deadline = performance.now() + 20000;
    while (performance.now() < deadline) {
      try {
        const [item] = await navigator.clipboard.read();
        if (item?.types.includes('image/png')) {
          const bytes = new Uint8Array(await (await item.getType('image/png')).arrayBuffer());
          if (new DataView(bytes.buffer).getUint32(16) === 11) return btoa(String.fromCharCode(...bytes));
        }
      } catch (error) {
        // Read as the write lands.
        if (error.name !== 'InvalidStateError') throw error;
      }
      await new Promise(requestAnimationFrame);
    }
    throw new Error('no picture 11 pixels wide on the clipboard');
  });
  const png = ReadPng(Buffer.from(base64, 'base64'));
  assert.deepEqual([png.width, png.height], [11, 4]);
  // The browser may write it anew (as RGB): its colours are what counts.
  const palette = demo.png(0).palette;
  const rgb = Buffer.from([...Part(Exported(3), 6, 6, 11, 4)].flatMap((c) => [...palette.subarray(c * 3, c * 3 + 3)]));
  assert.ok(png.rgb.equals(rgb), 'the pixels copied, in the palette\'s colours');
  assert.equal(await Text(page, '#studio-note'), 'Copied 11 x 4 at x 6, y 6 of cell 3.');
  await page.close();
});

test('every tool and command by key; the grids on and off', async () => {
  const page = await Inspect(null);
  await (await Named(page, 'Cell 1')).click();
  for (const [key, name] of [['l', 'Look'], ['p', 'Pencil'], ['f', 'Fill'], ['n', 'Line'], ['r', 'Rectangle'],
                             ['s', 'Select'], ['k', 'Pick']]) {
    await page.keyboard.press(key);
    assert.equal(await Checked(page, name), 'true', `${key} chooses ${name}`);
  }
  const Hidden = (selector) => page.$eval(selector, (element) => element.hidden);
  // The pixel grid shows at the scale cell 1 is magnified to until it is turned off.
  assert.equal(await Hidden('#studio-grid'), false);
  await page.keyboard.press('g');
  assert.equal(await Hidden('#studio-grid'), true);
  assert.equal(await Checked(page, 'Pixel grid', 'button'), 'false');
  await Press(page, 'Pixel grid');
  assert.equal(await Hidden('#studio-grid'), false);
  assert.equal(await Hidden('#studio-tiles'), true);
  await page.keyboard.press('t');
  assert.equal(await Hidden('#studio-tiles'), false);
  assert.equal(await Checked(page, 'Tile grid', 'button'), 'true');
  // Its lines are 8 pixels apart at any scale.
  const tiles = await page.$eval('#studio-tiles', (element) => [element.style.backgroundSize, getComputedStyle(element).width]);
  const k = (await CanvasOf(await page.$('#studio-zoom'))).cssWidth / 16;
  assert.deepEqual(tiles, [`${8 * k}px ${8 * k}px`, `${16 * k}px`]);
  await page.keyboard.press('-');
  const smaller = await page.$eval('#studio-tiles', (element) => element.style.backgroundSize);
  const k2 = (await CanvasOf(await page.$('#studio-zoom'))).cssWidth / 16;
  assert.ok(k2 < k);
  assert.equal(smaller, `${8 * k2}px ${8 * k2}px`);
  await page.keyboard.press('v');
  const picture = Exported(1);
  const flipped = Copy(picture);
  for (let y = 0; y < 16; ++y)
    for (let x = 0; x < 16; ++x) flipped.indices[y * 16 + x] = picture.indices[(15 - y) * 16 + x];
  await AssertShown(page, flipped, 'V flips the whole cell');
  await page.close();
});

test('on a phone: the tools by touch, a rectangle dragged with a finger, nothing wider than the screen', async () => {
  const page = await Inspect(null, kPhone);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
  for (const [name, role] of [['Line', 'radio'], ['Rectangle', 'radio'], ['Select', 'radio'], ['Filled', 'button'],
                              ['Cut', 'button'], ['Copy', 'button'], ['Paste', 'button'], ['Flip', 'button'],
                              ['Mirror', 'button'], ['Pixel grid', 'button'], ['Tile grid', 'button']]) {
    const box = await (await Named(page, name, role)).boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= kPhone.width, `${name} within the screen`);
  }
  await (await Named(page, 'Cell 1')).tap();
  await (await Named(page, 'Rectangle', 'radio')).tap();
  await (await Named(page, 'Colour 2, light magenta (key 3)', 'radio')).tap();
  await page.waitForFunction(() => document.querySelector('[data-tool="rectangle"]').getAttribute('aria-checked') === 'true' &&
                                   document.querySelector('[data-colour="2"]').getAttribute('aria-checked') === 'true');
  const zoom = await page.$('#studio-zoom');
  let box;
  const At = (x, y) => ({x: box.x + ((x + 0.5) * box.width) / 16, y: box.y + ((y + 0.5) * box.height) / 16});
  // A finger from pixel `from` to pixel `to` of the magnified cell, scrolled into view.
  const Swipe = async (from, to) => {
    await zoom.evaluate((canvas) => canvas.scrollIntoView());
    box = await zoom.boundingBox();
    await page.touchscreen.touchStart(At(from.x, from.y).x, At(from.x, from.y).y);
    await page.touchscreen.touchMove(At((from.x + to.x) / 2, (from.y + to.y) / 2).x, At((from.x + to.x) / 2, (from.y + to.y) / 2).y);
    await page.touchscreen.touchMove(At(to.x, to.y).x, At(to.x, to.y).y);
    await page.touchscreen.touchEnd();
  };
  await Swipe({x: 1, y: 2}, {x: 6, y: 9});
  const expected = Exported(1);
  for (let y = 2; y <= 9; ++y)
    for (let x = 1; x <= 6; ++x) if (y === 2 || y === 9 || x === 1 || x === 6) Set(expected, x, y, 2);
  await AssertShown(page, expected, 'a rectangle by touch');
  // A tap's click comes once the browser has seen it was a tap.
  const NoteStarts = (text) => page.waitForFunction((text) => document.getElementById('studio-note').textContent.startsWith(text), {}, text);
  await (await Named(page, 'Undo')).tap();
  await NoteStarts('Undone');
  await AssertShown(page, Exported(1), 'undone by touch');
  await (await Named(page, 'Redo')).tap();
  await NoteStarts('Redone');
  await AssertShown(page, expected, 'redone by touch');
  // A selection by touch, flipped with a tap.
  await (await Named(page, 'Select', 'radio')).tap();
  await page.waitForFunction(() => document.querySelector('[data-tool="select"]').getAttribute('aria-checked') === 'true');
  await Swipe({x: 8, y: 0}, {x: 15, y: 5});
  await NoteStarts('Selected 8 x 6 at x 8, y 0 of cell 1.');
  await (await Named(page, 'Flip')).tap();
  await NoteStarts('Flipped');
  const part = Part(expected, 8, 0, 8, 6);
  const flipped = Patch(expected, 8, 0, 8, 6, Uint8Array.from(part, (_, i) => part[(5 - Math.floor(i / 8)) * 8 + (i % 8)]));
  await AssertShown(page, flipped, 'a selection flipped by touch');
  await AssertSaved(page, {1: flipped});
  await page.close();
});
