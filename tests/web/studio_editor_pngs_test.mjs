// PNGs as ImageMagick and Pillow save them, made at test time by tests/tools/editor_pngs.py
// (8- and 16-bit, grey, RGB, RGBA, palette; one with a gamma chunk, one with a colour profile
// that would swap red and green): "Replace with PNG…" takes each into a cell exactly as
// cellpack takes the same file, at desktop and phone sizes. Run by ctest with the paths in the
// environment (studio_page.mjs names them, and CELLVIEW_EDITOR_PNGS the fixture script).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {spawnSync} from 'node:child_process';

import {Download, Export, Inspect, kDemo, kPack, Named, Run, StudioSession, Text} from './studio_page.mjs';

const work = StudioSession('cellview-studio-editor-pngs-test-');
const kPhone = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3};
const kCell = 3;

// The forms, made from the demo's exported cell: [{file, source, tool, chunk, ...}], in `dir`.
function MakeForms() {
  const exported = Export(kDemo);
  const dir = path.join(work, 'forms');
  const made = spawnSync('/usr/bin/python3',
                         [process.env.CELLVIEW_EDITOR_PNGS, path.join(exported.dir, exported.manifest.cells[kCell].file), dir],
                         {encoding: 'utf8'});
  assert.equal(made.status, 0, `editor_pngs.py: ${made.stderr}`);
  return {dir, forms: JSON.parse(made.stdout)};
}

// cellpack's file from the demo's export with cell 3's picture replaced by the file `png`.
let packs = 0;
function PackedWith(png) {
  const exported = Export(kDemo);
  fs.copyFileSync(png, path.join(exported.dir, exported.manifest.cells[kCell].file));
  const out = path.join(work, `packed-${++packs}.001`);
  Run(kPack, [out, exported.dir]);
  return fs.readFileSync(out);
}

// Replaces cell 3's picture with `file` and waits for the note saying so; with `maybeHeld`,
// the cell may hold that picture already.
async function Replaced(page, file, maybeHeld = false) {
  const before = await Text(page, '#studio-note');
  await (await page.$('#studio-png')).uploadFile(file);
  const name = path.basename(file);
  const notes = [`Replaced with ${name} in cell ${kCell}`];
  if (maybeHeld) notes.push(`${name} is the picture cell ${kCell} holds already`);
  try {
    await page.waitForFunction((starts, old) => {
      const note = document.getElementById('studio-note').textContent;
      return note !== old && starts.some((start) => note.startsWith(start));
    }, {timeout: 10000}, notes, before);
  } catch (error) {
    throw new Error(`${path.basename(file)}: the note says "${await Text(page, '#studio-note')}" (${error.message})`);
  }
}
const Saved = async (page) => (await Download(page, await Named(page, 'Save'))).bytes;

const {dir, forms} = MakeForms();
const expected = Object.fromEntries(
    ['colour.png', 'grey.png'].map((source) => [source, PackedWith(path.join(dir, source))]));

test('the fixtures are what they claim and change the cell', () => {
  assert.equal(forms.length, 15);
  for (const form of forms) assert.ok(['colour.png', 'grey.png'].includes(form.source), form.file);
  assert.ok(forms.some((form) => form.chunk === 'gAMA') && forms.some((form) => form.chunk === 'iCCP'));
  const demo = fs.readFileSync(kDemo);
  for (const [source, bytes] of Object.entries(expected)) assert.ok(!bytes.equals(demo), `${source} changes cell ${kCell}`);
});

for (const [size, viewport] of [['desktop', undefined], ['phone', kPhone]]) {
  test(`every editor's PNG replaces a cell as cellpack takes it (${size})`, async () => {
    const page = await Inspect(null, viewport);
    await (await Named(page, `Cell ${kCell}`)).click();
    for (const form of forms) {
      // The other picture first, so that each form changes the cell.
      await Replaced(page, path.join(dir, form.source === 'colour.png' ? 'grey.png' : 'colour.png'), true);
      const file = path.join(dir, form.file);
      await Replaced(page, file);
      const saved = await Saved(page);
      assert.ok(saved.equals(expected[form.source]),
                `${form.file} (${form.tool}, colour type ${form.colourType}, ${form.bitDepth} bits` +
                    `${form.chunk ? `, ${form.chunk}` : ''}): saved unlike cellpack's of ${form.source}`);
      assert.ok(saved.equals(PackedWith(file)), `${form.file}: saved unlike cellpack's of the same file`);
    }
    await page.close();
  });
}
