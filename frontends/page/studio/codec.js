// The codec in WebAssembly, on a module instance of its own: the cells' table and pixels.

// The codec's module: made once, when the page has loaded, so that Inspect finds it ready.
let codec = null;
let codecReady = null;
// What the codec says of the format (StudioFacts, StudioNames): `headerBytes`, `maxCells`,
// `maxOffset`, `maxPictureSide`, `tableOffset` (of entry 0) and `entryBytes`; `fields`, the names of a cell's fields in the order
// StudioTable gives them; `statusWords`, the tools' words for a cell's status by its number.
let format = null;
// A field's place among a cell's, by its name.
const F = {};
function Codec() {
  codecReady ??= CreateCellview({
    noInitialRun: true,
    page: {},
    print: () => {},
    printErr: (text) => console.error(text),
  }).then((module) => {
    codec = module;
    const at = codec._StudioFacts() >> 2;
    const [headerBytes, maxCells, maxOffset, maxPictureSide, tableOffset, entryBytes] = codec.HEAP32.subarray(at, at + 6);
    const [fields, words] = CString(codec._StudioNames()).split('\n');
    format = {headerBytes, maxCells, maxOffset, maxPictureSide, tableOffset, entryBytes, fields: fields.trim().split(' '),
             statusWords: words.split(',').slice(0, -1)};
    format.fields.forEach((name, place) => (F[name] = place));
  });
  return codecReady;
}

// The NUL-terminated UTF-8 text at `at` in the codec's memory.
function CString(at) {
  const end = codec.HEAPU8.indexOf(0, at);
  return new TextDecoder().decode(codec.HEAPU8.subarray(at, end));
}

const Field = (index, name) => file.info[index * file.fields + F[name]];
const HasPicture = (index) => Field(index, 'status') === 0 && Field(index, 'width') > 0;
function StatusText(index) {
  const status = Field(index, 'status');
  if (status !== 0) return format.statusWords[status];
  return Field(index, 'width') > 0 ? format.statusWords[0] : 'no pixels';
}
const CutShort = (index) => HasPicture(index) && Field(index, 'storedBody') < Field(index, 'body');
const Bytes = () => codec.HEAPU8.subarray(codec._StudioBytes(), codec._StudioBytes() + codec._StudioLength());

function ReadTable() {
  file.count = codec._StudioCount();
  file.fields = format.fields.length;
  const at = codec._StudioTable() >> 2;
  file.info = codec.HEAP32.slice(at, at + file.count * file.fields);
}

// Palette indices `pixels` (width x height) onto `context` at its origin.
function PutIndices(context, pixels, width, height) {
  const image = context.createImageData(width, height);
  const rgba = new Uint32Array(image.data.buffer);
  for (let i = 0; i < rgba.length; ++i) rgba[i] = lookup[pixels[i] & 3];
  context.putImageData(image, 0, 0);
}

// The pixels (left + i * shrink, top + j * shrink) of cell `index`, copied out of the heap.
function Picture(index, left, top, width, height, shrink) {
  const at = codec._StudioPicture(index, left, top, width, height, shrink);
  return at ? codec.HEAPU8.slice(at, at + width * height) : new Uint8Array(width * height);
}
