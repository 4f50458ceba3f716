// Debian's chromium, headless, driven by puppeteer-core; shared by the page tests and the
// page benchmark. Loading puppeteer-core fails with a message when `npm ci` has not run here.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {execFileSync, spawnSync} from 'node:child_process';

// Exit status that ctest reports as a skipped test.
export const kSkipped = 77;

// Ends the process when something the browser tests need is missing: a failure in CI, where
// nothing may be missing, a skip elsewhere.
export function Missing(what) {
  const inCi = process.env.CI === 'true';
  console.error(`${inCi ? 'FAILED' : 'SKIPPED'}: ${what}`);
  process.exit(inCi ? 1 : kSkipped);
}

// The files the environment variables `names` name, each of which must exist: the programs,
// the page and the demo the test runs on.
export function FilesFromEnvironment(names) {
  const files = Object.fromEntries(names.map((name) => [name, process.env[name]]));
  for (const [name, value] of Object.entries(files))
    if (!value || !fs.existsSync(value)) throw new Error(`${name} names no file: ${value}`);
  return files;
}

// A scratch folder for one test script, with the page's fixture files made in `fixtures/` by
// CELLVIEW_PAGE_FIXTURES; fixturePath(name) names one of them.
export function ScratchWithFixtures(prefix) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const fixtures = path.join(work, 'fixtures');
  fs.mkdirSync(fixtures);
  const made = spawnSync(process.env.CELLVIEW_PAGE_FIXTURES, [fixtures], {stdio: 'inherit'});
  if (made.status !== 0) throw new Error(`the page fixtures were not made: ${made.status}`);
  return {work, fixturePath: (name) => path.join(fixtures, `${name}.001`)};
}

export async function LoadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch (error) {
    Missing(`puppeteer-core is not installed (cd tests/web && npm ci): ${error.message}`);
  }
}

export function ChromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name], {encoding: 'utf8'}).trim();
    } catch {
      // not on PATH under this name
    }
  }
  return Missing('chromium is not installed');
}

// A fresh headless browser with a profile of its own, removed again by close().
export async function LaunchBrowser() {
  const puppeteer = await LoadPuppeteer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'cellview-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: ChromiumPath(),
    headless: true,
    args,
    protocolTimeout: 60000,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// The canvas at its own size as {width, height, rgb}, three bytes per pixel.
export async function CanvasPixels(page) {
  const {width, height, base64} = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 4)
      binary += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    return {width: canvas.width, height: canvas.height, base64: btoa(binary)};
  });
  return {width, height, rgb: Buffer.from(base64, 'base64')};
}

// Resolves once the program has taken every key and waits for the next.
export function ProgramWaiting(page) {
  return page.waitForFunction(() => document.body.dataset.state === 'waiting', {timeout: 10000});
}

export function ProgramEnded(page) {
  return page.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 10000});
}

// Drops files from the disk on the page as the browser's own drag and drop does, paths and
// all: a folder arrives as it does from a file manager. `at`: where, else the page's middle.
export async function DropPaths(page, paths, at = null) {
  const client = await page.createCDPSession();
  const {width, height} = page.viewport();
  at ??= {x: Math.floor(width / 2), y: Math.floor(height / 2)};
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await client.send('Input.dispatchDragEvent',
                      {type, ...at, data: {items: [], files: paths, dragOperationsMask: 1}});
  }
  await client.detach();
}
