// Reads the PNGs the tests meet: the native viewer's screen dumps (palette images of bit depth
// 1, 2, 4 or 8) and the browser's screenshots (8-bit RGB or RGBA); any filter, no interlace.
// Returns {width, height, rgb} with three bytes per pixel, and what the file says of itself:
// {depth}, and for a palette image {palette, indices} (one palette index a pixel).
import zlib from 'node:zlib';

function Paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Channels per pixel by colour type: palette, RGB, RGBA.
const kChannels = {3: 1, 2: 3, 6: 4};

export function ReadPng(bytes) {
  let width = 0, height = 0, depth = 0, colourType = 0;
  let palette = null;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      colourType = body[9];
      if (body[12] !== 0) throw new Error('interlaced PNG');
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const channels = kChannels[colourType];
  if (!channels || (colourType === 3 && !palette) || (colourType !== 3 && depth !== 8))
    throw new Error(`unsupported PNG (colour type ${colourType}, depth ${depth})`);
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = Math.ceil((width * channels * depth) / 8);
  // The filters look back one whole pixel, or one byte below 8 bits.
  const back = Math.max(1, (channels * depth) / 8);
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const left = i >= back ? rows[y * stride + i - back] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const upLeft = i >= back && y > 0 ? rows[(y - 1) * stride + i - back] : 0;
      const predictor = [0, left, up, (left + up) >> 1, Paeth(left, up, upLeft)][filter];
      rows[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  if (colourType !== 3) {
    for (let i = 0; i < width * height; ++i) rows.copy(rgb, i * 3, i * channels, i * channels + 3);
    return {width, height, rgb, depth};
  }
  const indices = Buffer.alloc(width * height);
  const perByte = 8 / depth;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const byte = rows[y * stride + Math.floor(x / perByte)];
      const shift = 8 - depth * ((x % perByte) + 1);
      const index = (byte >> shift) & ((1 << depth) - 1);
      indices[y * width + x] = index;
      palette.copy(rgb, (y * width + x) * 3, index * 3, index * 3 + 3);
    }
  }
  return {width, height, rgb, depth, palette: Buffer.from(palette), indices};
}

function Crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function Chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(Crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}

// An 8-bit palette PNG of `indices` (width x height) with `palette` (three bytes an entry),
// as a paint program saves an edited export.
export function WritePalettePng(width, height, indices, palette) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 3;
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; ++y)
    Buffer.from(indices.subarray(y * width, (y + 1) * width)).copy(raw, y * (width + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Chunk('IHDR', header),
    Chunk('PLTE', palette), Chunk('IDAT', zlib.deflateSync(raw)), Chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A PNG of colour type `colourType` (0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA) and
// bit depth 8 or 16, from `samples` (a channel value each, row by row; 16-bit ones up to
// 65535) and for a palette image `palette` (three bytes an entry), as image editors save.
export function WritePng(width, height, colourType, depth, samples, palette = null) {
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colourType];
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth;
  header[9] = colourType;
  const bytes = depth / 8;
  const stride = width * channels * bytes;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let i = 0; i < width * height * channels; ++i) {
    const at = Math.floor(i / (width * channels)) * (stride + 1) + 1 + (i % (width * channels)) * bytes;
    if (bytes === 2) raw.writeUInt16BE(samples[i], at);
    else raw[at] = samples[i];
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Chunk('IHDR', header),
    ...(palette ? [Chunk('PLTE', palette)] : []), Chunk('IDAT', zlib.deflateSync(raw)),
    Chunk('IEND', Buffer.alloc(0)),
  ]);
}
