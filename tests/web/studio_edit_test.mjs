// The studio takes pictures into cells as cellpack does, in a real browser: PNGs in the forms
// image editors save (8- and 16-bit, grey, RGB, with alpha, palette) through "Replace with
// PNG…", dropped on a thumbnail or on the magnified cell, or pasted; each saved file compared
// byte for byte with cellpack's of the export holding the same PNGs, and each refusal's words
// with cellpack's. Run by ctest with the paths in the environment (studio_page.mjs names them).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {spawnSync} from 'node:child_process';

import {DropPaths} from './browser.mjs';
import {WritePng} from './png.mjs';
import {Download, Export, FixturePath, Inspect, kDemo, kPack, Named, Run, StudioSession, Text} from './studio_page.mjs';

const work = StudioSession('cellview-studio-edit-test-');
const demoBytes = fs.readFileSync(kDemo);
const kColours = [[0x00, 0x00, 0x00], [0x55, 0xff, 0xff], [0xff, 0x55, 0xff], [0xff, 0xff, 0xff]];
const kPhone = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3};

// The PNG of `indices` (palette indices, width x height) in one of the forms editors save.
function Encode(form, width, height, indices) {
  const samples = [];
  const wide = form.depth === 16 ? 257 : 1;
  for (const index of indices) {
    const [r, g, b] = kColours[index];
    if (form.type === 3) samples.push(form.order.indexOf(index));
    else if (form.type === 0 || form.type === 4) samples.push(r * wide, ...(form.type === 4 ? [255 * wide] : []));
    else samples.push(r * wide, g * wide, b * wide, ...(form.type === 6 ? [255 * wide] : []));
  }
  const palette = form.type === 3 ? Buffer.from(form.order.flatMap((index) => kColours[index])) : null;
  return WritePng(width, height, form.type, form.depth, samples, palette);
}

// A picture of `width` x `height` that differs with `seed`; only black and white when `grey`.
function Picture(width, height, seed, grey) {
  const indices = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x)
      indices[y * width + x] = grey ? ((x ^ y ^ seed) & 1) * 3 : (x * 3 + y * 5 + seed + (x >> 2)) % 4;
  return indices;
}

let files = 0;
function Write(name, bytes) {
  const dir = path.join(work, `png-${++files}`);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, name), bytes);
  return path.join(dir, name);
}

// cellpack's file from the demo's export with the cells' PNGs replaced: {index: png bytes}.
let packs = 0;
function PackedWith(replaced) {
  const exported = Export(kDemo);
  for (const [index, png] of Object.entries(replaced))
    fs.writeFileSync(path.join(exported.dir, exported.manifest.cells[index].file), png);
  const out = path.join(work, `packed-${++packs}.001`);
  Run(kPack, [out, exported.dir]);
  return fs.readFileSync(out);
}

// cellpack's one line refusing `png` as `name`, without the program's name before it.
function Refusal(file) {
  const run = spawnSync(kPack, ['out.001', path.basename(file)], {cwd: path.dirname(file), encoding: 'utf8'});
  assert.equal(run.status, 1, run.stderr);
  return run.stderr.split('\n')[0].replace(/^cellpack: /, '');
}

const Note = (page) => Text(page, '#studio-note');
async function WaitForNote(page, start) {
  try {
    await page.waitForFunction(
        (text) => document.getElementById('studio-note').textContent.startsWith(text), {timeout: 10000}, start);
  } catch (error) {
    throw new Error(`no note starting "${start}": it says "${await Note(page)}" (${error.message})`);
  }
}
async function Asked(page, selector = '#ask') {
  await page.waitForSelector(`${selector}[open]`, {timeout: 10000});
  return Text(page, `${selector} p`);
}
const Saved = async (page) => (await Download(page, await Named(page, 'Save'))).bytes;

async function ReplaceWith(page, file) {
  await (await page.$('#studio-png')).uploadFile(file);
}

async function DropOn(page, element, file) {
  await element.evaluate((node) => node.scrollIntoView({block: 'nearest'}));
  const box = await element.boundingBox();
  await DropPaths(page, [file], {x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2)});
}

test('a PNG in every form editors save replaces a cell as cellpack takes it', async () => {
  const forms = [
    {name: 'palette-8', type: 3, depth: 8, order: [2, 0, 3, 1]},
    {name: 'rgb-8', type: 2, depth: 8},
    {name: 'rgba-8', type: 6, depth: 8},
    {name: 'rgb-16', type: 2, depth: 16},
    {name: 'rgba-16', type: 6, depth: 16},
    {name: 'grey-8', type: 0, depth: 8, grey: true},
    {name: 'grey-16', type: 0, depth: 16, grey: true},
    {name: 'grey-alpha-8', type: 4, depth: 8, grey: true},
  ];
  const page = await Inspect(null);
  await (await Named(page, 'Cell 3')).click();
  for (const [seed, form] of forms.entries()) {
    const png = Encode(form, 32, 16, Picture(32, 16, seed + 1, form.grey));
    await ReplaceWith(page, Write(`${form.name}.png`, png));
    await WaitForNote(page, `Replaced with ${form.name}.png in cell 3`);
    assert.ok((await Saved(page)).equals(PackedWith({3: png})), `${form.name}: saved as cellpack packs it`);
  }
  await page.close();
});

test('a refused picture is refused in cellpack\'s words, and nothing changes', async () => {
  const rgb = {type: 2, depth: 8};
  // A picture with one pixel's samples set to `samples`.
  const WithPixel = (type, depth, x, y, samples) => {
    const channels = {2: 3, 6: 4}[type];
    const wide = depth === 16 ? 257 : 1;
    const values = [];
    for (const index of Picture(32, 16, 0, false)) values.push(...kColours[index].map((v) => v * wide), ...(channels === 4 ? [255 * wide] : []));
    values.splice((y * 32 + x) * channels, channels, ...samples);
    return WritePng(32, 16, type, depth, values);
  };
  const huge = Buffer.from(Encode(rgb, 8, 8, Picture(8, 8, 0, false)));
  huge.writeUInt32BE(9000, 16);
  const cases = [
    ['outside.png', WithPixel(2, 8, 5, 2, [0x12, 0x34, 0x56])],
    ['see-through.png', WithPixel(6, 8, 7, 1, [0xff, 0xff, 0xff, 128])],
    ['see-through-16.png', WithPixel(6, 16, 0, 3, [0, 0, 0, 0])],
    ['outside-16.png', WithPixel(2, 16, 9, 9, [0x1212, 0x1212, 0x1212])],
    ['twelve.png', Encode(rgb, 12, 16, Picture(12, 16, 0, false))],
    ['four.png', Encode(rgb, 4, 16, Picture(4, 16, 0, false))],
    ['huge.png', huge],
    ['text.png', Buffer.from('not a picture at all\n')],
    ['headless.png', Buffer.concat([huge.subarray(0, 8), Buffer.from('0000garbage and more garbage')])],
  ];
  const page = await Inspect(null, kPhone);
  await (await Named(page, 'Cell 3')).click();
  for (const [name, png] of cases) {
    const file = Write(name, png);
    await ReplaceWith(page, file);
    await WaitForNote(page, `${name}:`);
    assert.equal(await Note(page), Refusal(file), name);
  }
  assert.equal(await (await Named(page, 'Undo')).evaluate((button) => button.disabled), true, 'nothing to undo');
  assert.ok((await Saved(page)).equals(demoBytes), 'the file as it was');
  await page.close();
});

test('a PNG dropped on a thumbnail or the magnified cell, or pasted, goes in with Undo and Redo', async () => {
  const rgb = {type: 2, depth: 8};
  const page = await Inspect(null);
  const onTile = Encode(rgb, 24, 24, Picture(24, 24, 7, false));
  await DropOn(page, await Named(page, 'Cell 2'), Write('tile.png', onTile));
  await WaitForNote(page, 'Replaced with tile.png in cell 2');
  assert.equal(await Text(page, '#studio-title'), 'Cell 2', 'the cell dropped on is chosen');
  // Cell 6 has a half width of 13, drawn as 16: a picture of its size keeps its header.
  await (await Named(page, 'Cell 6')).click();
  const onZoom = Encode(rgb, 32, 24, Picture(32, 24, 9, false));
  await DropOn(page, await page.$('#studio-zoom'), Write('zoom.png', onZoom));
  await WaitForNote(page, 'Replaced with zoom.png in cell 6');
  const both = PackedWith({2: onTile, 6: onZoom});
  assert.ok((await Saved(page)).equals(both), 'both saved as cellpack packs them');

  await (await Named(page, 'Undo')).click();
  await (await Named(page, 'Undo')).click();
  assert.ok((await Saved(page)).equals(demoBytes), 'undone');
  await (await Named(page, 'Redo')).click();
  await (await Named(page, 'Redo')).click();
  assert.ok((await Saved(page)).equals(both), 'redone');

  // Pasted: a picture of another size is refused with both sizes named; one of the cell's
  // size goes in.
  await (await Named(page, 'Cell 1')).click();
  const Paste = (png) => page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'image.png', {type: 'image/png'}));
    document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: transfer}));
  }, png.toString('base64'));
  await Paste(Encode(rgb, 32, 16, Picture(32, 16, 1, false)));
  assert.equal(await Asked(page), 'image.png is 32 x 16, cell 1 16 x 16. Resize cell 1 to 32 x 16?');
  await page.click('#ask-no');
  await WaitForNote(page, 'image.png is 32 x 16, cell 1 16 x 16: not replaced.');
  const pasted = Encode(rgb, 16, 16, Picture(16, 16, 5, false));
  await Paste(pasted);
  await WaitForNote(page, 'Replaced with image.png in cell 1');
  assert.ok((await Saved(page)).equals(PackedWith({1: pasted, 2: onTile, 6: onZoom})), 'pasted, saved as cellpack packs it');
  await page.close();
});

// cellpack's file from the demo's export (or `file`'s) after `change(manifest, dir)`.
function PackedAfter(change, file = kDemo) {
  const exported = Export(file);
  change(exported.manifest.cells, exported.dir, exported);
  fs.writeFileSync(path.join(exported.dir, 'cells.json'), JSON.stringify(exported.manifest));
  const out = path.join(work, `packed-${++packs}.001`);
  Run(kPack, [out, exported.dir]);
  return fs.readFileSync(out);
}

// The demo's cell `index` as palette indices, cropped or extended with 0 to width x height.
function Resized(index, width, height) {
  const png = Export(kDemo).png(index);
  const indices = new Uint8Array(width * height);
  for (let y = 0; y < Math.min(height, png.height); ++y)
    for (let x = 0; x < Math.min(width, png.width); ++x) indices[y * width + x] = png.indices[y * png.width + x];
  return indices;
}

async function SizeAnswer(page, width, height) {
  await Asked(page, '#size-ask');
  for (const [selector, value] of [['#size-width', width], ['#size-height', height]]) {
    await page.$eval(selector, (input) => { input.value = ''; });
    await page.type(selector, String(value));
  }
  await page.click('#size-yes');
}

async function WithAlt(page, key) {
  await page.keyboard.down('Alt');
  await page.keyboard.press(key);
  await page.keyboard.up('Alt');
}

const rgb = {type: 2, depth: 8};
const structural = [
  {name: 'delete cell 5', cell: 5, act: (page) => Named(page, 'Delete cell').then((b) => b.click()),
   change: (cells) => cells.splice(5, 1)},
  {name: 'duplicate cell 2', cell: 2, act: (page) => Named(page, 'Duplicate cell').then((b) => b.click()),
   change: (cells) => cells.splice(3, 0, {...cells[2]})},
  {name: 'move cell 1 two places later with Alt+Right twice', cell: 1,
   act: async (page) => {
     await WithAlt(page, 'ArrowRight');
     await WaitForNote(page, 'Done: the move of cell 1 to 2');
     await WithAlt(page, 'ArrowRight');
     await WaitForNote(page, 'Done: the move of cell 2 to 3');
   },
   undo: 2, change: (cells) => cells.splice(3, 0, ...cells.splice(1, 1))},
  {name: 'move cell 6 earlier with Alt+Up', cell: 6, act: (page) => WithAlt(page, 'ArrowUp'),
   change: (cells) => cells.splice(5, 0, ...cells.splice(6, 1))},
  {name: 'drag cell 0 onto cell 3', cell: 0,
   act: async (page) => {
     const [from, to] = [await Named(page, 'Cell 0'), await Named(page, 'Cell 3')];
     await from.drag(to);
     await to.drop(from);
   },
   change: (cells) => cells.splice(3, 0, ...cells.splice(0, 1))},
  {name: 'add a blank 16 x 8 after cell 3', cell: 3,
   act: async (page) => {
     await (await Named(page, 'Add cell')).click();
     await SizeAnswer(page, 16, 8);
   },
   change: (cells, dir) => {
     fs.writeFileSync(path.join(dir, 'blank.png'), Encode(rgb, 16, 8, new Uint8Array(16 * 8)));
     cells.splice(4, 0, {file: 'blank.png'});
   }},
  {name: 'resize cell 3 to 24 x 24', cell: 3,
   act: async (page) => {
     await (await Named(page, 'Resize cell…')).click();
     await SizeAnswer(page, 24, 24);
   },
   change: (cells, dir) => fs.writeFileSync(path.join(dir, cells[3].file), Encode(rgb, 24, 24, Resized(3, 24, 24)))},
  {name: 'resize cell 0 (320 x 200) to 8 x 1', cell: 0,
   act: async (page) => {
     await (await Named(page, 'Resize cell…')).click();
     await SizeAnswer(page, 8, 1);
   },
   change: (cells, dir) => fs.writeFileSync(path.join(dir, cells[0].file), Encode(rgb, 8, 1, Resized(0, 8, 1)))},
  {name: 'a PNG of 40 x 8 into cell 2, resizing it', cell: 2,
   act: async (page) => {
     await ReplaceWith(page, Write('wide.png', Encode(rgb, 40, 8, Picture(40, 8, 3, false))));
     assert.equal(await Asked(page), 'wide.png is 40 x 8, cell 2 24 x 24. Resize cell 2 to 40 x 8?');
     await page.click('#ask-yes');
   },
   change: (cells, dir) => fs.writeFileSync(path.join(dir, cells[2].file), Encode(rgb, 40, 8, Picture(40, 8, 3, false)))},
];

for (const [where, viewport] of [['desktop', undefined], ['phone', kPhone]]) {
  test(`add, delete, duplicate, move and resize save as cellpack packs the same change, on a ${where}`, async () => {
    const page = await Inspect(null, viewport);
    for (const op of structural) {
      await (await Named(page, `Cell ${op.cell}`)).click();
      await op.act(page);
      await WaitForNote(page, 'Done: the ').catch((error) => assert.fail(`${op.name}: ${error.message}`));
      assert.ok((await Saved(page)).equals(PackedAfter(op.change)), `${op.name}: saved as cellpack packs it`);
      for (let i = 0; i < (op.undo ?? 1); ++i) await (await Named(page, 'Undo')).click();
      await WaitForNote(page, 'Undone: the ');
      assert.ok((await Saved(page)).equals(demoBytes), `${op.name}: undone`);
    }
    // Redo brings the last change back; a pixel painted after it is kept with it.
    await (await Named(page, 'Redo')).click();
    await WaitForNote(page, 'Redone: the ');
    assert.ok((await Saved(page)).equals(PackedAfter(structural.at(-1).change)), 'redone');
    await page.close();
  });
}

test('a file laid out otherwise says what laying it out again changes, and asks first', async () => {
  // Cells 0 and 1 share their bytes; cell 2 follows. Each 8 x 2.
  const cell = (seed) => [0, 0, 4, 0, 2, 0, seed, 0x1b, 0xe4, seed ^ 0xff];
  const entries = [19, 19, 29];
  const bytes = Buffer.from([0, 0xff, 0xff, 0xff, 0, 0, 0, ...entries.flatMap((o) => [o & 0xff, o >> 8, 0]),
                             0xff, 0xff, 0xff, ...cell(0x55), ...cell(0x0f)]);
  const file = Write('shared.001', bytes);
  const page = await Inspect(file);
  await (await Named(page, 'Cell 2')).click();
  await (await Named(page, 'Duplicate cell')).click();
  assert.equal(await Asked(page), 'shared.001 is not laid out as cellpack lays it out. Cells 0 and 1 share bytes; after this change each has its own. ' +
                                  `The cells are laid out one after another as cellpack lays them out: 49 bytes where the file now has ${bytes.length}.`);
  await page.click('#ask-no');
  await WaitForNote(page, 'Nothing changed.');
  assert.ok((await Saved(page)).equals(bytes), 'the file as it was');
  await (await Named(page, 'Duplicate cell')).click();
  await Asked(page);
  await page.click('#ask-yes');
  await WaitForNote(page, 'Done: the copy of cell 2 as cell 3');
  assert.ok((await Saved(page)).equals(PackedAfter((cells) => cells.splice(3, 0, {...cells[2]}), file)), 'saved as cellpack packs it');
  // Asked once: the next change goes ahead.
  await (await Named(page, 'Delete cell')).click();
  await WaitForNote(page, 'Done: the deletion of cell 3');
  await page.close();
});

test('a change of the structure is kept in the browser and offered back after a reload', async () => {
  const page = await Inspect(null);
  await (await Named(page, 'Cell 5')).click();
  await (await Named(page, 'Delete cell')).click();
  await WaitForNote(page, 'Done: the deletion of cell 5');
  const deleted = await Saved(page);
  await (await Named(page, 'Cell 2')).click();
  await (await Named(page, 'Duplicate cell')).click();
  await WaitForNote(page, 'Done: the copy of cell 2');
  const unsaved = () => page.evaluate(() => new Promise((resolve) => {
    const request = indexedDB.open('cellview-studio', 1);
    request.onsuccess = () => {
      const all = request.result.transaction('work').objectStore('work').getAll();
      all.onsuccess = () => resolve(all.result.length);
    };
  }));
  for (let i = 0; i < 200 && (await unsaved()) === 0; ++i) await new Promise((resolve) => setTimeout(resolve, 25));
  page.once('dialog', (dialog) => dialog.accept());
  await page.reload();
  await page.waitForSelector('#restore:not([hidden])');
  await page.click('#restore-yes');
  await page.waitForFunction(() => !document.getElementById('studio').hidden && document.getElementById('studio-note').textContent.startsWith('Restored'));
  const both = PackedAfter((cells) => {
    cells.splice(5, 1);
    cells.splice(3, 0, {...cells[2]});
  });
  assert.ok((await Saved(page)).equals(both), 'the restored change saved as cellpack packs it');
  await (await Named(page, 'Undo')).click();
  assert.ok((await Saved(page)).equals(deleted), 'undone to the file as saved before the reload');
  await (await Named(page, 'Undo')).click();
  assert.ok((await Saved(page)).equals(demoBytes), 'undone to the demo');
  await page.close();
});
