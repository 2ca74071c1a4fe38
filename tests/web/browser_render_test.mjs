// glimmerfen.mjs in a browser (headless Chromium), against the same module in Node:
//   node browser_render_test.mjs WEB_BUILD_DIR CHROMIUM
// The page imports glimmerfen.mjs from the build folder, fetches the wasm from beside it,
// renders 10 s of the embedded song and a refused module, and posts what it got to this test's
// server; render() must give the same samples as in Node (which the render test holds to pxm
// render). Chromium starts from a profile of its own, removed afterwards, with the flags every
// browser test uses (chromium_flags.txt).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [webDir, chromium] = process.argv.slice(2);
if (!chromium || chromium.endsWith('NOTFOUND')) {
  console.log('FAIL  no Chromium to run the page in (bash scripts/setup.sh test installs it)');
  process.exit(1);
}
const { createGlimmerfen } = await import(pathToFileURL(join(webDir, 'glimmerfen.mjs')).href);

const checkPage = `<!doctype html><meta charset="utf-8">
<script type="module">
import { createGlimmerfen } from './glimmerfen.mjs';
let result;
try {
  const player = await createGlimmerfen();
  const pcm = player.render(10);
  let hash = 2166136261;
  for (const v of pcm) hash = Math.imul(hash ^ (v & 0xffff), 16777619) >>> 0;
  let refused = '';
  try { await createGlimmerfen({ module: new Uint8Array([1, 2, 3]) }); } catch (e) { refused = e.message; }
  result = { samples: pcm.length, hash, refused, position: player.position() };
} catch (e) {
  result = { error: String(e) };
}
await fetch('/result', { method: 'POST', body: JSON.stringify(result) });
</script>`;

// The longest the page may take; it reports long before (a deadline, not a wait).
const kDeadlineMs = 120000;
let reportPage;
const reported = new Promise((resolve) => { reportPage = resolve; });

const types = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };
const server = createServer(async (request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
  if (request.method === 'POST' && path === '/result') {
    let body = '';
    request.setEncoding('utf8');
    for await (const part of request) body += part;
    response.writeHead(200).end();
    reportPage(body);
    return;
  }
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

const flags = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'chromium_flags.txt'), 'utf8').split('\n').filter(Boolean);
const profile = mkdtempSync(join(tmpdir(), 'gf-chromium-'));
// In a process group of its own, so that none of its processes outlives the test.
const browser = spawn(chromium, [...flags, `--user-data-dir=${profile}`, url], { stdio: 'ignore', detached: true });
const exited = new Promise((resolve) => browser.on('exit', resolve));
let deadline;
const shown = await Promise.race([
  reported,
  exited.then((code) => JSON.stringify({ error: `Chromium ended (status ${code}) before the page reported` })),
  new Promise((resolve) => {
    deadline = setTimeout(() => resolve(JSON.stringify({ error: `no report from the page in ${kDeadlineMs} ms` })), kDeadlineMs);
  }),
]);
clearTimeout(deadline);
browser.kill();
await exited;
try {
  process.kill(-browser.pid, 'SIGKILL');
} catch {
  // none left
}
rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
server.close();

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'}  ${what}`);
  if (!ok) failures++;
}

let page = {};
try {
  page = JSON.parse(shown ?? '');
} catch {
  page = { error: `the page sent ${JSON.stringify(shown)}` };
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
