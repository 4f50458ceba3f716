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
import {Download, Export, Inspect, kDemo, kPack, Named, Run, StudioSession, Text} from './studio_page.mjs';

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
const WaitForNote = (page, start) => page.waitForFunction(
    (text) => document.getElementById('studio-note').textContent.startsWith(text), {timeout: 20000}, start);
const Saved = async (page) => (await Download(page, await Named(page, 'Save cell file'))).bytes;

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
  await WaitForNote(page, 'image.png is 32 x 16, cell 1 16 x 16');
  const pasted = Encode(rgb, 16, 16, Picture(16, 16, 5, false));
  await Paste(pasted);
  await WaitForNote(page, 'Replaced with image.png in cell 1');
  assert.ok((await Saved(page)).equals(PackedWith({1: pasted, 2: onTile, 6: onZoom})), 'pasted, saved as cellpack packs it');
  await page.close();
});
