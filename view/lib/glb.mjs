// The GLB a page is made from, read and looked at before any page is written: a regular
// file, whole by its own lengths (the header's length is the file's, each chunk lies
// inside it), and holding everything it shows. A GLB may name its images and buffers by
// URI; a page made from one that names a file or an address would ask for it when opened,
// so only the GLB's own binary chunk and data: URIs are taken. GLBs come from strangers:
// each refusal is one line, in the words the host uses for a file it cannot take.
import { constants } from 'node:buffer';
import { readRegularFile } from './files.mjs';
import { ViewError, cutEcho, words } from './words.mjs';

const kHeader = 12;
const kChunkHeader = 8;
const kJson = 0x4e4f534a;

// The page holds the GLB as base64 in one string, beside the page's own modules: a GLB
// whose base64 would not fit in the longest string the engine makes cannot be a page.
const kPageRoom = 16 << 20;
export const kLargestGlb = Math.floor((constants.MAX_STRING_LENGTH - kPageRoom) / 4) * 3;

// The GLB's bytes, once they have been found to be one whole GLB that names nothing
// outside itself; else a ViewError (status 2: nothing was made) that says why.
export function readGlbFile(file) {
  const unreadable = (why) => new ViewError(words`the GLB ${file} cannot be read: ${why}`, 2);
  const bytes = readRegularFile(file, kLargestGlb, unreadable);
  const json = wholeGlb(bytes, unreadable);
  const outside = outsideReference(json);
  if (outside) {
    throw new ViewError(
      words`the GLB ${file} cannot be shown: its ${outside.what} is ${outside.uri}; a page takes nothing from outside the GLB`,
      2,
    );
  }
  return bytes;
}

// The JSON of a whole GLB, or what `refuse` makes of the first length that does not hold.
// Lengths are compared with what is left, never added to an offset.
function wholeGlb(bytes, refuse) {
  if (bytes.length < kHeader || bytes.toString('latin1', 0, 4) !== 'glTF') {
    throw refuse('it is not a binary glTF file');
  }
  const version = bytes.readUInt32LE(4);
  if (version !== 2) throw refuse(`it is binary glTF version ${version}; the page reads version 2`);
  const length = bytes.readUInt32LE(8);
  if (length > bytes.length) throw refuse(`it is cut short: its header says ${length} bytes, the file holds ${bytes.length}`);
  if (length !== bytes.length) throw refuse(`its header says ${length} bytes, the file holds ${bytes.length}`);
  let at = kHeader;
  let json = null;
  for (let index = 0; at < bytes.length; ++index) {
    if (bytes.length - at < kChunkHeader) throw refuse(`its chunk ${index} is cut short`);
    const chunkLength = bytes.readUInt32LE(at);
    const type = bytes.readUInt32LE(at + 4);
    at += kChunkHeader;
    if (chunkLength > bytes.length - at) {
      throw refuse(`its chunk ${index} says ${chunkLength} bytes, ${bytes.length - at} are left`);
    }
    if (index === 0 && type !== kJson) throw refuse('its first chunk is not its JSON');
    if (index > 0 && type === kJson) throw refuse('it holds a second JSON chunk');
    if (index === 0) json = bytes.subarray(at, at + chunkLength);
    at += chunkLength;
  }
  if (json === null) throw refuse('it holds no JSON chunk');
  let parsed;
  try {
    parsed = JSON.parse(new TextDecoder().decode(json));
  } catch {
    throw refuse('its JSON chunk is not JSON');
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) throw refuse('its JSON is not an object');
  return parsed;
}

// The first image or buffer whose URI the page would have to ask for beyond the GLB:
// { what, uri } (the URI as a refusal echoes it), or null. A buffer without a URI is the
// binary chunk's (or a compressed GLB's fallback, which the page never reads); the page
// could only ever ask itself for one.
function outsideReference(json) {
  const listed = (name) => (Array.isArray(json[name]) ? json[name] : []);
  for (const [kind, entries] of [['image', listed('images')], ['buffer', listed('buffers')]]) {
    for (const [index, entry] of entries.entries()) {
      const uri = entry !== null && typeof entry === 'object' ? entry.uri : undefined;
      if (uri === undefined || (typeof uri === 'string' && /^data:/i.test(uri))) continue;
      return { what: `${kind} ${index}`, uri: typeof uri === 'string' ? cutEcho(uri) : JSON.stringify(uri) };
    }
  }
  return null;
}
