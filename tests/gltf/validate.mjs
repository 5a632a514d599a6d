// Runs the Khronos glTF validator, as view/package-lock.json pins it, on each GLB named
// on the command line and prints its report: one line a file with the counts, then each
// error and warning with its place. Exit status 0 when no file has an error or a
// warning (infos and hints are the validator's advice, not faults), 1 when one has,
// 2 when the validator is not installed or a file cannot be read.
//
//   node tests/gltf/validate.mjs A.glb [B.glb ...]
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';

const paths = process.argv.slice(2);
if (paths.length === 0) {
  console.error('usage: node validate.mjs FILE.glb [FILE.glb ...]');
  process.exit(2);
}

// Resolved from view/, where `npm ci` (scripts/setup) installs it: never fetched here.
const view = new URL('../../view/package.json', import.meta.url);
let validator;
try {
  validator = createRequire(view)('gltf-validator');
} catch (error) {
  console.error(`the glTF validator is not installed in view/node_modules (${error.code ?? error.message}): ` +
                'run scripts/setup, or npm ci in view/');
  process.exit(2);
}

const kSeverity = ['error', 'warning', 'info', 'hint'];
let faults = 0;
for (const path of paths) {
  let bytes;
  try {
    bytes = new Uint8Array(readFileSync(path));
  } catch (error) {
    console.error(`${path} cannot be read: ${error.code ?? error.message}`);
    process.exit(2);
  }
  let report;
  try {
    report = await validator.validateBytes(bytes, { uri: basename(path), format: 'glb', maxIssues: 0,
                                                    writeTimestamp: false });
  } catch (error) {
    // The validator refuses what it cannot even take for glTF.
    console.log(`${path}: not validated: ${error}`);
    ++faults;
    continue;
  }
  const issues = report.issues;
  console.log(`${path}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ${issues.numInfos} infos, ` +
              `${issues.numHints} hints (validator ${report.validatorVersion})`);
  for (const message of issues.messages)
    if (message.severity <= 1)
      console.log(`  ${kSeverity[message.severity]} ${message.code} at ${message.pointer ?? message.offset ?? '-'}: ` +
                  message.message);
  if (issues.numErrors > 0 || issues.numWarnings > 0) ++faults;
}
process.exit(faults > 0 ? 1 : 0);
