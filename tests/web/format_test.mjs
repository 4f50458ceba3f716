// The installed Kaitai Struct description of the cell file, compiled by the Kaitai Struct
// compiler and run on cell files: what it parses (entries, offsets, sizes, header words)
// equals `cellview --list --json` of the same file, or it refuses the file; it refuses the
// files its doc leaves out. Run by ctest with CELLVIEW_BINARY, CELLPACK_BINARY,
// CELLVIEW_FORMAT (the .ksy), CELLVIEW_FORMAT_FIXTURES, CELLVIEW_CORPUS and CELLVIEW_DEMO.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {spawnSync} from 'node:child_process';
import {fileURLToPath} from 'node:url';

import {Missing} from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const env = process.env;
for (const name of ['CELLVIEW_BINARY', 'CELLPACK_BINARY', 'CELLVIEW_FORMAT',
                    'CELLVIEW_FORMAT_FIXTURES', 'CELLVIEW_CORPUS', 'CELLVIEW_DEMO'])
  assert.ok(env[name] && fs.existsSync(env[name]), `${name} names nothing: ${env[name]}`);

let compiler, yaml;
try {
  compiler = require('kaitai-struct-compiler');
  yaml = require('js-yaml');
  require.resolve('kaitai-struct/KaitaiStream');
} catch (error) {
  Missing(`the Kaitai Struct packages are not installed (cd tests/web && npm ci): ${error.message}`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'cellview-format-test-'));
process.on('exit', () => fs.rmSync(work, {recursive: true, force: true}));

// The generated parser is a CommonJS module: written as .cjs beside a link to our
// node_modules, so that its require of the runtime finds the pinned package.
async function CompileDescription() {
  const description = yaml.load(fs.readFileSync(env.CELLVIEW_FORMAT, 'utf8'));
  const files = await compiler.compile('javascript', description, null, false);
  const [name, source] = Object.entries(files)[0];
  fs.symlinkSync(path.join(here, 'node_modules'), path.join(work, 'node_modules'));
  const module = path.join(work, name.replace(/\.js$/, '.cjs'));
  fs.writeFileSync(module, source);
  return require(module).Cells001;
}
const Cells001 = await CompileDescription();
const KaitaiStream = require('kaitai-struct/KaitaiStream');

// What the description gives for a file, in the listing's terms, or {error} when it refuses
// the file (any of its headers or rows included).
function Parse(file) {
  try {
    const parsed = new Cells001(new KaitaiStream(fs.readFileSync(file)));
    const cells = parsed.entries.slice(0, parsed.cellCount).map((entry, index) => {
      const header = entry.header;
      // The viewer reads a header at or past the end as three zero words.
      const words = header ?? {checkWord: 0, halfWidth: 0, rowCount: 0};
      if (header) void header.rows;
      return {index, offset: entry.offset, size: entry.size, checkWord: words.checkWord,
              halfWidth: words.halfWidth, rowCount: words.rowCount};
    });
    return {terminator: parsed.terminator, terminated: parsed.terminated, cells};
  } catch (error) {
    return {error: error.message ?? String(error)};
  }
}

// The same from `cellview --list --json`, or {error} when it refuses the file.
function List(file) {
  const run = spawnSync(env.CELLVIEW_BINARY, ['--list', '--json', file], {encoding: 'utf8'});
  if (run.status !== 0) return {error: run.stderr.trim()};
  const listed = JSON.parse(run.stdout);
  return {
    terminator: listed.terminator,
    terminated: listed.terminated,
    cells: listed.cells.map(({index, offset, size, checkWord, halfWidth, rowCount}) =>
      ({index, offset, size, checkWord, halfWidth, rowCount})),
  };
}

// Why the description may refuse a file the viewer reads: its doc names these cases.
function LeftOut(file, listed) {
  const length = fs.statSync(file).size;
  const partialEntry = !listed.terminated && (length - 7) % 3 !== 0;
  const cutHeader = listed.cells.some(({offset}) => offset < length && offset + 6 > length);
  const rowsPastEnd = listed.cells.some(({offset, checkWord, halfWidth, rowCount}) => {
    const w = (halfWidth + 3) & ~3;
    return checkWord === 0 && rowCount > 0 && w > 0 && w <= 32767 &&
           offset + 6 + (w / 2) * rowCount > length;
  });
  return partialEntry || cutHeader || rowsPastEnd;
}

// Either the same answer or a refusal the doc explains; never another answer.
function CheckAgrees(file) {
  const listed = List(file);
  const parsed = Parse(file);
  const name = path.basename(file);
  if (parsed.error) {
    assert.ok(listed.error || LeftOut(file, listed),
              `${name}: the description refuses a file the viewer reads: ${parsed.error}`);
  } else {
    assert.ok(!listed.error, `${name}: parsed a file the viewer refuses (${listed.error})`);
    assert.deepEqual(parsed, listed, name);
  }
  return {listed, parsed};
}

const fixtures = path.join(work, 'fixtures');
fs.mkdirSync(fixtures);
assert.equal(spawnSync(env.CELLVIEW_FORMAT_FIXTURES, [fixtures], {stdio: 'inherit'}).status, 0);
const Fixture = (name) => path.join(fixtures, name);

test('the demo parses as the viewer lists it', () => {
  const {parsed} = CheckAgrees(env.CELLVIEW_DEMO);
  assert.ok(!parsed.error, parsed.error);
  assert.equal(parsed.cells.length, 8);
});

test('canonical files cellpack writes from random cells parse as the viewer lists them', () => {
  const randoms = fs.readdirSync(fixtures).filter((name) => name.startsWith('random-'));
  assert.ok(randoms.length >= 10);
  for (const name of randoms) {
    const exported = path.join(work, `${name}.export`);
    const packed = path.join(work, `packed-${name}`);
    assert.equal(spawnSync(env.CELLVIEW_BINARY, ['--export', exported, Fixture(name)]).status, 0);
    const pack = spawnSync(env.CELLPACK_BINARY, [packed, exported], {encoding: 'utf8'});
    assert.equal(pack.status, 0, pack.stderr);
    for (const file of [Fixture(name), packed]) {
      const {parsed} = CheckAgrees(file);
      assert.ok(!parsed.error, `${path.basename(file)}: ${parsed.error}`);
    }
  }
});

test('edge files parse as the viewer lists them, or are refused as the doc says', () => {
  const files = [
    ...fs.readdirSync(env.CELLVIEW_CORPUS).filter((name) => !name.startsWith('.'))
      .map((name) => path.join(env.CELLVIEW_CORPUS, name)),
    ...fs.readdirSync(fixtures).filter((name) => !name.startsWith('random-')).map(Fixture),
  ];
  let parsedCount = 0;
  for (const file of files) parsedCount += CheckAgrees(file).parsed.error ? 0 : 1;
  // Most of them are read, not refused.
  assert.ok(parsedCount >= files.length / 2, `only ${parsedCount} of ${files.length} parsed`);
});

test('the cases the doc leaves out are refused', () => {
  const corpus = (name) => path.join(env.CELLVIEW_CORPUS, name);
  const cases = [
    // [file, why, whether the viewer reads it]
    [corpus('no_terminator'), 'a last entry cut short by the end', true],
    [corpus('header_cut_by_end'), 'a header cut short by the end', true],
    [corpus('one_cell_too_many'), '3,277 cells', false],
    [corpus('terminator_zero'), 'a terminator of 0', false],
    [corpus('first_entry_terminator'), 'no cells', false],
    [corpus('three_bytes'), 'no table', false],
  ];
  for (const [file, why, viewerReads] of cases) {
    assert.ok(Parse(file).error, `${why}: parsed`);
    assert.equal(!List(file).error, viewerReads, `${why}: the viewer's listing`);
  }
  // The largest table the viewer holds is still read.
  assert.equal(Parse(corpus('most_cells')).cells?.length, 3276);
});

test('unterminated and end-of-file tables parse as listed', () => {
  for (const [name, terminated, count] of [['unterminated-whole', false, 5],
                                           ['terminator-last', true, 2]]) {
    const {parsed} = CheckAgrees(Fixture(`${name}.001`));
    assert.ok(!parsed.error, `${name}: ${parsed.error}`);
    assert.equal(parsed.terminated, terminated, name);
    assert.equal(parsed.cells.length, count, name);
  }
});
