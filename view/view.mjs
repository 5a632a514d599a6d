// node view/view.mjs [--] NAME.glb: beside the GLB, the page NAME.html and, taken from that
// page in headless chromium, NAME.png (through the scene's first camera), NAME-<camera>.png
// through each of its other cameras and NAME-overview.png (the whole building from above
// at an angle).
import fs from 'node:fs';
import path from 'node:path';
import { kOverview, launch, openPage, picture } from './lib/browser.mjs';
import { pictureFiles } from './lib/names.mjs';
import { makePage } from './lib/page.mjs';
import { writeReplacing } from './lib/files.mjs';

const kUsage = 'usage: node view/view.mjs [--] NAME.glb';

async function main(words) {
  const args = words[0] === '--' ? words.slice(1) : words;
  if (args.length !== 1 || (args === words && args[0].startsWith('-'))) {
    console.error(kUsage);
    return 2;
  }
  const glbPath = args[0];
  const folder = path.dirname(glbPath);
  const name = path.basename(glbPath).replace(/\.glb$/i, '');
  const htmlPath = path.join(folder, `${name}.html`);
  const glb = fs.readFileSync(glbPath);
  if (glb.toString('latin1', 0, 4) !== 'glTF') throw new Error(`${glbPath} is not a binary glTF file`);
  writeReplacing(htmlPath, makePage(glb, name));
  console.log(`view: the page is saved to ${htmlPath}`);

  const browser = await launch();
  try {
    const { page, problems, info } = await openPage(browser, htmlPath);
    if (!info || problems.length > 0) {
      throw new Error(`the page did not show the building:\n  ${problems.join('\n  ')}`);
    }
    const pictures = pictureFiles(name, info.cameras, kOverview);
    if (info.cameras.length === 0) console.log('view: the scene has no camera: its picture is the overview');
    for (const [file, camera] of pictures) {
      writeReplacing(path.join(folder, file), await picture(page, camera));
      const through = camera === kOverview ? 'the overview' : `the camera ${info.cameras[camera]}`;
      console.log(`view: the picture through ${through} is saved to ${path.join(folder, file)}`);
    }
  } finally {
    await browser.close();
  }
  return 0;
}

main(process.argv.slice(2)).then(
  (status) => process.exit(status),
  (error) => {
    console.error(`view: ${error.message}`);
    process.exit(1);
  },
);
