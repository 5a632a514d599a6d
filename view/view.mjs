// node view/view.mjs [--] NAME.glb: beside the GLB, the page NAME.html and, taken from that
// page in headless chromium, NAME.png (through the scene's first camera), NAME-<camera>.png
// through each of its other cameras and NAME-overview.png (the whole building from above
// at an angle).
import path from 'node:path';
import { kOverview, launch, openPage, picture } from './lib/browser.mjs';
import { readGlbFile } from './lib/glb.mjs';
import { pictureFiles } from './lib/names.mjs';
import { makePage } from './lib/page.mjs';
import { writeReplacing } from './lib/files.mjs';
import { isStopping } from './lib/stop.mjs';
import { ViewError, messageOf, words } from './lib/words.mjs';

const kUsage = 'usage: node view/view.mjs [--] NAME.glb';

async function main(argv) {
  const args = argv[0] === '--' ? argv.slice(1) : argv;
  if (args.length !== 1 || (args === argv && args[0].startsWith('-'))) {
    console.error(kUsage);
    return 2;
  }
  const glbPath = args[0];
  const folder = path.dirname(glbPath);
  const name = path.basename(glbPath).replace(/\.glb$/i, '');
  const htmlPath = path.join(folder, `${name}.html`);
  // The GLB is looked at whole before anything is written.
  const glb = readGlbFile(glbPath);
  writeReplacing(htmlPath, makePage(glb, name));
  console.log(words`view: the page is saved to ${htmlPath}`);

  const browser = await launch();
  try {
    const { page, problems, outside, info } = await openPage(browser, htmlPath);
    if (!info || problems.length > 0) {
      throw new ViewError(`the page did not show the building:${problems.map((problem) => words`\n  ${problem}`).join('')}`);
    }
    if (outside.length > 0) throw new ViewError(words`the page asked for ${outside[0]}, outside itself`);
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
