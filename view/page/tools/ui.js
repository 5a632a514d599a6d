// The presenter's toolbar, the tools' panels and the page's keys: plain elements, styled
// here so that a tool needs nothing of the page's template.
const kStyle = `
  #vexal-side { position: absolute; top: 8px; right: 8px; max-height: calc(100% - 16px); max-width: 60%;
                overflow-y: auto; display: flex; flex-direction: column; align-items: flex-end; gap: 6px;
                pointer-events: none; }
  #vexal-side > * { pointer-events: auto; }
  #vexal-side[hidden] { display: none; }
  #vexal-tools { display: flex; flex-wrap: wrap; gap: 4px; justify-content: flex-end; }
  #vexal-tools button, .vexal-box button { font: inherit; padding: 3px 8px; border: 1px solid #99a;
                 border-radius: 4px; background: rgba(255, 255, 255, 0.9); cursor: pointer; }
  #vexal-tools button[aria-pressed="true"] { background: #2d6cdf; color: #fff; border-color: #2d6cdf; }
  #vexal-tools kbd, .vexal-box kbd { font: 11px monospace; padding: 0 3px; margin-left: 4px; border: 1px solid #aab;
                 border-radius: 3px; background: #f4f4f8; color: #223; }
  .vexal-box { flex: none; width: 300px; max-height: 50vh; overflow: auto; box-sizing: border-box; padding: 6px 10px;
               background: rgba(255, 255, 255, 0.92); border-radius: 6px; }
  .vexal-box h2 { margin: 0 0 4px; font-size: 13px; }
  .vexal-box table { border-collapse: collapse; }
  .vexal-box td { padding: 1px 6px 1px 0; vertical-align: top; }
  .vexal-box input[type="range"] { width: 150px; }
  .vexal-box ul { list-style: none; margin: 0; padding-left: 12px; }
  .vexal-box li > span { cursor: pointer; }
  .vexal-box li > button { font-size: 11px; padding: 0 4px; margin-left: 4px; }
  .vexal-box li > span.chosen { background: #ffd27a; }
  .vexal-swatch { display: inline-block; width: 12px; height: 12px; border: 1px solid #556; vertical-align: middle; }
  #vexal-compass { position: absolute; left: 12px; bottom: 12px; display: flex; align-items: flex-end; gap: 10px;
                   pointer-events: none; }
  #vexal-compass[hidden] { display: none; }
  .vexal-scalebar { box-sizing: border-box; height: 8px; border: 2px solid #223; border-top: none; position: relative;
                    margin-bottom: 6px; }
  .vexal-scalebar span { position: absolute; left: 0; bottom: 8px; font: 12px system-ui, sans-serif; color: #223;
                         white-space: nowrap; background: rgba(255, 255, 255, 0.7); padding: 0 3px; border-radius: 3px; }
  body.vexal-folded #vexal-panel, body.vexal-folded .vexal-box { display: none !important; }
  .vexal-plan-title { font: bold 14px system-ui, sans-serif; color: #223; background: rgba(255, 255, 255, 0.8);
                      padding: 2px 6px; border-radius: 3px; margin-bottom: 4px; }
  .vexal-plan-title[hidden] { display: none; }
  #vexal-walkpad { position: absolute; bottom: 16px; left: 50%; transform: translateX(-50%); display: grid;
                   grid-template-columns: repeat(3, 44px); gap: 4px; }
  #vexal-walkpad[hidden] { display: none; }
  #vexal-walkpad button { height: 44px; font-size: 18px; border-radius: 6px; border: 1px solid #99a;
                          background: rgba(255, 255, 255, 0.8); touch-action: none; }
`;

export class Ui {
  // `signal` ends the listeners of the toolbar and the keys with the view they serve.
  constructor(signal) {
    this.signal = signal;
    const style = document.createElement('style');
    style.textContent = kStyle;
    document.head.appendChild(style);
    // The toolbar and under it the open panels, on the right.
    this.side = element('div', null, { id: 'vexal-side' });
    this.bar = element('div', null, { id: 'vexal-tools' });
    this.side.appendChild(this.bar);
    document.body.appendChild(this.side);
    this.keys = new Map(); // key (lower case) -> { what, run }
    this.overlays = []; // what shows over the building besides the side panels
    window.addEventListener('keydown', (event) => this.onKey(event), { signal: this.signal });
    // The tools come and go with the page's panel: a picture taken without the panel shows
    // the building alone.
    const panel = document.getElementById('vexal-panel');
    if (panel) {
      const observer = new MutationObserver(() => this.showAll(!panel.hidden));
      observer.observe(panel, { attributes: true, attributeFilter: ['hidden'] });
      signal?.addEventListener('abort', () => observer.disconnect());
    }
  }

  // A toolbar button that shows its key; `run` is what the button and the key do.
  button(text, key, what, run) {
    const button = document.createElement('button');
    button.type = 'button';
    button.title = `${what} (${key})`;
    button.append(text);
    const kbd = document.createElement('kbd');
    kbd.textContent = key;
    button.appendChild(kbd);
    button.addEventListener('click', () => run(), { signal: this.signal });
    this.bar.appendChild(button);
    this.key(key, what, run);
    return button;
  }

  key(key, what, run) {
    this.keys.set(key.toLowerCase(), { key, what, run });
  }

  onKey(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    // Typing into a field (a search, a date, a latitude) is no command.
    const target = event.target;
    const typing = target?.tagName === 'INPUT' && !['checkbox', 'radio', 'range', 'button'].includes(target.type);
    if (typing || target?.tagName === 'TEXTAREA' || target?.tagName === 'SELECT') return;
    if (this.capture && this.capture(event)) return;
    const entry = this.keys.get(event.key.toLowerCase());
    if (!entry) return;
    event.preventDefault();
    entry.run();
  }

  // A panel below the toolbar, hidden until its tool shows it.
  box(title) {
    const element = document.createElement('div');
    element.className = 'vexal-box';
    element.hidden = true;
    const heading = document.createElement('h2');
    heading.textContent = title;
    const body = document.createElement('div');
    element.append(heading, body);
    this.side.appendChild(element);
    const show = (shown) => {
      element.hidden = !shown;
    };
    return { element, body, show };
  }

  // The panels folded away (the toolbar stays, to bring them back), or back; returns
  // whether they are folded.
  fold(on = !document.body.classList.contains('vexal-folded')) {
    document.body.classList.toggle('vexal-folded', on);
    return on;
  }

  // Shown and hidden with the side panels.
  overlay(element) {
    this.overlays.push(element);
    element.hidden = this.side.hidden;
  }

  showAll(shown) {
    this.side.hidden = !shown;
    for (const element of this.overlays) element.hidden = !shown;
  }
}

export function pressed(button, on) {
  button.setAttribute('aria-pressed', on ? 'true' : 'false');
}

export function element(tag, text, attributes = {}) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = text;
  Object.assign(e, attributes);
  return e;
}

// Rows of cells, each a text or an element.
export function table(rows) {
  const t = element('table');
  for (const cells of rows) {
    const tr = element('tr');
    for (const cell of cells) {
      const td = element('td');
      td.append(cell);
      tr.appendChild(td);
    }
    t.appendChild(tr);
  }
  return t;
}
