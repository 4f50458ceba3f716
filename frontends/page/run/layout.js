// The screens drawn on the canvas, its size on the page, and the zoom of a picture.

// The characters on the screen, for readers the canvas is too small for and for screen
// readers: blank rows at either end and blanks at the ends of lines left out.
function ShowText(text) {
  const lines = text.split('\n').map((line) => line.trimEnd());
  const shown = lines.join('\n').replace(/^\n+|\n+$/g, '');
  if (screenText.textContent === shown) return;
  screenText.textContent = shown;
  Fit();
}

// Draws a screen of palette indices at its own size; CSS does the scaling.
let image = null;
function Draw(width, height, pixels, colours, text) {
  if (canvas.width !== width || canvas.height !== height || !image) {
    canvas.width = width;
    canvas.height = height;
    image = context.createImageData(width, height);
    Fit();
  }
  const rgba = new Uint32Array(image.data.buffer);
  const lookup = new Uint32Array(4);
  for (let i = 0; i < 4; ++i)
    lookup[i] = (0xff000000 | (colours[i * 3 + 2] << 16) | (colours[i * 3 + 1] << 8) |
                 colours[i * 3]) >>> 0;
  for (let i = 0; i < pixels.length; ++i) rgba[i] = lookup[pixels[i] & 3];
  context.putImageData(image, 0, 0);
  saveButton.disabled = false;
  ShowText(text);
  performance.mark('cellview-present');
}

// The PC's blank start-up screen, before any run and after a file that could not be read.
function ClearScreen() {
  canvas.width = kScreens.text.width;
  canvas.height = kScreens.text.height;
  image = null;
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  saveButton.disabled = true;
  ShowText('');
  Fit();
}

// The canvas's height in the monitor's frame (kFrame, 4:3): 240 for 320 x 200, 480 for 640 x
// 400, each row 1.2 times as tall as wide.
const FrameHeight = () => (canvas.width * kFrame.down) / kFrame.across;

// The canvas's size on the page for a room of `across` x `down` CSS pixels, in device
// pixels. In the frame, as on the PC's monitor: 320 x 200 shows as 320k x 240k, 640 x 400
// as 640k x 480k, k the largest whole multiple that fits.
// Where not even twice the size fits, k is any factor from 1 up: the pixels are then a
// little uneven, but none is dropped, which would take columns out of the letters. Where
// not even that fits, the rows are made less tall, down to square, and what is still too
// large scrolls in its box.
function ShownSize(across, down) {
  const ratio = window.devicePixelRatio || 1;
  const fit = Math.min((across * ratio) / canvas.width, (down * ratio) / FrameHeight());
  let wide = 1;
  let tall = Math.max(canvas.height, Math.min(FrameHeight(), down * ratio));
  if (fit >= 1) {
    wide = fit >= 2 ? Math.floor(fit) : fit;
    tall = FrameHeight() * wide;
  }
  // Whole device pixels, so that no pixel is shared out between two.
  return {width: Math.floor(canvas.width * wide) / ratio, height: Math.floor(tall) / ratio};
}

// Letters shown narrower than this many CSS pixels are hard to read: the screen's text is
// then shown beside the canvas as well.
const kReadableLetter = 7;

// The whole multiple the picture is zoomed to, in device pixels per column; 0 to fit. It
// applies to pictures only: text is always fitted, and a picture after it zoomed again. Its
// limits and the rows it makes are the modder's loop's, asked of the run (modder.js).
let zoom = 0;
// Whether the screen on show is in graphics mode: a picture, not text.
const InGraphics = () => canvas.width === kScreens.graphics.width;
const Zoomed = () => zoom > 0 && InGraphics();

// The whole multiple that fits: zooming in starts above it.
function FitMultiple() {
  const room = screenBox.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const fitted = ShownSize(room.width, room.height).width * ratio;
  return Math.max(1, Math.floor(fitted / canvas.width));
}

function Fit() {
  const room = screenBox.getBoundingClientRect();
  let size = ShownSize(room.width, room.height);
  if (Zoomed()) {
    const ratio = window.devicePixelRatio || 1;
    size = {width: (canvas.width * zoom) / ratio, height: (canvas.height * Loop()._ModderRowsFor(zoom)) / ratio};
  }
  const small = !Zoomed() && (kScreens.glyphWidth * size.width) / canvas.width < kReadableLetter;
  screenText.classList.toggle('shown', small && screenText.textContent !== '');
  if (screenText.classList.contains('shown'))
    size = ShownSize(room.width, room.height - screenText.offsetHeight);
  canvas.style.width = `${size.width}px`;
  canvas.style.height = `${size.height}px`;
  hint.style.maxWidth = `${size.width}px`;
}
new ResizeObserver(Fit).observe(screenBox);
window.addEventListener('resize', Fit);

// Zooms to the whole multiple `multiple` (0: fit), keeping the point of the picture at
// (anchorX, anchorY) in the window where it is, the centre of the box by default.
function ZoomTo(multiple, anchorX, anchorY) {
  const box = screenBox.getBoundingClientRect();
  const x = anchorX ?? box.left + box.width / 2;
  const y = anchorY ?? box.top + box.height / 2;
  const before = canvas.getBoundingClientRect();
  const across = (x - before.left) / before.width;
  const down = (y - before.top) / before.height;
  zoom = multiple <= FitMultiple() ? 0 : Math.min(multiple, Loop()._ModderMaxZoom());
  Fit();
  const after = canvas.getBoundingClientRect();
  screenBox.scrollLeft += after.left + across * after.width - x;
  screenBox.scrollTop += after.top + down * after.height - y;
}
function ZoomBy(steps, anchorX, anchorY) {
  ZoomTo((Zoomed() ? zoom : FitMultiple()) + steps, anchorX, anchorY);
}
