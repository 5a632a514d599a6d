// The kinds of change between two exports, as the live server's change list names them
// (changes.mjs) and the live page reads them (view/page/live.js): one name each, here.
export const kKinds = Object.freeze({
  added: 'added',
  removed: 'removed',
  moved: 'moved',
  reshaped: 'reshaped',
  material: 'material',
});
