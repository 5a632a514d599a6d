// Our compressed GLB beside the field's packer: gltfpack `-c` (view/'s pinned npm package,
// its WebAssembly build under Node) run on our plain GLB of the same building, keeping
// named nodes, materials and extras (-kn -km -ke), at its own default precision and at 16
// bits a position (-vp 16, a step of about 0.6 mm on these buildings where ours is 0.57
// mm). Two buildings, each with its images and without (vexal-gen's, seed 1, as the other
// benchmarks'): ours, whose faces share their points, and a stranger's, 6 stories whose
// faces have corners of their own (--own-corners), as another program may write them. One
// run each, side by side: the files' sizes, the saves' times (a whole vexal-host process
// loading the document and saving it; gltfpack's whole process on the plain GLB), and,
// unless --no-page, the page's time to drawn for ours and gltfpack's default (the page
// scripts/view makes, opened in software WebGL). Run it on a quiet machine:
//
//   node bench/packer.mjs [--no-page] [POLYGONS ...]     (default: 400000 2000000)
//
// It needs the release build's vexal-host and vexal-gen, the plug-in folder, and
// scripts/setup view.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, openPage } from '../view/lib/browser.mjs';
import { makePage } from '../view/lib/page.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');
const gltfpack = path.join(root, 'view', 'node_modules', 'gltfpack', 'cli.js');
const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;
const s = (ms) => `${(ms / 1000).toFixed(1)} s`;

function timed(run) {
  const t0 = Date.now();
  run();
  return Date.now() - t0;
}

function host(work, args) {
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...args], {
    env: { ...process.env, XDG_CONFIG_HOME: path.join(work, 'config') },
    stdio: 'ignore',
    maxBuffer: 1 << 30,
  });
}

async function timeToDrawn(browser, work, glb, name) {
  const html = path.join(work, `${name}.html`);
  fs.writeFileSync(html, makePage(fs.readFileSync(glb), name));
  const t0 = Date.now();
  const { page } = await openPage(browser, html);
  const drawn = Date.now() - t0;
  await page.close();
  return drawn;
}

// The buildings: what vexal-gen is given beside the size and the seed.
const buildings = [
  { name: 'ours', args: [] },
  { name: 'ours, no images', args: ['--no-images'] },
  { name: "a stranger's", args: ['--stories', '6', '--own-corners'] },
  { name: "a stranger's, no images", args: ['--stories', '6', '--own-corners', '--no-images'] },
];

function pack(plain, packed, extra) {
  const time = timed(() =>
    execFileSync(process.execPath, [gltfpack, '-i', plain, '-o', packed, '-c', '-kn', '-km', '-ke', ...extra], {
      stdio: 'ignore',
      maxBuffer: 1 << 30,
    }),
  );
  return { size: fs.statSync(packed).size, time };
}

const args = process.argv.slice(2);
const pages = !args.includes('--no-page');
const sizes = args.filter((a) => a !== '--no-page');
const browser = pages ? await launch() : null;
try {
  console.log(
    'building                 | polygons | plain           | ours: size   save  | gltfpack default: size  time | gltfpack -vp 16: size  time | ours/default | page drawn: ours  gltfpack',
  );
  for (const size of sizes.length > 0 ? sizes : ['400000', '2000000']) {
    for (const building of buildings) {
      const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-bench-packer-'));
      try {
        const scene = path.join(work, 'building.VEXAL');
        execFileSync(path.join(bin, 'vexal-gen'), ['--polygons', size, '--seed', '1', ...building.args, scene], {
          stdio: 'ignore',
        });
        const [doc, plain, ours, packed, packed16] = ['doc.json', 'plain.glb', 'ours.glb', 'packed.glb', 'packed16.glb'].map(
          (f) => path.join(work, f),
        );
        host(work, ['--save', doc, 'open', scene]);
        const plainTime = timed(() => host(work, ['--doc', doc, '--save', plain]));
        const oursTime = timed(() => host(work, ['--doc', doc, '--compress', '--save', ours]));
        const byDefault = pack(plain, packed, []);
        const at16 = pack(plain, packed16, ['-vp', '16']);
        const [plainSize, oursSize] = [plain, ours].map((f) => fs.statSync(f).size);
        let drawn = '';
        if (browser) {
          const a = await timeToDrawn(browser, work, ours, 'ours');
          const b = await timeToDrawn(browser, work, packed, 'packed');
          drawn = `${s(a).padStart(17)} ${s(b).padStart(9)}`;
        }
        console.log(
          `${building.name.padEnd(24)} | ${size.padStart(8)} | ${mib(plainSize).padStart(10)} ${s(plainTime).padStart(5)}` +
            ` | ${mib(oursSize).padStart(10)} ${s(oursTime).padStart(6)}` +
            ` | ${mib(byDefault.size).padStart(22)} ${s(byDefault.time).padStart(5)}` +
            ` | ${mib(at16.size).padStart(21)} ${s(at16.time).padStart(5)}` +
            ` | ${(oursSize / byDefault.size).toFixed(2).padStart(11)}x |${drawn}`,
        );
      } finally {
        fs.rmSync(work, { recursive: true, force: true });
      }
    }
  }
} finally {
  await browser?.close();
}
