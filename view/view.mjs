// node view/view.mjs [--budget MIB] [--] NAME.glb: beside the GLB, the page NAME.html and,
// taken from that page in headless chromium, NAME.png (through the scene's first camera),
// NAME-<camera>.png through each of its other cameras and NAME-overview.png (the whole
// building from above at an angle). With --budget the page takes on at most that many MiB
// of decoded geometry (the objects past it left out, and said so); without it, the whole
// building, as far as the browser holds it. Where the page draws only part of the site,
// the page's line says so here too.
import path from 'node:path';
import { kContextLostWords, kOverview, launch, openPage, picture } from './lib/browser.mjs';
import { readGlbFile } from './lib/glb.mjs';
import { pictureFiles } from './lib/names.mjs';
import { makePage } from './lib/page.mjs';
import { writeReplacing } from './lib/files.mjs';
import { isStopping } from './lib/stop.mjs';
import { ViewError, messageOf, words } from './lib/words.mjs';

const kUsage = 'usage: node view/view.mjs [--budget MIB] [--] NAME.glb';

// The options before the GLB: { budget (bytes), args }, or null where they are not understood.
function options(argv) {
  let budget = Infinity;
  let at = 0;
  while (argv[at] === '--budget') {
    const mib = argv[at + 1];
    if (!/^(?:\d+(?:\.\d*)?|\.\d+)$/.test(mib ?? '')) return null;
    budget = Number(mib) * (1 << 20);
    at += 2;
  }
  const rest = argv.slice(at);
  const args = rest[0] === '--' ? rest.slice(1) : rest;
  if (args.length !== 1 || (args === rest && args[0].startsWith('-'))) return null;
  return { budget, args };
}

async function main(argv) {
  const given = options(argv);
  if (!given) {
    console.error(kUsage);
    return 2;
  }
  const glbPath = given.args[0];
  const folder = path.dirname(glbPath);
  const name = path.basename(glbPath).replace(/\.glb$/i, '');
  const htmlPath = path.join(folder, `${name}.html`);
  // The GLB is looked at whole before anything is written.
  const glb = readGlbFile(glbPath);
  writeReplacing(htmlPath, makePage(glb, name, { budget: given.budget }));
  console.log(words`view: the page is saved to ${htmlPath}`);

  const browser = await launch();
  try {
    const { page, problems: all, outside, info } = await openPage(browser, htmlPath);
    const problems = info?.partial ? all.filter((problem) => !kContextLostWords.test(problem)) : all;
    if (!info || problems.length > 0) {
      throw new ViewError(`the page did not show the building:${problems.map((problem) => words`\n  ${problem}`).join('')}`);
    }
    if (outside.length > 0) throw new ViewError(words`the page asked for ${outside[0]}, outside itself`);
    if (info.partial) console.log(`view: ${words`${info.partial}`}`);
    const pictures = pictureFiles(name, info.cameras, kOverview);
    if (info.cameras.length === 0) console.log('view: the scene has no camera: its picture is the overview');
    for (const [file, camera] of pictures) {
      writeReplacing(path.join(folder, file), await picture(page, camera));
      const through = camera === kOverview ? 'the overview' : words`the camera ${info.cameras[camera]}`;
      console.log(`view: the picture through ${through} is saved to ${words`${path.join(folder, file)}`}`);
    }
  } finally {
    await browser.close();
  }
  return 0;
}

main(process.argv.slice(2)).then(
  (status) => isStopping() || process.exit(status),
  (error) => {
    if (isStopping()) return;
    console.error(`view: ${messageOf(error)}`);
    process.exit(error instanceof ViewError ? error.status : 1);
  },
);
