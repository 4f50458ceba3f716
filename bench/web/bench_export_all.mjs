// "Export all" in headless chromium: the time from the press to the last file written, for a
// file of 3,276 cells, into a folder (the origin-private file system, the page served on
// 127.0.0.1) and as a .zip download. Goal: within 2 s each.
//   node bench/web/bench_export_all.mjs [PAGE.html] --largest FILE
// FILE: a file of 3,276 cells (`page_fixtures DIR` writes DIR/most.001).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import {LaunchBrowser, ProgramWaiting} from '../../tests/web/browser.mjs';

const args = process.argv.slice(2);
const largestAt = args.indexOf('--largest');
if (largestAt < 0) throw new Error('usage: bench_export_all.mjs [PAGE.html] --largest FILE');
const largest = path.resolve(args.splice(largestAt, 2)[1]);
const pagePath = path.resolve(args[0] ?? 'build-web/web/cellview.html');
const kRuns = 5;

const html = fs.readFileSync(pagePath);
const server = http.createServer((request, response) => {
  response.writeHead(200, {'Content-Type': 'text/html'});
  response.end(html);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await LaunchBrowser();
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'cellview-export-all-bench-'));

// One export of `largest`, into a folder or (`zip`) as a download: its time in ms.
async function ExportOnce(zip, run) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/cellview.html`);
  await (await page.$('#file')).uploadFile(largest);
  await ProgramWaiting(page);
  await (await page.$('aria/Inspect[role="button"]')).click();
  await page.waitForFunction(() => performance.getEntriesByName('cellview-thumbnails').length > 0);
  if (zip) {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, browserContextId: context.id});
    await page.evaluate(() => (window.showDirectoryPicker = undefined));
  } else {
    await page.evaluate((run) => {
      window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle(`export-${run}`, {create: true});
    }, run);
  }
  const button = await page.$('aria/Export all[role="button"]');
  const started = await page.evaluate(() => performance.now());
  await button.click();
  await page.waitForFunction(() => performance.getEntriesByName('cellview-exported').length > 0, {timeout: 60000});
  const [encoded, ended] = await page.evaluate(() => ['cellview-export-encoded', 'cellview-exported'].map(
      (mark) => performance.getEntriesByName(mark)[0].startTime));
  encodings.push(encoded - started);
  const note = await page.$eval('#studio-note', (element) => element.textContent);
  if (!note.startsWith('Exported 3,276 cells')) throw new Error(`the export said: ${note}`);
  await context.close();
  return ended - started;
}

let encodings = [];
for (const zip of [false, true]) {
  const times = [];
  encodings = [];
  for (let run = 0; run < kRuns; ++run) times.push(await ExportOnce(zip, run));
  times.sort((a, b) => a - b);
  console.log(`export all of 3,276 cells ${zip ? 'as a .zip' : 'into a folder'}: median ${times[Math.floor(kRuns / 2)].toFixed(0)} ms, ` +
              `worst ${times[kRuns - 1].toFixed(0)} ms of ${kRuns} (goal <= 2000 ms); ` +
              `the files made in a median ${encodings.sort((a, b) => a - b)[Math.floor(kRuns / 2)].toFixed(0)} ms`);
}
await browser.close();
server.close();
fs.rmSync(downloads, {recursive: true, force: true});
