// The view's lines, written as the host's programs write theirs: the view's own words as
// they are, and every text from elsewhere (a path, a camera's name, a URI a GLB holds, a
// browser's message) with its control characters escaped, so that no name from a file can
// clear the terminal, set its title, fill the clipboard or start a line that looks like
// the view's own.

// C0, DEL and C1 (U+0080 .. U+009F, which some terminals read as escape sequences too):
// "\x1b" for the first two, "\u0085" for C1.
const kControl = /[\u0000-\u001f\u007f-\u009f]/gu;

export function escapeControls(text) {
  return String(text).replace(kControl, (c) => {
    const code = c.charCodeAt(0);
    return `${code < 0x80 ? '\\x' : '\\u00'}${code.toString(16).padStart(2, '0')}`;
  });
}

// A text from elsewhere as a refusal echoes it: its first 200 characters and "…" where it
// is longer, so that a long URI leaves the line readable.
const kMostEchoed = 200;

export function cutEcho(text) {
  const characters = [...String(text)];
  return characters.length > kMostEchoed ? `${characters.slice(0, kMostEchoed).join('')}\u2026` : String(text);
}

// A line of the view's: `words\`the picture through the camera ${name} …\`` keeps the
// literal parts and escapes each value put in.
export function words(literals, ...values) {
  return literals.reduce((line, literal, i) => line + escapeControls(values[i - 1]) + literal);
}

// A failure the view says in its own words (the text is escaped already); any other
// error's message is escaped whole where it is printed.
export class ViewError extends Error {
  constructor(text, status = 1) {
    super(text);
    this.status = status;
  }
}

export function messageOf(error) {
  return error instanceof ViewError ? error.message : escapeControls(error?.message ?? error);
}

// The system's reason for a failed call, as the host says it.
export function systemWords(error) {
  if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return 'no such file';
  if (error.code === 'EISDIR') return 'a folder';
  const text = String(error.message).replace(/^[A-Z]+: /, '').replace(/, \w+ '.*'$/, '');
  return text.charAt(0).toLowerCase() + text.slice(1);
}
