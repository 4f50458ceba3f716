// The page's figures in headless chromium: its size raw and gzipped, the time from choosing a
// file to the first picture on the canvas, and from a key to the new picture; then Inspect:
// the time to the first thumbnails on the demo, on LARGEST (3,276 cells) and on BIGGEST (a
// file of 16,777,215 bytes, the most the format allows), and from a press on the magnified
// cell to the frame showing the painted pixel; a PNG of 320 x 200 into a cell, all of a
// 320 x 200 cell mirrored and a cell deleted from a file of 3,276 cells, each to the frame
// showing it.
//   node bench/web/bench_page.mjs [PAGE.html] [CELLS.001] [--largest FILE] [--biggest FILE]
//                                 [--screenshots DIR]
// Defaults: build-web/web/cellview.html and the demo file its build made (`page_fixtures DIR`
// writes DIR/most.001 of 3,276 cells and DIR/biggest.001). Goals: <= 500 KB raw and 150 KB
// gzipped, first picture <= 100 ms, key to picture within one animation frame; Inspect
// <= 100 ms on the demo, <= 300 ms on 3,276 cells and on the biggest file, a painted pixel
// within one frame; a picture into a cell, a cell mirrored and a change of the file's
// structure <= 100 ms.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {pathToFileURL} from 'node:url';

import {LaunchBrowser, ProgramWaiting} from '../../tests/web/browser.mjs';
import {WritePng} from '../../tests/web/png.mjs';

const args = process.argv.slice(2);
const shotsAt = args.indexOf('--screenshots');
const shots = shotsAt >= 0 ? args.splice(shotsAt, 2)[1] : null;
const largestAt = args.indexOf('--largest');
const largestPath = largestAt >= 0 ? path.resolve(args.splice(largestAt, 2)[1]) : null;
const biggestAt = args.indexOf('--biggest');
const biggestPath = biggestAt >= 0 ? path.resolve(args.splice(biggestAt, 2)[1]) : null;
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
            `${(zlib.gzipSync(html, {level: 9}).length / 1024).toFixed(1)} KB gzip -9 (goal <= 500 KB raw, 150 KB gzip)`);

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

// Inspect: from the click to the first thumbnails drawn, and to the frame showing them; on a
// page whose codec module was made while it was idle, and on one clicked at once.
async function InspectOnce(file, {atOnce = false, viewport = {width: 1280, height: 900}} = {}) {
  const fresh = await browser.newPage();
  await fresh.setViewport(viewport);
  await fresh.goto(pathToFileURL(pagePath).href);
  if (file) {
    await (await fresh.$('#file')).uploadFile(file);
    await ProgramWaiting(fresh);
  }
  if (!atOnce) await fresh.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  await fresh.evaluate(() => {
    window.benchInspect = new Promise((resolve) => {
      // The first frame to start after the thumbnails were drawn is the one showing them.
      document.getElementById('inspect').addEventListener('click', () => {
        const Check = (frame) => {
          const [start] = performance.getEntriesByName('cellview-inspect');
          const [drawn] = performance.getEntriesByName('cellview-thumbnails');
          if (!drawn || frame < drawn.startTime) return requestAnimationFrame(Check);
          resolve({drawn: drawn.startTime - start.startTime, frame: frame - start.startTime,
                   tiles: document.querySelectorAll('.studio-tile').length});
        };
        requestAnimationFrame(Check);
      });
    });
  });
  await fresh.click('#inspect');
  const result = await fresh.evaluate(() => window.benchInspect);
  return {page: fresh, ...result};
}

const kInspectRuns = 10;
async function InspectFigures(name, file, goal) {
  const drawn = [];
  const frames = [];
  let tiles = 0;
  for (let run = 0; run < kInspectRuns; ++run) {
    const result = await InspectOnce(file);
    drawn.push(result.drawn);
    frames.push(result.frame);
    tiles = result.tiles;
    if (shots && run === 0) await result.page.screenshot({path: path.join(shots, `cellview-studio-${name}.png`)});
    await result.page.close();
  }
  const cold = await InspectOnce(file, {atOnce: true});
  await cold.page.close();
  console.log(`Inspect ${name} -> first thumbnails drawn: median of ${kInspectRuns} ${Ms(Median(drawn))}, ` +
              `max ${Ms(Max(drawn))}; to the frame showing them: median ${Ms(Median(frames))}, ` +
              `max ${Ms(Max(frames))}; ${tiles} tiles made (goal <= ${goal} ms)`);
  console.log(`Inspect ${name} clicked before the page was idle (codec module made then): ` +
              `${Ms(cold.drawn)} to the thumbnails, ${Ms(cold.frame)} to the frame`);
}
await InspectFigures('demo', null, 100);
if (largestPath) await InspectFigures('largest', largestPath, 300);
else console.log('Inspect of 3,276 cells: give --largest FILE (page_fixtures DIR writes DIR/most.001)');
if (biggestPath) await InspectFigures('biggest', biggestPath, 300);
else console.log('Inspect of 16,777,215 bytes: give --biggest FILE (page_fixtures DIR writes DIR/biggest.001)');

// Painting: a press on the magnified cell to the next frame, which shows the pixel.
{
  const {page: studio} = await InspectOnce(null);
  await studio.evaluate(() => {
    window.benchPaints = [];
    const zoom = document.getElementById('studio-zoom');
    zoom.addEventListener('pointerdown', (event) => {
      const x = Math.floor((event.offsetX * zoom.width) / zoom.getBoundingClientRect().width);
      const y = Math.floor((event.offsetY * zoom.height) / zoom.getBoundingClientRect().height);
      requestAnimationFrame((frame) => {
        const shown = zoom.getContext('2d').getImageData(x, y, 1, 1).data;
        window.benchPaints.push({latency: frame - event.timeStamp, shown: [...shown.subarray(0, 3)]});
      });
    });
  });
  const box = await (await studio.$('#studio-zoom')).boundingBox();
  const kPaints = 40;
  for (let press = 0; press < kPaints; ++press) {
    await studio.keyboard.press(String(1 + (press % 4)));
    await studio.mouse.click(box.x + 4 + (press * 13) % (box.width - 8), box.y + 4 + (press * 7) % (box.height - 8));
  }
  await studio.waitForFunction((count) => window.benchPaints.length === count, {}, kPaints);
  const paints = await studio.evaluate(() => window.benchPaints);
  const latencies = paints.map((p) => p.latency);
  console.log(`press on the magnified cell -> frame showing the pixel: median of ${kPaints} ` +
              `${Ms(Median(latencies))}, max ${Ms(Max(latencies))}; within one frame (${Ms(1000 / 60)}) in ` +
              `${latencies.filter((t) => t <= 1000 / 60).length} of ${kPaints}`);
  if (shots) await studio.screenshot({path: path.join(shots, 'cellview-studio-painted.png')});
  await studio.close();
}
// An edit of the studio's, from what starts it (`act`) to the first frame after it is done.
async function EditFigures(name, file, act, runs = 10) {
  const {page: studio} = await InspectOnce(file);
  // A file laid out otherwise asks before its first change of structure: answered first.
  await act(studio, 0);
  await studio.waitForFunction(() => document.getElementById('ask').open || !document.getElementById('studio-undo').disabled);
  if (await studio.$('#ask[open]')) {
    await studio.click('#ask-yes');
    await studio.waitForFunction(() => !document.getElementById('studio-undo').disabled);
  }
  await studio.click('#studio-undo');
  const times = [];
  for (let run = 0; run < runs; ++run) {
    await studio.evaluate(() => {
      performance.clearMarks('cellview-edited');
      window.benchEdit = new Promise((resolve) => {
        const start = performance.now();
        const Check = (frame) => {
          const [done] = performance.getEntriesByName('cellview-edited');
          if (!done || frame < done.startTime) return requestAnimationFrame(Check);
          resolve(frame - start);
        };
        requestAnimationFrame(Check);
      });
    });
    await act(studio, run);
    times.push(await studio.evaluate(() => window.benchEdit));
    await studio.evaluate(() => document.getElementById('studio-undo').click());
  }
  console.log(`${name} -> frame showing it: median of ${runs} ${Ms(Median(times))}, max ${Ms(Max(times))} (goal <= 100 ms)`);
  await studio.close();
}
{
  const scratch = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'bench-page-'));
  const pngs = [0, 1].map((seed) => {
    const samples = [];
    for (let i = 0; i < 320 * 200; ++i) samples.push(...[[0, 0, 0], [0x55, 0xff, 0xff], [0xff, 0x55, 0xff], [0xff, 0xff, 0xff]][(i + seed + (i >> 9)) % 4]);
    const file = path.join(scratch, `picture-${seed}.png`);
    fs.writeFileSync(file, WritePng(320, 200, 2, 8, samples));
    return file;
  });
  await EditFigures('a PNG of 320 x 200 into cell 0 (the demo)', null,
                    (studio, run) => studio.$('#studio-png').then((input) => input.uploadFile(pngs[run % 2])));
  // Every pixel of the cell painted anew, as a paste of a whole cell paints them.
  await EditFigures('Mirror of all 320 x 200 of cell 0 (the demo)', null, (studio) => studio.click('#studio-mirror'));
  if (largestPath)
    await EditFigures('Delete cell in a file of 3,276 cells', largestPath, (studio) => studio.click('#studio-delete'));
  fs.rmSync(scratch, {recursive: true, force: true});
}
if (shots) {
  const phone = await InspectOnce(null, {viewport: {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2}});
  await phone.page.screenshot({path: path.join(shots, 'cellview-studio-phone.png')});
  await phone.page.close();
}
await browser.close();
