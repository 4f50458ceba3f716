// The studio's "Export all" against `cellview --export`, file for file and byte for byte
// (the pictures, the raw cells, the palette files, the manifest), into a folder the page is
// handed (the page served on 127.0.0.1, the folder in its origin-private file system) and as
// a .zip download where the browser has no folder picker; each packed back by cellpack into
// the file exported. "Add cell from PNG…" saved as cellpack packs the export with that PNG
// added to its manifest. Run by ctest with the paths in the environment (studio_page.mjs).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {spawnSync} from 'node:child_process';

import {DropPaths, ProgramWaiting} from './browser.mjs';
import {Download, FixturePath, kDemo, kNative, kPack, Named, OpenPage, Run, StudioSession, Text} from './studio_page.mjs';

const work = StudioSession('cellview-studio-export-all-test-');
const kPhone = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3};

// A copy of `file` named `name` in a folder of its own: the page names it so in the manifest.
let copies = 0;
function Named001(file, name) {
  const dir = path.join(work, `file-${++copies}`);
  fs.mkdirSync(dir);
  fs.copyFileSync(file, path.join(dir, name));
  return path.join(dir, name);
}

// `cellview --export` of `file`, run beside it so that the manifest names it as the page does:
// {name: bytes} of every file written.
function NativeExport(file) {
  const out = path.join(work, `native-${++copies}`);
  const run = spawnSync(kNative, ['--export', out, path.basename(file)], {cwd: path.dirname(file), encoding: 'utf8'});
  assert.equal(run.status, 0, run.stderr);
  return {dir: out, files: FilesIn(out)};
}

const FilesIn = (dir) => Object.fromEntries(fs.readdirSync(dir).sort().map((name) => [name, fs.readFileSync(path.join(dir, name))]));

function AssertSameExport(got, expected, what) {
  assert.deepEqual(Object.keys(got).sort(), Object.keys(expected).sort(), `${what}: the same files`);
  for (const [name, bytes] of Object.entries(expected))
    assert.ok(got[name].equals(bytes), `${what}: ${name} differs from cellview --export's (${got[name].length} bytes, ${bytes.length} expected)`);
}

// cellpack of the export directory `dir` against cellpack of cellview's export `nativeDir`
// and, for a file laid out as cellpack lays it out, against the file itself.
function AssertPacksBack(dir, nativeDir, file, what) {
  const Packed = (from) => {
    const out = path.join(work, `packed-${++copies}.001`);
    Run(kPack, [out, from]);
    return fs.readFileSync(out);
  };
  const packed = Packed(dir);
  assert.ok(packed.equals(Packed(nativeDir)), `${what}: cellpack packs it as it packs cellview's export`);
  if (path.basename(file) !== 'shared.001')
    assert.ok(packed.equals(fs.readFileSync(file)), `${what}: cellpack packs it back into the file`);
}

async function WaitForNote(page, start, timeout = 60000) {
  try {
    await page.waitForFunction((text) => document.getElementById('studio-note').textContent.startsWith(text), {timeout}, start);
  } catch (error) {
    throw new Error(`no note starting "${start}": it says "${await Text(page, '#studio-note')}" (${error.message})`);
  }
}

// The studio on `file`, chosen with the page's file button.
async function Studio(page, file) {
  await (await page.$('#file')).uploadFile(file);
  await ProgramWaiting(page);
  await (await page.$('aria/Inspect[role="button"]')).click();
  await page.waitForFunction(() => performance.getEntriesByName('cellview-thumbnails').length > 0);
}

// The page over HTTP on 127.0.0.1, where the origin-private file system is open to it.
async function Served(viewport) {
  const html = fs.readFileSync(process.env.CELLVIEW_PAGE);
  const server = http.createServer((request, response) => {
    response.writeHead(200, {'Content-Type': 'text/html'});
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const page = await OpenPage(viewport, `http://127.0.0.1:${server.address().port}/cellview.html`);
  return {page, server};
}

// The folder `name` of the origin-private file system: {name: bytes} of its files.
async function FolderFiles(page, name) {
  const files = await page.evaluate(async (name) => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name);
    const found = {};
    for await (const [entry, handle] of folder.entries()) {
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      found[entry] = btoa(binary);
    }
    return found;
  }, name);
  return Object.fromEntries(Object.entries(files).map(([entry, base64]) => [entry, Buffer.from(base64, 'base64')]));
}

// Hands the page the folder `name` of its origin-private file system when it asks for one.
const HandFolder = (page, name) => page.evaluate((name) => {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle(name, {create: true});
}, name);

test('Export all into a folder writes what cellview --export writes, and asks before replacing', async () => {
  const {page: first, server} = await Served();
  await first.close();
  const url = `http://127.0.0.1:${server.address().port}/cellview.html`;
  let page;
  try {
    for (const [fixture, name] of [[kDemo, 'cells.001'], [FixturePath('shared'), 'shared.001'], [FixturePath('most'), 'most.001']]) {
      const file = Named001(fixture, name);
      page = await OpenPage(undefined, url);
      await Studio(page, file);
      await HandFolder(page, name);
      await (await Named(page, 'Export all')).click();
      await WaitForNote(page, 'Exported ');
      const exported = path.join(work, `folder-${++copies}`);
      fs.mkdirSync(exported);
      for (const [entry, bytes] of Object.entries(await FolderFiles(page, name))) fs.writeFileSync(path.join(exported, entry), bytes);
      const native = NativeExport(file);
      AssertSameExport(FilesIn(exported), native.files, name);
      AssertPacksBack(exported, native.dir, file, name);
      if (name !== 'most.001') await page.close();
    }
    // Again into the same folder: its files are replaced only when the user says so.
    await (await Named(page, 'Export all')).click();
    await page.waitForSelector('#ask[open]', {timeout: 10000});
    assert.equal(await Text(page, '#ask p'),
                 'most.001 holds 3,280 files of the export\'s already (cell-0000.png, cell-0001.png, cell-0002.png, …). Replace them?');
    await page.click('#ask-no');
    await WaitForNote(page, 'Nothing exported.');
    await (await Named(page, 'Export all')).click();
    await page.waitForSelector('#ask[open]', {timeout: 10000});
    await page.click('#ask-yes');
    await WaitForNote(page, 'Exported 3,276 cells (3,211 images, 65 raw) into most.001.');
    // A write that fails half-way stops the export, says why, and leaves no manifest behind
    // to pack old and new cells together.
    await page.evaluate(() => {
      window.showDirectoryPicker = async () => {
        const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('most.001');
        return new Proxy(folder, {get(target, key) {
          if (key === 'getFileHandle')
            return async (name, options) => {
              if (name === 'cell-0100.png') throw new DOMException('no room', 'QuotaExceededError');
              return target.getFileHandle(name, options);
            };
          const value = Reflect.get(target, key);
          return typeof value === 'function' ? value.bind(target) : value;
        }});
      };
    });
    await (await Named(page, 'Export all')).click();
    await page.waitForSelector('#ask[open]', {timeout: 10000});
    await page.click('#ask-yes');
    await WaitForNote(page, 'The export into most.001 stopped: there is no room for it (QuotaExceededError: no room).');
    assert.equal(await page.evaluate(async () => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('most.001');
      return folder.getFileHandle('cells.json').then(() => 'there', (error) => error.name);
    }), 'NotFoundError', 'no manifest is left');
    await page.close();
  } finally {
    server.close();
  }
});

for (const [size, viewport, fixture, name] of [['desktop', undefined, 'biggest', 'biggest.001'], ['phone', kPhone, 'shared', 'shared.001']]) {
  test(`Export all without a folder picker downloads one .zip of the same files (${size})`, async () => {
    const file = Named001(FixturePath(fixture), name);
    const page = await OpenPage(viewport);
    await Studio(page, file);
    await page.evaluate(() => (window.showDirectoryPicker = undefined));
    const zip = await Download(page, await Named(page, 'Export all'));
    assert.equal(zip.name, `${path.parse(name).name}.zip`);
    await WaitForNote(page, 'Exported ');
    const unzipped = path.join(work, `zip-${++copies}`);
    fs.mkdirSync(unzipped);
    fs.writeFileSync(path.join(unzipped, zip.name), zip.bytes);
    Run('/usr/bin/python3', ['-m', 'zipfile', '-e', path.join(unzipped, zip.name), unzipped]);
    const exported = path.join(unzipped, path.parse(name).name);
    const native = NativeExport(file);
    AssertSameExport(FilesIn(exported), native.files, name);
    AssertPacksBack(exported, native.dir, file, name);
    // "Export PNG" of the chosen cell is the export's file of it too.
    const png = await Download(page, await Named(page, 'Export PNG'));
    assert.equal(png.name, 'cell-0000.png');
    assert.ok(png.bytes.equals(native.files['cell-0000.png']), 'Export PNG writes the export\'s cell-0000.png');
    await page.close();
  });
}

test('Add cell from PNG saves what cellpack packs of the export with the PNG added after the chosen cell', async () => {
  const file = Named001(kDemo, 'cells.001');
  const native = NativeExport(file);
  // A picture of the export's, mirrored by the fixture script's Pillow, as a new cell.
  const forms = path.join(work, 'forms');
  const made = spawnSync('/usr/bin/python3', [process.env.CELLVIEW_EDITOR_PNGS, path.join(native.dir, 'cell-0002.png'), forms], {encoding: 'utf8'});
  assert.equal(made.status, 0, made.stderr);
  const png = path.join(forms, 'pillow-rgb-8.png');
  const page = await OpenPage();
  await Studio(page, file);
  await (await Named(page, 'Cell 3')).click();
  await (await page.$('#studio-add-input')).uploadFile(png);
  await WaitForNote(page, 'Done: the addition of cell 4 from pillow-rgb-8.png, 24 x 24.');
  const saved = (await Download(page, await Named(page, 'Save'))).bytes;
  // The same change made to the export: the PNG beside the others, an entry naming it alone.
  const manifest = JSON.parse(fs.readFileSync(path.join(native.dir, 'cells.json'), 'utf8'));
  manifest.cells.splice(4, 0, {file: 'added.png'});
  fs.writeFileSync(path.join(native.dir, 'cells.json'), JSON.stringify(manifest));
  fs.copyFileSync(png, path.join(native.dir, 'added.png'));
  const out = path.join(work, 'added.001');
  Run(kPack, [out, native.dir]);
  assert.ok(saved.equals(fs.readFileSync(out)), 'saved as cellpack packs the export with the cell added');
  await page.close();
});

test('a palette file of an export opened or dropped is refused, not read as a cell file', async () => {
  const native = NativeExport(Named001(kDemo, 'cells.001'));
  const page = await OpenPage(kPhone);
  await page.click('#demo');
  await ProgramWaiting(page);
  for (const name of JSON.parse(native.files['cells.json']).palettes) {
    await DropPaths(page, [path.join(native.dir, name)]);
    await page.waitForFunction((name) => document.getElementById('status').textContent.startsWith(name), {timeout: 10000}, name);
    assert.equal(await Text(page, '#status'), `${name} is a palette file, not a cell file.`);
  }
  await page.close();
});
