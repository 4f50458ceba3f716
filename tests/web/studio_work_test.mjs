// The studio never loses an edit, in a real browser: leaving it and coming back, another file
// or a reload while edits are unsaved, the largest file the format allows, saving back
// through a file handle (the origin-private file system gives a real one, served over HTTP),
// and the touch and keyboard ways over the magnified cell. Every saved file is compared byte
// for byte with the original and the row-pair layout worked out from `cellview --list`. Run
// by ctest with the paths in the environment (studio_page.mjs names them).
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import {DropPaths, ProgramWaiting} from './browser.mjs';
import {
  CanvasOf, Download, Export, FixturePath, Inspect, kDemo, kPage, Layout, List, Named, OpenPage,
  PixelOf, PointAt, Sleep, StudioSession, Text,
} from './studio_page.mjs';

const work = StudioSession('cellview-studio-work-test-');
const demo = Export(kDemo);
const table = List(kDemo);
const demoBytes = fs.readFileSync(kDemo);

// The demo's cell `index` at (x, y): its colour now, another one, the key choosing that one,
// its RGB, and the byte and bits holding the pixel.
function Pixel(index, x, y, cells = table, bytes = demoBytes) {
  const png = index < demo.manifest.cells.length && cells === table ? demo.png(index) : null;
  const {byte, bits} = Layout(cells[index].offset, cells[index].half, x, y);
  const shift = Number(bits.split('-')[1]);
  const now = (bytes[byte] >> shift) & 3;
  const other = (now + 1) % 4;
  return {index, x, y, byte, shift, now, other, key: String(other + 1),
          rgb: png ? [...png.palette.subarray(other * 3, other * 3 + 3)] : null};
}

// `bytes` with the pixels painted their `other` colour.
function Painted(bytes, pixels) {
  const edited = Buffer.from(bytes);
  for (const p of pixels) edited[p.byte] = (edited[p.byte] & ~(3 << p.shift)) | (p.other << p.shift);
  return edited;
}

async function PaintPixel(page, p) {
  await (await Named(page, `Cell ${p.index}`)).click();
  await page.keyboard.press(p.key);
  await page.$eval('#studio-zoom', (canvas) => canvas.scrollIntoView({block: 'nearest'}));
  await PointAt(page, p.x, p.y, true);
}

// A phone held upright, touch only.
const kPhone = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3};

// Resolves once the studio is on show and has drawn its thumbnails `count` times.
const Inspected = (page, count) => page.waitForFunction(
    (n) => !document.getElementById('studio').hidden && performance.getEntriesByName('cellview-thumbnails').length >= n,
    {timeout: 20000}, count);

async function InspectAgain(page) {
  const seen = await page.evaluate(() => performance.getEntriesByName('cellview-thumbnails').length);
  await (await Named(page, 'Inspect')).click();
  await Inspected(page, seen + 1);
}

const Scale = async (page) => {
  const zoom = await CanvasOf(await page.$('#studio-zoom'));
  return zoom.cssWidth / zoom.width;
};
const Title = (page, selector) => page.$eval(selector, (element) => element.title);
const Note = (page) => Text(page, '#studio-note');
const WaitForNote = (page, pattern) => page.waitForFunction(
    (source) => new RegExp(source).test(document.getElementById('studio-note').textContent), {timeout: 20000},
    pattern.source);

// The page's own question: resolves with its text once it is asked.
async function Asked(page) {
  await page.waitForSelector('#ask[open]', {timeout: 10000});
  return Text(page, '#ask-text');
}
async function Answer(page, yes) {
  await page.click(yes ? '#ask-yes' : '#ask-no');
  await page.waitForFunction(() => !document.getElementById('ask').open);
}

describe('views keep the work', () => {
  // How the studio is left, and whether the run started from it must reach its cell first.
  const kWays = [
    {name: 'Run', file: null, leave: async (page) => (await Named(page, 'Run')).click()},
    {name: 'Esc', file: null, leave: (page) => page.keyboard.press('Escape')},
    {name: 'Run from here', file: null, leave: async (page) => {
      await (await Named(page, 'Run from here')).click();
      await ProgramWaiting(page);
    }},
    {name: 'Run from here', file: 'mine.001', leave: async (page) => {
      await (await Named(page, 'Run from here')).click();
      await ProgramWaiting(page);
    }},
    {name: 'Run', file: null, viewport: kPhone, leave: async (page) => (await Named(page, 'Run')).tap()},
  ];
  for (const way of kWays) {
    const where = `${way.file ?? 'the demo'}${way.viewport ? ' on a phone' : ''}`;
    test(`${way.name} and Inspect again, on ${where}`, async () => {
      let file = null;
      if (way.file) {
        file = path.join(work, way.file);
        fs.copyFileSync(kDemo, file);
      }
      const name = way.file ?? 'cells.001';
      const page = await Inspect(file, way.viewport);
      // A touch screen starts with Look, which paints nothing.
      if (way.viewport) await (await Named(page, 'Pencil', 'radio')).tap();
      const p = Pixel(2, 5, 7);
      await (await Named(page, 'Cell 2')).click();
      await (await Named(page, 'Zoom in')).click();
      const scale = await Scale(page);
      await PaintPixel(page, p);
      await way.leave(page);
      await page.waitForFunction(() => document.body.dataset.view === 'run');
      await InspectAgain(page);

      assert.equal(await Text(page, '#studio-title'), 'Cell 2', 'the chosen cell');
      assert.equal(await Scale(page), scale, 'the zoom');
      const zoom = await page.$('#studio-zoom');
      assert.deepEqual(PixelOf(await CanvasOf(zoom), p.x, p.y), p.rgb, 'the edit');
      assert.match(await Title(page, '#studio-undo'), /^Undo the painting in cell 2, 1 byte/);
      assert.match(await Title(page, '#studio-redo'), /^Nothing to redo/);
      await (await Named(page, 'Undo')).click();
      assert.deepEqual(PixelOf(await CanvasOf(zoom), p.x, p.y), PixelOf(demo.png(2), p.x, p.y), 'undone');
      assert.match(await Title(page, '#studio-redo'), /^Redo the painting in cell 2, 1 byte/);
      await (await Named(page, 'Redo')).click();

      const saved = await Download(page, await Named(page, 'Save'));
      assert.equal(saved.name, name);
      assert.ok(saved.bytes.equals(Painted(demoBytes, [p])), 'the saved file holds the edit and nothing else');
      assert.equal(await Note(page), `Saved ${name} as a download: 1 byte changed since it was opened.`);
      await Download(page, await Named(page, 'Save'));
      assert.equal(await Note(page), `Saved ${name} as a download: 0 bytes changed since it was last saved.`);
      await page.close();
    });
  }
});

test('unsaved edits ask before Demo, a file opened or dropped replaces them', async () => {
  const page = await Inspect(null);
  const p = Pixel(1, 3, 3);
  await PaintPixel(page, p);
  const other = FixturePath('pictures');
  const kReplacing = [
    ['the demo', () => page.click('#demo')],
    ['pictures.001', async () => (await page.$('#file')).uploadFile(other)],
    ['pictures.001', () => DropPaths(page, [other])],
  ];
  for (const [what, Replace] of kReplacing) {
    await Replace();
    assert.equal(await Asked(page),
                 `cells.001 has 1 byte edited and not saved. Discard the edits and open ${what}?`);
    await Answer(page, false);
    assert.doesNotMatch(await Text(page, '#status'), /pictures/, 'the run on show stays');
    assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), p.x, p.y), p.rgb, `kept after ${what}`);
  }
  const seen = await page.evaluate(() => performance.getEntriesByName('cellview-thumbnails').length);
  await page.click('#demo');
  await Asked(page);
  await Answer(page, true);
  await Inspected(page, seen + 1);
  await (await Named(page, 'Cell 1')).click();
  assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), p.x, p.y), PixelOf(demo.png(1), p.x, p.y));
  assert.equal(await page.$eval('#studio-undo', (b) => b.disabled), true, 'the history went with the edits');
  await page.close();
});

// The working copies kept in the page's storage.
const StoredWork = (page) => page.evaluate(() => new Promise((resolve) => {
  const request = indexedDB.open('cellview-studio', 1);
  request.onsuccess = () => {
    const all = request.result.transaction('work').objectStore('work').getAll();
    all.onsuccess = () => resolve(all.result.map((work) => work.unsaved));
  };
}));

// Resolves once the working copies stored hold `unsaved` bytes each.
async function WaitForStoredWork(page, unsaved) {
  for (let i = 0; i < 200; ++i) {
    const stored = await StoredWork(page);
    if (JSON.stringify(stored) === JSON.stringify(unsaved)) return;
    await Sleep(25);
  }
  assert.deepEqual(await StoredWork(page), unsaved, 'the working copy stored');
}

test('a reload asks first, and the page offers the edits back', async () => {
  const page = await Inspect(null);
  const pixels = [Pixel(2, 0, 7), Pixel(2, 4, 7), Pixel(2, 0, 8)];
  for (const p of pixels) await PaintPixel(page, p);
  await page.waitForFunction(() => document.getElementById('studio-note').textContent.startsWith('Painted'));
  const Reload = async (expectAsked) => {
    let asked = null;
    const onDialog = (dialog) => {
      asked = dialog.type();
      dialog.accept();
    };
    page.on('dialog', onDialog);
    await page.reload();
    page.off('dialog', onDialog);
    assert.equal(asked, expectAsked ? 'beforeunload' : null);
  };
  // Kept in the browser as the user edits.
  await WaitForStoredWork(page, [3]);
  await Reload(true);
  await page.waitForSelector('#restore:not([hidden])');
  assert.match(await Text(page, '#restore-text'), /^Unsaved edits of cells\.001 \(3 bytes, \d\d:\d\d\) \u2014$/);
  await page.click('#restore-yes');
  await Inspected(page, 1);
  assert.equal(await Text(page, '#studio-title'), 'Cell 2');
  assert.match(await Text(page, '#status'), /^cells\.001 \(edited\)/);
  const saved = await Download(page, await Named(page, 'Save'));
  assert.ok(saved.bytes.equals(Painted(demoBytes, pixels)), 'the restored edits saved');
  assert.equal(await Note(page), 'Saved cells.001 as a download: 3 bytes changed since it was opened.');
  assert.deepEqual(await StoredWork(page), [], 'nothing unsaved is kept');
  // The restored history undoes to the demo as it was.
  for (let i = 0; i < 3; ++i) await (await Named(page, 'Undo')).click();
  assert.ok((await Download(page, await Named(page, 'Save'))).bytes.equals(demoBytes));

  // Discarded, it is offered no more.
  await PaintPixel(page, pixels[0]);
  await WaitForStoredWork(page, [1]);
  await Reload(true);
  await page.waitForSelector('#restore:not([hidden])');
  assert.match(await Text(page, '#restore-text'), /^Unsaved edits of cells\.001 \(1 byte, /);
  await page.click('#restore-no');
  await page.waitForSelector('#restore[hidden]', {hidden: true});
  assert.deepEqual(await StoredWork(page), []);
  await Reload(false);
  assert.deepEqual(await StoredWork(page), []);
  await page.close();
});

test('a file of 16,777,215 bytes opens, and a pixel of its last cell saves', async () => {
  const file = FixturePath('biggest');
  const cells = List(file);
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.length, 16777215);
  const page = await Inspect(file);
  const last = cells.length - 1;
  await page.$eval('#studio-goto', (input, value) => {
    input.value = String(value);
    input.dispatchEvent(new Event('input'));
  }, last);
  assert.equal(await Text(page, `.studio-tile[data-index="${last}"] .studio-label`), `${last} 80 x 811`);
  // At fit the whole cell is in its box.
  const fits = await page.$eval('#studio-zoom-box', (box) => {
    const [outer, inner] = [box.getBoundingClientRect(), box.querySelector('canvas').getBoundingClientRect()];
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
  });
  assert.ok(fits, 'the 811 rows fit the box');
  // The file's last byte holds the left half's last pixel of the last row.
  const p = Pixel(last, 39, 810, cells, bytes);
  assert.equal(p.byte, bytes.length - 1);
  await page.focus('#studio-zoom');
  await page.keyboard.press(p.key);
  for (const key of ['PageDown', 'Home']) await page.keyboard.press(key);
  await page.keyboard.down('Shift');
  for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowRight');
  await page.keyboard.up('Shift');
  for (let i = 0; i < 7; ++i) await page.keyboard.press('ArrowRight');
  assert.match(await Text(page, '#studio-readout'), new RegExp(`^x 39, y 810, index ${p.now}, byte ${p.byte}, bits 1-0 `));
  await page.keyboard.press('Space');
  const saved = await Download(page, await Named(page, 'Save'));
  assert.equal(saved.bytes.length, bytes.length);
  assert.ok(saved.bytes.equals(Painted(bytes, [p])), 'only the last byte changed, by its two low bits');
  await page.close();
});

test('a watched file changed on disk leaves unsaved edits, and opens afresh once none are', async () => {
  const file = path.join(work, 'watched.001');
  fs.copyFileSync(kDemo, file);
  const page = await OpenPage();
  await DropPaths(page, [file]);
  await ProgramWaiting(page);
  // The browser reports changes once it has begun to watch, about two seconds on.
  await page.waitForFunction(() => /^Watching watched\.001/.test(document.getElementById('note').textContent),
                             {timeout: 10000});
  await InspectAgain(page);
  const mine = Pixel(2, 5, 7);
  await PaintPixel(page, mine);
  const theirs = Pixel(3, 0, 0);
  fs.writeFileSync(file, Painted(demoBytes, [theirs]));
  await WaitForNote(page, /^watched\.001 changed on disk since it was opened here; the edits here are kept/);
  assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), mine.x, mine.y), mine.rgb);
  // With nothing unsaved, the next change is opened.
  await (await Named(page, 'Undo')).click();
  const seen = await page.evaluate(() => performance.getEntriesByName('cellview-thumbnails').length);
  fs.writeFileSync(file, Painted(demoBytes, [theirs]));
  await Inspected(page, seen + 1);
  await (await Named(page, 'Cell 3')).click();
  assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), 0, 0), theirs.rgb);
  assert.equal(await page.$eval('#studio-undo', (b) => b.disabled), true);
  await page.close();
});

describe('saving back through the file handle', () => {
  // The page served over HTTP on 127.0.0.1, where the origin-private file system is open to
  // it; its "Open a cell file..." picks cells.001 from there.
  async function Serve() {
    const html = fs.readFileSync(kPage);
    const server = http.createServer((request, response) => {
      response.writeHead(200, {'Content-Type': 'text/html'});
      response.end(html);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return server;
  }

  const Write = (page, name, bytes) => page.evaluate(async (name, base64) => {
    const root = await navigator.storage.getDirectory();
    const writable = await (await root.getFileHandle(name, {create: true})).createWritable();
    await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
    await writable.close();
  }, name, bytes.toString('base64'));

  // The file's bytes, or null when there is none.
  const Read = async (page, name) => {
    const base64 = await page.evaluate(async (name) => {
      const root = await navigator.storage.getDirectory();
      let handle;
      try {
        handle = await root.getFileHandle(name);
      } catch {
        return null;
      }
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      let binary = '';
      for (const byte of bytes) binary += String.fromCharCode(byte);
      return btoa(binary);
    }, name);
    return base64 === null ? null : Buffer.from(base64, 'base64');
  };

  async function Save(page, pattern, {shift = false} = {}) {
    await page.keyboard.down('Control');
    if (shift) await page.keyboard.down('Shift');
    await page.keyboard.press('s');
    if (shift) await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    if (pattern) await WaitForNote(page, pattern);
  }

  test('Save writes the same file, asks before one changed on disk, and a failure leaves it whole', async () => {
    const server = await Serve();
    const page = await OpenPage(undefined, `http://127.0.0.1:${server.address().port}/cellview.html`);
    await Write(page, 'cells.001', demoBytes);
    await page.evaluate(() => {
      window.showOpenFilePicker = async () => [await (await navigator.storage.getDirectory()).getFileHandle('cells.001')];
      window.showSaveFilePicker = async () => (await navigator.storage.getDirectory()).getFileHandle('copy.001', {create: true});
    });
    await page.click('#open');
    await ProgramWaiting(page);
    assert.match(await Text(page, '#status'), /^cells\.001/);
    // The file is watched too: each write to it, this studio's own included, runs it again.
    await page.waitForFunction(() => /^Watching cells\.001/.test(document.getElementById('note').textContent),
                               {timeout: 10000});
    await InspectAgain(page);

    const first = Pixel(2, 5, 7);
    await PaintPixel(page, first);
    await Save(page, /^Saved/);
    assert.equal(await Note(page), 'Saved cells.001: 1 byte changed since it was opened.');
    let expected = Painted(demoBytes, [first]);
    assert.ok((await Read(page, 'cells.001')).equals(expected), 'written in place');

    // Changed by someone else while an edit is unsaved: the edit stays, and the file is not
    // written over unless the user says so.
    const second = Pixel(2, 9, 7);
    await PaintPixel(page, second);
    const outside = fs.readFileSync(FixturePath('pictures'));
    await Write(page, 'cells.001', outside);
    await WaitForNote(page, /^cells\.001 changed on disk since it was last saved here; the edits here are kept/);
    assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), second.x, second.y), second.rgb);
    await Save(page);
    assert.equal(await Asked(page), 'cells.001 changed on disk since it was last saved here. Write over it?');
    await Answer(page, false);
    await WaitForNote(page, /^Not saved/);
    assert.equal(await Note(page), 'Not saved: cells.001 is as it was on disk.');
    assert.ok((await Read(page, 'cells.001')).equals(outside));
    await Save(page);
    await Asked(page);
    await Answer(page, true);
    await WaitForNote(page, /^Saved/);
    expected = Painted(demoBytes, [first, second]);
    assert.ok((await Read(page, 'cells.001')).equals(expected), 'written over when asked to');

    // Held by another writer (a worker's sync access handle): refused, the file whole.
    await page.evaluate(() => {
      const code = `onmessage = async () => {
        const root = await navigator.storage.getDirectory();
        const handle = await (await root.getFileHandle('cells.001')).createSyncAccessHandle();
        postMessage('locked');
        onmessage = () => { handle.close(); postMessage('released'); };
      };`;
      window.locker = new Worker(URL.createObjectURL(new Blob([code], {type: 'text/javascript'})));
      return new Promise((resolve) => {
        window.locker.onmessage = resolve;
        window.locker.postMessage('lock');
      });
    });
    const third = Pixel(2, 13, 7);
    await PaintPixel(page, third);
    await Save(page, /^Could not save/);
    assert.match(await Note(page), /^Could not save cells\.001: it cannot be written now .*\(NoModificationAllowedError: .*\)\. cells\.001 is as it was\.$/);
    await page.evaluate(() => new Promise((resolve) => {
      window.locker.onmessage = resolve;
      window.locker.postMessage('release');
    }));
    assert.ok((await Read(page, 'cells.001')).equals(expected), 'the file is whole');
    assert.equal(await page.$eval('#studio-undo', (b) => b.disabled), false);
    await Save(page, /^Saved/);
    expected = Painted(demoBytes, [first, second, third]);
    assert.ok((await Read(page, 'cells.001')).equals(expected));

    // Removed: nothing is written, and no file made in its place.
    await page.evaluate(async () => (await navigator.storage.getDirectory()).removeEntry('cells.001'));
    const fourth = Pixel(2, 17, 7);
    await PaintPixel(page, fourth);
    await Save(page, /^Could not save/);
    assert.match(await Note(page), /^Could not save cells\.001: it is no longer there \(NotFoundError: .*\)\.$/);
    assert.equal(await Read(page, 'cells.001'), null);

    // Save as writes a new file, which Save then writes to.
    await Save(page, /^Saved copy/, {shift: true});
    assert.equal(await Note(page), 'Saved copy.001: 1 byte changed since it was last saved.');
    expected = Painted(demoBytes, [first, second, third, fourth]);
    assert.ok((await Read(page, 'copy.001')).equals(expected));
    await (await Named(page, 'Undo')).click();
    await Save(page, /^Saved copy\.001: 1 byte changed since it was last saved/);
    assert.ok((await Read(page, 'copy.001')).equals(Painted(demoBytes, [first, second, third])));

    // The working copy keeps its handle: restored after a reload, it saves to the same file.
    await (await Named(page, 'Redo')).click();
    await WaitForStoredWork(page, [1]);
    page.once('dialog', (dialog) => dialog.accept());
    await page.reload();
    await page.waitForSelector('#restore:not([hidden])');
    assert.match(await Text(page, '#restore-text'), /^Unsaved edits of copy\.001 \(1 byte, /);
    await page.click('#restore-yes');
    await Inspected(page, 1);
    await Save(page, /^Saved copy\.001: 1 byte changed since it was last saved/);
    assert.ok((await Read(page, 'copy.001')).equals(expected));
    await page.close();
    server.close();
  });
});

test('a PNG opened while the studio is on show is named as an image there too', async () => {
  const png = path.join(work, 'picture.png');
  fs.writeFileSync(png, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), demoBytes]));
  const page = await Inspect(null);
  await (await page.$('#file')).uploadFile(png);
  await WaitForNote(page, /PNG/);
  assert.equal(await Note(page), 'picture.png is a PNG image, not a cell file.');
  assert.equal(await Text(page, '#status'), 'picture.png is a PNG image, not a cell file.');
  assert.equal(await page.$$eval('.studio-tile', (tiles) => tiles.length), 0, 'no junk cells');
  // Nothing was opened, so nothing is saved: no empty file under the image's name.
  await page.evaluate(() => {
    window.downloadsStarted = 0;
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (this.download) ++window.downloadsStarted;
      return click.call(this);
    };
  });
  await (await Named(page, 'Save')).click();
  await WaitForNote(page, /^Nothing to save/);
  assert.equal(await Note(page), 'Nothing to save: picture.png is a PNG image, not a cell file.');
  assert.equal(await page.evaluate(() => window.downloadsStarted), 0);
  await page.close();
});

describe('touch and keyboard', () => {
  test('Look only reads, Pick and Alt+click take the colour', async () => {
    const page = await Inspect(null);
    await (await Named(page, 'Cell 1')).click();
    const png = demo.png(1);
    const Checked = () => page.$eval('[data-colour][aria-checked="true"]', (b) => Number(b.dataset.colour));
    // A pixel of each colour the cell holds other than white, the colour chosen at first.
    const targets = [];
    for (let i = 0; i < png.indices.length && targets.length < 2; ++i)
      if (png.indices[i] !== 3 && !targets.some((t) => t.colour === png.indices[i]))
        targets.push({x: i % png.width, y: Math.floor(i / png.width), colour: png.indices[i]});
    assert.equal(targets.length, 2);
    await page.keyboard.down('Alt');
    await PointAt(page, targets[0].x, targets[0].y, true);
    await page.keyboard.up('Alt');
    assert.equal(await Checked(), targets[0].colour, 'Alt+click');
    await (await Named(page, 'Pick', 'radio')).click();
    await PointAt(page, targets[1].x, targets[1].y, true);
    assert.equal(await Checked(), targets[1].colour, 'Pick');
    await page.keyboard.press('l');
    await page.keyboard.press('4');
    await PointAt(page, targets[0].x, targets[0].y, true);
    assert.deepEqual(PixelOf(await CanvasOf(await page.$('#studio-zoom')), targets[0].x, targets[0].y),
                     PixelOf(png, targets[0].x, targets[0].y), 'Look paints nothing');
    assert.equal(await page.$eval('#studio-undo', (b) => b.disabled), true);
    await page.close();
  });

  // The cursor's mark: centred on its pixel, and at least 9 CSS pixels a side.
  async function AssertMarkAt(page, x, y) {
    const {mark, pixel} = await page.evaluate((x, y) => {
      const canvas = document.getElementById('studio-zoom');
      const box = canvas.getBoundingClientRect();
      const k = box.width / canvas.width;
      const mark = document.getElementById('studio-cursor');
      const r = mark.hidden ? null : mark.getBoundingClientRect();
      return {mark: r && {x: r.left + r.width / 2, y: r.top + r.height / 2, size: Math.min(r.width, r.height)},
              pixel: {x: box.left + (x + 0.5) * k, y: box.top + (y + 0.5) * k}};
    }, x, y);
    assert.ok(mark, 'the mark is shown');
    assert.ok(Math.abs(mark.x - pixel.x) < 0.5 && Math.abs(mark.y - pixel.y) < 0.5, `mark at ${JSON.stringify(mark)}, pixel at ${JSON.stringify(pixel)}`);
    assert.ok(mark.size >= 9, `mark of ${mark.size} px`);
  }

  // From (5, 7) of cell 0 (320 x 200): a key, and where the cursor goes.
  const kMoves = [
    ['Home', [0, 7]], ['End', [319, 7]], ['PageUp', [5, 0]], ['PageDown', [5, 199]],
    ['Shift+ArrowRight', [13, 7]], ['Shift+ArrowDown', [5, 15]], ['Shift+ArrowLeft', [0, 7]],
    ['Shift+ArrowUp', [5, 0]], ['ArrowRight', [6, 7]],
  ];

  test('the cursor is marked where the pixel is, and moves by rows, columns and steps of 8', async () => {
    const page = await Inspect(null);
    await (await Named(page, 'Cell 0')).click();
    await page.keyboard.press('l');
    for (const [key, [x, y]] of kMoves) {
      await PointAt(page, 5, 7, true);
      await AssertMarkAt(page, 5, 7);
      const [modifier, name] = key.includes('+') ? key.split('+') : [null, key];
      if (modifier) await page.keyboard.down(modifier);
      await page.keyboard.press(name);
      if (modifier) await page.keyboard.up(modifier);
      assert.match(await Text(page, '#studio-readout'), new RegExp(`^x ${x}, y ${y}, `), key);
      await AssertMarkAt(page, x, y);
    }
    // At the smallest scale the mark still shows.
    for (let i = 0; i < 8; ++i) await page.keyboard.press('-');
    assert.equal(await Scale(page), 1);
    await page.keyboard.press('ArrowRight');
    await AssertMarkAt(page, 7, 7);
    await page.close();
  });

  test('the focus rings are drawn inside their boxes', async () => {
    const page = await Inspect(null);
    await (await Named(page, 'Cell 0')).focus();
    await page.keyboard.press('ArrowRight');
    const ring = (selector) => page.$eval(selector, (element) => {
      const style = getComputedStyle(element);
      return [style.outlineStyle, parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset)];
    });
    const [tileStyle, tileReach] = await ring('.studio-tile[data-index="1"]');
    assert.equal(tileStyle, 'solid');
    assert.ok(tileReach <= 0, 'the tile\'s ring within the tile');
    await page.keyboard.press('Enter');
    const [boxStyle, boxReach] = await ring('#studio-zoom-box');
    assert.equal(boxStyle, 'solid', 'the magnified cell\'s box is ringed');
    assert.ok(boxReach <= 0, 'within the box');
    await page.close();
  });

  test('a cell number past the last says so', async () => {
    const page = await Inspect(FixturePath('most'));
    await page.click('#studio-goto', {clickCount: 3});
    await page.keyboard.type('5000');
    assert.equal(await Note(page), 'no cell 5000: the file has 3,276, 0 to 3,275');
    assert.equal(await page.$eval('#studio-goto', (input) => input.getAttribute('aria-invalid')), 'true');
    await page.close();
  });

  test('on a phone a 440-pixel cell fits its box', async () => {
    const viewport = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3};
    const page = await Inspect(FixturePath('pictures'), viewport);
    await (await Named(page, 'Cell 2')).tap();
    const fit = await page.$eval('#studio-zoom-box', (box) => {
      const [outer, inner] = [box.getBoundingClientRect(), box.querySelector('canvas').getBoundingClientRect()];
      return {inside: inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom,
              scrolls: box.scrollWidth > box.clientWidth};
    });
    assert.deepEqual(fit, {inside: true, scrolls: false});
    await page.close();
  });
});
