// The studio beside the run (Inspect): every cell of the file as a thumbnail, the table, one
// cell magnified with the byte and bits under the pointer, painting with the four colours,
// and the edited file saved, exported or run. The format is the codec's, in WebAssembly, on a
// module instance of its own: this script asks it what the cells hold and where each pixel
// is stored, and keeps the working copy itself: the file as opened, the undo history, what
// is unsaved (also in IndexedDB, offered back when the page opens again) and the file
// handle it is saved back through.
// The studio's elements, constants and state.

const $ = (id) => document.getElementById(id);
const studio = $('studio');
const inspectButton = $('inspect');
const cellsBox = $('studio-cells');
const cellsSpacer = cellsBox.firstElementChild;
const rowsBox = $('studio-rows');
const rowsSpacer = rowsBox.firstElementChild;
const zoomBox = $('studio-zoom-box');
const zoomFrame = $('studio-zoom-frame');
const zoomCanvas = $('studio-zoom');
const zoomContext = zoomCanvas.getContext('2d');
const grid = $('studio-grid');
const cursorMark = $('studio-cursor');
const selectionMark = $('studio-selection');
const tileGridMark = $('studio-tiles');
const hexPane = $('studio-hex');
const hexLegend = $('studio-hex-legend');
const besideFrame = $('studio-beside-frame');
const besideCanvas = $('studio-beside');
const besideContext = besideCanvas.getContext('2d');
const readout = $('studio-readout');
const note = $('studio-note');
const undoButton = $('studio-undo');
const redoButton = $('studio-redo');
const exportButton = $('studio-export');
const replaceButton = $('studio-replace');
const pngInput = $('studio-png');
const gotoInput = $('studio-goto');
const askDialog = $('ask');
const restoreBar = $('restore');

// A tile: the picture's box, and the tile with its label and margins, in CSS pixels.
const kThumbWidth = 128;
const kThumbHeight = 80;
const kTileWidth = 140;
const kTileHeight = 126;
const kRowHeight = 26;
// Tiles scale small cells up by whole factors, at most this one.
const kMaxThumbScale = 8;
// The magnified view shows at most this much of a cell, from its top-left corner.
const kMaxView = 1024;

// The file under study. `source` is the run's (run/run.js's NewSource) it was opened from,
// undefined before any; `version` that source's when opened. `dirty` holds, for each byte
// that differs from the file as opened or last saved, the value it had there. `handle` is
// the FileSystemFileHandle it is saved back through, or null; `stamp` the file's
// {lastModified, size} as read or last written through it.
const file = {source: undefined, version: 0, label: '', count: 0, info: new Int32Array(0),
              fields: 0, tableEnd: 0, original: null, saved: null, dirty: new Map(), savedOnce: false,
              handle: null, stamp: null, workId: 0, storedBytes: false};
let palette = [];   // four CSS colours
let lookup = null;  // palette index -> RGBA as a 32-bit word
let chosen = 0;
let colour = 3;
// Where a touch is most often meant to read a pixel, touching it only reads it.
let tool = matchMedia('(pointer: coarse)').matches ? 'look' : 'pencil';
let undo = [];
let redo = [];
let zoom = {k: 1, width: 0, height: 0, pixels: null};
let chosenScale = null;  // the factor asked for with Zoom in and out; null: fit the box
let cursor = {x: 0, y: 0};
let columns = 1;
const tiles = new Map();  // index -> tile button on show
const rows = new Map();   // index -> table row on show
