// glimmerfen.mjs in a browser (headless Chromium), against the same module in Node:
//   node browser_render_test.mjs WEB_BUILD_DIR CHROMIUM
// The page imports glimmerfen.mjs from the build folder, fetches the wasm from beside it,
// renders 10 s of the embedded song and a refused module, and writes what it got into the page;
// render() must give the same samples as in Node (which the render test holds to pxm render).
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { pathToFileURL } from 'node:url';

const [webDir, chromium] = process.argv.slice(2);
if (!chromium || chromium.endsWith('NOTFOUND')) {
  console.log('FAIL  no Chromium to run the page in (bash scripts/setup.sh test installs it)');
  process.exit(1);
}
const { createGlimmerfen } = await import(pathToFileURL(join(webDir, 'glimmerfen.mjs')).href);

const checkPage = `<!doctype html><meta charset="utf-8"><pre id="out">waiting</pre>
<script type="module">
import { createGlimmerfen } from './glimmerfen.mjs';
const out = document.getElementById('out');
try {
  const player = await createGlimmerfen();
  const pcm = player.render(10);
  let hash = 2166136261;
  for (const v of pcm) hash = Math.imul(hash ^ (v & 0xffff), 16777619) >>> 0;
  let refused = '';
  try { await createGlimmerfen({ module: new Uint8Array([1, 2, 3]) }); } catch (e) { refused = e.message; }
  out.textContent = JSON.stringify({ samples: pcm.length, hash, refused, position: player.position() });
} catch (e) {
  out.textContent = JSON.stringify({ error: String(e) });
}
</script>`;

const types = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };
const server = createServer(async (request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
  if (path === '/check.html') {
    response.writeHead(200, { 'content-type': 'text/html' }).end(checkPage);
    return;
  }
  try {
    const body = await readFile(join(webDir, path));
    response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' }).end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/check.html`;

// The page's state once it is idle: virtual time runs out only when nothing is loading.
const dom = await new Promise((resolve, reject) => {
  const browser = spawn(chromium, ['--headless=new', '--no-sandbox', '--disable-gpu', '--virtual-time-budget=60000',
                                   '--dump-dom', url], { stdio: ['ignore', 'pipe', 'ignore'] });
  let text = '';
  browser.stdout.on('data', (chunk) => { text += chunk; });
  browser.on('error', reject);
  browser.on('close', () => resolve(text));
});
server.close();

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'}  ${what}`);
  if (!ok) failures++;
}

const shown = /<pre id="out">([^<]*)<\/pre>/.exec(dom)?.[1]?.replaceAll('&quot;', '"').replaceAll('&amp;', '&');
let page = {};
try {
  page = JSON.parse(shown ?? '');
} catch {
  page = { error: `the page showed ${JSON.stringify(shown)}` };
}
check(page.error === undefined, `the page loaded the engine and rendered ${page.error ?? ''}`);

const player = await createGlimmerfen();
const pcm = player.render(10);
let hash = 2166136261;
for (const v of pcm) hash = Math.imul(hash ^ (v & 0xffff), 16777619) >>> 0;
check(page.samples === pcm.length && page.hash === hash,
      `render(10) in Chromium is render(10) in Node (${page.samples} samples, hash ${page.hash}; Node ${hash})`);
let refused = '';
try {
  await createGlimmerfen({ module: new Uint8Array([1, 2, 3]) });
} catch (error) {
  refused = error.message;
}
check(page.refused === refused && refused !== '', `a bad module in Chromium: "${page.refused}"`);
check(JSON.stringify(page.position) === '{"order":0,"row":0,"timeMs":0}',
      `position() before play(): ${JSON.stringify(page.position)}`);

console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
