// The colour and the tool painted with.

function ChooseColour(value) {
  colour = value;
  studio.querySelectorAll('[data-colour]').forEach((button) => {
    button.setAttribute('aria-checked', String(Number(button.dataset.colour) === value));
  });
}

function ChooseTool(value) {
  CancelShape();
  tool = value;
  studio.querySelectorAll('[data-tool]').forEach((button) => {
    button.setAttribute('aria-checked', String(button.dataset.tool === value));
  });
}
