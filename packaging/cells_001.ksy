meta:
  id: cells_001
  title: Picture cells of a cells.001 file
  file-extension: "001"
  license: MIT
  endian: le
  # The 24-bit numbers are least significant byte first, so their bits are read that way too.
  bit-endian: le
doc: |
  A cell file holds picture cells reached through an offsets table near its start, as
  cellview reads it: `cellview --list --json FILE` gives the same entries, offsets and
  header words for every file this description parses.

  The table has no count: it ends at the first entry equal to `terminator`. That entry is
  kept last in `entries` and is not a cell; the `cell_count` entries before it are the
  cells, cell k being entry k whatever the order of the offsets. A cell is three signed 16-bit words (check word, half
  width, row count) and, when the check word is 0, its pixel rows.

  What this description cannot say, and refuses rather than reading otherwise:
  - A terminator of 0, or a first entry equal to the terminator: the viewer has no cells
    to show and fails with "Subscript out of range".
  - More than 3,276 cells (the entries that fit in 65,536 bytes): the same failure.
  - A table with no entry equal to the terminator ends where the file does. This
    description follows it to the end only when the file ends on a whole entry; the viewer
    also counts a last entry cut short by the end, its missing bytes read as 0.
  - A header cut short by the end of the file: the viewer reads its missing bytes as 0. A
    header that starts at or past the end reads as three zero words; here it is absent.
  - Rows that run past the end of the file: the viewer reads the missing bytes as 0; here
    `rows` cannot be read. Rows may also run on into the next cell, as the viewer reads them.
  - A half width of 32,765 to 32,767 with one row or more rounds past 16 bits: the viewer
    fails with "Overflow" when it shows such a cell. `overflows` says so; it has no rows.
  - Bytes 0 and 4 to 6 are not read by the viewer; cellpack keeps them.
seq:
  - id: byte0
    type: u1
    doc: Not read by the viewer.
  - id: terminator
    type: b24
    valid:
      min: 1
    doc: The value that ends the offsets table.
  - id: bytes4to6
    size: 3
    doc: Not read by the viewer.
  - id: entries
    type: entry(_index)
    repeat: until
    repeat-until: _.offset == terminator or _io.eof
    doc: |
      Table entry k at byte 7 + 3k: the 0-based offset of cell k's header. The last one is
      the terminator entry when `terminated`.
  - id: cell_count_checked
    size: 0
    valid:
      expr: cell_count >= 1 and cell_count <= 3276
    doc: Nothing; refuses a table of no cells or of more than 3,276.
instances:
  terminated:
    value: entries.last.offset == terminator
    doc: Whether an entry equal to the terminator ended the table, not the end of the file.
  cell_count:
    value: 'terminated ? entries.size - 1 : entries.size'
  table_end:
    value: 7 + 3 * entries.size
    doc: Just past the table; where the first cell of a file cellpack writes starts.
types:
  entry:
    params:
      - id: index
        type: s4
    seq:
      - id: offset
        type: b24
    instances:
      is_cell:
        value: index < _root.cell_count
      size:
        value: >-
          (index + 1 < _root.cell_count ? _root.entries[index + 1].offset : _root._io.size)
          - offset
        doc: |
          To the next entry's offset, or for the last cell to the end of the file; negative
          when the next offset is lower. The terminator plays no part.
      header:
        pos: offset
        type: cell
        if: is_cell and offset < _root._io.size
        doc: Absent when the header starts at or past the end of the file.
  cell:
    seq:
      - id: check_word
        type: s2
        doc: The cell is drawn only when this is 0.
      - id: half_width
        type: s2
        doc: |
          Width of each half of a row before rounding up to a multiple of 4 (`w`): a half
          width of 13 is kept as 13 and draws as 16.
      - id: row_count
        type: s2
    instances:
      w:
        value: (half_width + 3) / 4 * 4
        doc: The half width rounded up to a multiple of 4 (5 gives 8, -5 gives -4).
      overflows:
        value: row_count >= 1 and w > 32767
      has_rows:
        value: check_word == 0 and row_count >= 1 and w > 0 and not overflows
      rows:
        pos: _parent.offset + 6
        size: 'has_rows ? w / 2 * row_count : 0'
        doc: |
          `row_count` rows of w / 2 bytes each, w / 4 byte pairs to a row. The first byte of
          pair j holds the pixels at x = w + 4j .. w + 4j + 3, the second those at
          x = 4j .. 4j + 3: the right half's byte comes first. Each byte is four 2-bit
          colour numbers, the leftmost pixel in the top bits; 0 black, 1 light cyan,
          2 light magenta, 3 white.
