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

// Cell `index` as a PNG of bit depth 2 in the graphics palette, as the export writes it.
function CellPng(index) {
  const width = Field(index, 'width');
  const height = Field(index, 'height');
  return IndicesPng(Picture(index, 0, 0, width, height, 1), width, height);
}

// Palette indices `pixels` (width x height) as a PNG of bit depth 2 in the graphics palette.
async function IndicesPng(pixels, width, height) {
  const stride = Math.ceil(width / 4);
  const raw = new Uint8Array((stride + 1) * height);
  for (let y = 0; y < height; ++y) {
    const line = y * (stride + 1) + 1;  // after the row's filter byte, 0: none
    for (let x = 0; x < width; ++x) raw[line + (x >> 2)] |= pixels[y * width + x] << (6 - 2 * (x & 3));
  }
  const deflated = new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'));
  const data = new Uint8Array(await new Response(deflated).arrayBuffer());
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  header.set([2, 3, 0, 0, 0], 8);  // bit depth 2, indexed colour
  const at = codec._StudioPalette();
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  return new Blob([new Uint8Array(signature), Chunk('IHDR', header),
                   Chunk('PLTE', codec.HEAPU8.slice(at, at + 12)), Chunk('IDAT', data),
                   Chunk('IEND', new Uint8Array(0))], {type: 'image/png'});
}
