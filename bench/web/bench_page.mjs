// The page's figures in headless chromium: its size raw and gzipped, the time from choosing a
// file to the first picture on the canvas, and from a key to the new picture.
//   node bench/web/bench_page.mjs [PAGE.html] [CELLS.001] [--screenshots DIR]
// Defaults: build-web/web/cellview.html and the demo file its build made. Goals: <= 400 KB
// raw, first picture <= 100 ms, key to picture within one animation frame.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {pathToFileURL} from 'node:url';

import {LaunchBrowser, ProgramWaiting} from '../../tests/web/browser.mjs';

const args = process.argv.slice(2);
const shotsAt = args.indexOf('--screenshots');
const shots = shotsAt >= 0 ? args.splice(shotsAt, 2)[1] : null;
const pagePath = path.resolve(args[0] ?? 'build-web/web/cellview.html');
const cellsPath = path.resolve(args[1] ?? path.join(path.dirname(pagePath), '../host/demo/cells.001'));
const kFileRuns = 20;
const kKeyPresses = 40;

const Median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const Max = (values) => Math.max(...values);
const Ms = (value) => `${value.toFixed(1)} ms`;

const html = fs.readFileSync(pagePath);
console.log(`page: ${pagePath}`);
console.log(`size: ${(html.length / 1024).toFixed(1)} KB raw, ` +
            `${(zlib.gzipSync(html, {level: 9}).length / 1024).toFixed(1)} KB gzip -9 (goal <= 400 KB raw)`);

const browser = await LaunchBrowser();
const page = await browser.newPage();
await page.setViewport({width: 1280, height: 900});
await page.goto(pathToFileURL(pagePath).href);
if (shots) await page.screenshot({path: path.join(shots, 'cellview-page-new.png')});

// In the page: when the program drew a picture, and when the next frame after it came. The
// canvas's putImageData is wrapped so the frame is asked for in the same task as the drawing.
await page.evaluate(() => {
  window.benchFrames = [];
  const draw = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...drawn) {
    draw.apply(this, drawn);
    const present = performance.now();
    requestAnimationFrame((frame) => window.benchFrames.push({present, frame}));
  };
  window.benchKeys = [];
  window.addEventListener('keydown', (event) => window.benchKeys.push(event.timeStamp), true);
});

// Choosing the file: the first picture after the start of the run.
const input = await page.$('#file');
const toPresent = [];
const toFrame = [];
for (let run = 0; run < kFileRuns; ++run) {
  await page.evaluate(() => {
    performance.clearMarks();
    window.benchFrames.length = 0;
  });
  await input.uploadFile(cellsPath);
  await ProgramWaiting(page);
  await page.waitForFunction(() => window.benchFrames.length > 0);
  const [start, first] = await page.evaluate(() => [
    performance.getEntriesByName('cellview-start')[0].startTime, window.benchFrames[0],
  ]);
  toPresent.push(first.present - start);
  toFrame.push(first.frame - start);
}
console.log(`file chosen -> first picture drawn: first run ${Ms(toPresent[0])}, ` +
            `median of ${kFileRuns} ${Ms(Median(toPresent))}, max ${Ms(Max(toPresent))} (goal <= 100 ms)`);
console.log(`file chosen -> first frame showing it: first run ${Ms(toFrame[0])}, ` +
            `median ${Ms(Median(toFrame))}, max ${Ms(Max(toFrame))}`);
if (shots) await page.screenshot({path: path.join(shots, 'cellview-page-picture.png')});

// Keys: Right and Left in turn, one at a time, each drawing a new picture.
const keyToPresent = [];
const keyToFrame = [];
for (let press = 0; press < kKeyPresses; ++press) {
  await page.evaluate(() => {
    window.benchFrames.length = 0;
    window.benchKeys.length = 0;
  });
  await page.keyboard.press(press % 2 === 0 ? 'ArrowRight' : 'ArrowLeft');
  await ProgramWaiting(page);
  await page.waitForFunction(() => window.benchFrames.length > 0);
  const [key, drawn] = await page.evaluate(() => [window.benchKeys[0], window.benchFrames[0]]);
  keyToPresent.push(drawn.present - key);
  keyToFrame.push(drawn.frame - key);
}
const kFrame = 1000 / 60;
console.log(`key -> new picture drawn: median of ${kKeyPresses} ${Ms(Median(keyToPresent))}, ` +
            `max ${Ms(Max(keyToPresent))}`);
console.log(`key -> first frame showing it: median ${Ms(Median(keyToFrame))}, ` +
            `max ${Ms(Max(keyToFrame))}; within one frame (${Ms(kFrame)}) in ` +
            `${keyToFrame.filter((t) => t <= kFrame).length} of ${kKeyPresses}`);
await browser.close();
