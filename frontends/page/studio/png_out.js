// Cells as PNG files of bit depth 2 in the graphics palette.

const FileName = () => (file.label === 'Demo' ? 'cells.001' : file.label.replace(/[\\/:]+/g, '-'));

const kCrcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function Chunk(type, body) {
  const chunk = new Uint8Array(12 + body.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, body.length);
  for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
  chunk.set(body, 8);
  let crc = 0xffffffff;
  for (let i = 4; i < 8 + body.length; ++i) crc = kCrcTable[(crc ^ chunk[i]) & 0xff] ^ (crc >>> 8);
  view.setUint32(8 + body.length, (crc ^ 0xffffffff) >>> 0);
  return chunk;
}

// libpng's zlib header for image data of `size` bytes: the smallest window that holds the
// data (the deflated bytes are the same for any window that does), the check bits to match.
function ZlibHeader(size) {
  let bits = 7;  // the window's size as a power of two, less 8
  if (size <= 16384)
    for (let half = 1 << (bits + 7); bits > 0 && size <= half; half >>= 1) --bits;
  const cmf = (bits << 4) | 8;  // deflate
  const level = 2 << 6;  // the default compression
  return [cmf, level + 0x1f - (((cmf << 8) + level) % 0x1f)];
}

// libpng writes its image data in IDAT chunks of this many bytes, the last one shorter.
const kIdatBytes = 8192;

// A PNG of bit depth 2 in the graphics palette, width x height, of `raw`, its image data
// before compression (each row a filter byte, then the row), byte for byte as the export
// writes it: deflated by the browser's zlib as by libpng's, under libpng's header and in its
// chunks.
async function PngOfRows(raw, width, height) {
  const deflate = new CompressionStream('deflate');
  const writer = deflate.writable.getWriter();
  writer.write(raw);
  writer.close();
  const data = new Uint8Array(await new Response(deflate.readable).arrayBuffer());
  data.set(ZlibHeader(raw.length), 0);
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  header.set([2, 3, 0, 0, 0], 8);  // bit depth 2, indexed colour
  const at = codec._StudioPalette();
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  const chunks = [new Uint8Array(signature), Chunk('IHDR', header), Chunk('PLTE', codec.HEAPU8.slice(at, at + 12))];
  for (let from = 0; from < data.length; from += kIdatBytes) chunks.push(Chunk('IDAT', data.subarray(from, from + kIdatBytes)));
  chunks.push(Chunk('IEND', new Uint8Array(0)));
  const png = new Uint8Array(chunks.reduce((length, chunk) => length + chunk.length, 0));
  chunks.reduce((at, chunk) => (png.set(chunk, at), at + chunk.length), 0);
  return png;
}

// The export's bytes of cell `index` (StudioExportCell), copied out of the heap; whether it
// is a picture's image data or a raw cell's bytes.
function ExportedCell(index) {
  const picture = codec._StudioExportCell(index) === 1;
  const at = codec._StudioExported();
  return {picture, bytes: codec.HEAPU8.slice(at, at + codec._StudioExportedLength())};
}

// Cell `index` as the export writes its picture: the codec's rows, as libpng is handed them;
// null for a cell the export keeps raw.
function CellPng(index) {
  const {picture, bytes} = ExportedCell(index);
  return picture ? PngOfRows(bytes, Field(index, 'width'), Field(index, 'height')).then((png) => new Blob([png], {type: 'image/png'})) : null;
}

// Palette indices `pixels` (width x height) as a PNG of bit depth 2 in the graphics palette.
function IndicesPng(pixels, width, height) {
  const stride = Math.ceil(width / 4);
  const raw = new Uint8Array((stride + 1) * height);
  for (let y = 0; y < height; ++y) {
    const line = y * (stride + 1) + 1;  // after the row's filter byte, 0: none
    for (let x = 0; x < width; ++x) raw[line + (x >> 2)] |= pixels[y * width + x] << (6 - 2 * (x & 3));
  }
  return PngOfRows(raw, width, height).then((png) => new Blob([png], {type: 'image/png'}));
}
