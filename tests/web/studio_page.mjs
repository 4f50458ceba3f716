// The studio's suites' common ground: the tools run on the files the page opens, the page in
// a browser context of its own, and the controls, canvases and downloads of the studio.
// StudioSession(prefix) starts the browser before a suite's tests and ends it after them.
// The paths come from the environment: CELLVIEW_BINARY, CELLVIEW_PACK, CELLVIEW_PAGE,
// CELLVIEW_PAGE_FIXTURES, CELLVIEW_DEMO.
import {after, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {spawnSync} from 'node:child_process';
import {pathToFileURL} from 'node:url';

import {FilesFromEnvironment, LaunchBrowser, ProgramWaiting, ScratchWithFixtures} from './browser.mjs';
import {ReadPng} from './png.mjs';

export const {
  CELLVIEW_BINARY: kNative, CELLVIEW_PACK: kPack, CELLVIEW_PAGE: kPage, CELLVIEW_DEMO: kDemo,
} = FilesFromEnvironment(['CELLVIEW_BINARY', 'CELLVIEW_PACK', 'CELLVIEW_PAGE', 'CELLVIEW_DEMO']);
export const Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function Run(program, args) {
  const run = spawnSync(program, args, {encoding: 'utf8'});
  assert.equal(run.status, 0, `${path.basename(program)} ${args.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

// `cellview --export` of `file` into a new directory: {dir, manifest, png(index)}.
let exports = 0;
export function Export(file) {
  const dir = path.join(work, `export-${++exports}`);
  Run(kNative, ['--export', dir, file]);
  const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'cells.json'), 'utf8'));
  return {dir, manifest, png: (index) => ReadPng(fs.readFileSync(path.join(dir, manifest.cells[index].file)))};
}

// The table as `cellview --list` prints it: {offset, half} of each cell.
export function List(file) {
  return Run(kNative, ['--list', file]).trim().split('\n').slice(1).map((line) => {
    const [, , offset, , , half] = line.trim().split(/\s+/).map(Number);
    return {offset, half};
  });
}

// Where the file keeps pixel (x, y) of a cell at `offset` with half width `half`: six header
// bytes, then rows of W / 2 bytes (W the half width rounded up to a multiple of 4), each a run
// of pairs whose first byte holds four pixels of the right half and whose second byte four of
// the left; the leftmost pixel of a byte in its top two bits.
export function Layout(offset, half, x, y) {
  const w = Math.ceil(half / 4) * 4;
  const right = x >= w;
  const inHalf = right ? x - w : x;
  const byte = offset + 6 + y * (w / 2) + 2 * Math.floor(inHalf / 4) + (right ? 0 : 1);
  const high = 7 - 2 * (inHalf % 4);
  return {byte, bits: `${high}-${high - 1}`, pair: Math.floor(inHalf / 4), half: right ? 'right' : 'left'};
}

let browser;
let work;
export let FixturePath;
// Starts the browser and makes the fixtures for the suite calling it: its scratch folder.
export function StudioSession(prefix) {
  ({work, fixturePath: FixturePath} = ScratchWithFixtures(prefix));
  before(async () => {
    browser = await LaunchBrowser();
  });
  after(async () => {
    await browser?.close();
    fs.rmSync(work, {recursive: true, force: true});
  });
  return work;
}

// The page in a tab of a browser context of its own, so that no working copy one test left
// in the browser's storage is offered to the next. Any uncaught error or console error in it
// fails the test when it is closed.
export async function OpenPage(viewport = {width: 1280, height: 860}, url = pathToFileURL(kPage).href) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.errors = errors;
  page.close = async () => {
    await context.close();
    assert.deepEqual(errors, [], 'no uncaught error or console error in the page');
  };
  await page.setViewport(viewport);
  await page.goto(url);
  return page;
}

// The page on `file` (the demo when null), in the Inspect view with its thumbnails drawn.
export async function Inspect(file, viewport) {
  const page = await OpenPage(viewport);
  if (file) await (await page.$('#file')).uploadFile(file);
  else await page.click('#demo');
  await ProgramWaiting(page);
  await (await page.$('aria/Inspect[role="button"]')).click();
  await page.waitForFunction(() => performance.getEntriesByName('cellview-thumbnails').length > 0);
  return page;
}

export const Named = async (page, name, role = 'button') => {
  const element = await page.$(`aria/${name}[role="${role}"]`);
  assert.ok(element, `no ${role} named "${name}"`);
  return element;
};

// A canvas at its own size, {width, height, rgb}, and the size CSS gives it.
export async function CanvasOf(element) {
  const {width, height, cssWidth, cssHeight, base64} = await element.evaluate((canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 4) binary += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    const box = canvas.getBoundingClientRect();
    return {width: canvas.width, height: canvas.height, cssWidth: box.width, cssHeight: box.height, base64: btoa(binary)};
  });
  return {width, height, cssWidth, cssHeight, rgb: Buffer.from(base64, 'base64')};
}

export const PixelOf = (image, x, y) => [...image.rgb.subarray((y * image.width + x) * 3, (y * image.width + x) * 3 + 3)];

// Asserts that `shown` is `png` sampled every `shrink`-th pixel, and drawn at a whole factor.
export function AssertSampled(shown, png, what) {
  const shrink = [1, 2, 3, 4, 5, 6, 7, 8].find(
      (f) => Math.ceil(png.width / f) === shown.width && Math.ceil(png.height / f) === shown.height);
  assert.ok(shrink, `${what}: ${shown.width} x ${shown.height} is no whole shrink of ${png.width} x ${png.height}`);
  const scale = shown.cssWidth / shown.width;
  assert.ok(Number.isInteger(scale) && scale >= 1 && shown.cssHeight === shown.height * scale,
            `${what}: drawn ${shown.cssWidth} x ${shown.cssHeight} for ${shown.width} x ${shown.height}`);
  for (let y = 0; y < shown.height; ++y)
    for (let x = 0; x < shown.width; ++x)
      assert.deepEqual(PixelOf(shown, x, y), PixelOf(png, x * shrink, y * shrink), `${what}: pixel (${x}, ${y})`);
  return {shrink, scale};
}

// Moves the pointer over pixel (x, y) of the magnified canvas; returns where that is.
export async function PointAt(page, x, y, press = false) {
  const zoom = await page.$('#studio-zoom');
  const at = await zoom.evaluate((canvas, x, y) => {
    const box = canvas.getBoundingClientRect();
    const left = box.left + ((x + 0.5) * box.width) / canvas.width;
    const top = box.top + ((y + 0.5) * box.height) / canvas.height;
    return {left, top, seen: document.elementFromPoint(left, top) === canvas};
  }, x, y);
  assert.ok(at.seen, `pixel (${x}, ${y}) of the magnified cell is in sight`);
  await page.mouse.move(at.left, at.top);
  if (press) {
    await page.mouse.down();
    await page.mouse.up();
  }
}

// What clicking `control` downloads: {name, bytes}.
let downloads = 0;
export async function Download(page, control) {
  const dir = path.join(work, `download-${++downloads}`);
  fs.mkdirSync(dir);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior',
                     {behavior: 'allow', downloadPath: dir, browserContextId: page.browserContext().id});
  await control.click();
  for (let i = 0; i < 200; ++i) {
    const names = fs.readdirSync(dir).filter((name) => !name.endsWith('.crdownload'));
    if (names.length > 0) {
      await Sleep(50);
      return {name: names[0], bytes: fs.readFileSync(path.join(dir, names[0]))};
    }
    await Sleep(25);
  }
  throw new Error(`nothing downloaded into ${dir}`);
}

export const Text = (page, selector) => page.$eval(selector, (element) => element.textContent);
