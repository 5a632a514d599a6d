// What a person has made of the view, taken from one building and given to the next one
// a live page swaps in: the view's own state as a saved view keeps it (the camera and the
// entry chosen in the list, the section box or plan, the hidden layers and objects, the
// chosen object, the sun, the walker's place and the measure: each tool's part of it), and
// the panels that are open.

function openBoxes() {
  return [...document.querySelectorAll('.vexal-box')].filter((b) => !b.hidden).map((b) => b.querySelector('h2')?.textContent);
}

export function captureState({ tools }) {
  return { view: tools.state(), boxes: openBoxes() };
}

export function restoreState({ view, tools }, state) {
  tools.restore(state.view);
  const boxes = new Set(state.boxes);
  for (const box of document.querySelectorAll('.vexal-box')) {
    const title = box.querySelector('h2')?.textContent;
    if (title === 'Object' && !tools.hasChoice()) continue;
    box.hidden = !boxes.has(title);
  }
  if (tools.objectsShown()) tools.pressed('objects', true);
  view.render();
}
