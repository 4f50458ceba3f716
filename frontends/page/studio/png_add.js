// "Add cell from PNG…": a new cell after the chosen one holding a PNG's picture, taken with
// cellpack's rules, under the words a pack gives a cell added to the manifest by its file
// alone (check word 0, half width = width / 2, the picture's rows).

async function AddCellFromPng(blob, name) {
  if (replacing || file.count === 0 || stroke) return;
  replacing = true;
  try {
    const taken = await TakePng(blob, name);
    if (!taken || !Staged(codec._StudioStageTaken(-1))) return;
    await Restructure(Order((order) => order.splice(chosen + 1, 0, -1)),
                      `addition of cell ${chosen + 1} from ${name}, ${taken.width} x ${taken.height}`, chosen + 1);
  } finally {
    replacing = false;
  }
}
