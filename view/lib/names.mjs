// The file names of the pictures taken through a scene's cameras: NAME.png through the
// first, NAME-<camera>.png through each other, NAME-overview.png from above. A camera's
// name is made safe for a file name on any system: letters, digits, '-', '_' and '.'
// stay, anything else becomes '_', no name begins with '.', and two cameras whose names
// come out the same (or the same but for case, or the overview's) are told apart by a
// number.
const kLongest = 100;

export function safeName(name) {
  let safe = String(name).trim().replace(/[^\p{L}\p{N}._-]/gu, '_');
  safe = safe.replace(/^\./, '_');
  safe = [...safe].slice(0, kLongest).join('');
  return safe === '' ? 'camera' : safe;
}

// [[file, camera index or -1 for the overview]] in the order they are taken.
export function pictureFiles(name, cameras, overview) {
  const files = [[`${name}.png`, cameras.length > 0 ? 0 : overview]];
  const taken = new Set(['overview']);
  cameras.forEach((camera, index) => {
    if (index === 0) return;
    const safe = safeName(camera);
    let chosen = safe;
    for (let n = 2; taken.has(chosen.toLowerCase()); ++n) chosen = `${safe}-${n}`;
    taken.add(chosen.toLowerCase());
    files.push([`${name}-${chosen}.png`, index]);
  });
  files.push([`${name}-overview.png`, overview]);
  return files;
}
