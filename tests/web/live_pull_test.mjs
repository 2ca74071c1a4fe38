// The worklet's side of live play in Node: the engine instance the worklet makes, pulled as the
// worklet pulls, against pxm render.
//   node live_pull_test.mjs WEB_BUILD_DIR PXM WORK_DIR
// 1. Pulls of uneven sizes (a render quantum, less, more than a chunk) give pxm render's samples
//    as floats (sample / 32768), for 30 s; a second start begins the song again.
// 2. The marks: chunk n's record is there while it is among the last 32 rendered, its time is
//    where the song stands after chunk n, never going back; older and future chunks are refused.
// 3. Stopped, the pulls give silence.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, finish, wavSamples } from './node_checks.mjs';

const [webDir, pxm, work] = process.argv.slice(2);
const { instantiateEngine } = await import(pathToFileURL(join(webDir, 'engine_instance.mjs')).href);

mkdirSync(work, { recursive: true });
const seconds = 30;
const wav = join(work, 'render.wav');
execFileSync(pxm, ['render', '-o', wav, '--seconds', String(seconds)], { stdio: 'ignore' });
const expected = wavSamples(wav);
const frames = expected.length / 2;

const engine = await instantiateEngine(new WebAssembly.Module(readFileSync(join(webDir, 'glimmerfen.wasm'))));
const e = engine.exports;
check(engine.open(undefined) === null, 'the embedded song loads');
const chunkFrames = e.gf_live_chunk_frames();
check(chunkFrames === 884, `a chunk is 884 frames before the first start (${chunkFrames})`);
const most = 4096;
const left = e.malloc(most * 4);
const right = e.malloc(most * 4);
const record = e.malloc(38 * 4);

// Pulls until `frames`, in the sizes given in turn; the first frame that differs, or -1.
function pullAndCompare(sizes) {
  let done = 0;
  for (let k = 0; done < frames; k++) {
    const n = Math.min(sizes[k % sizes.length], frames - done);
    e.gf_live_pull(left, right, n);
    const l = new Float32Array(engine.buffer, left, n);
    const r = new Float32Array(engine.buffer, right, n);
    for (let i = 0; i < n; i++) {
      if (l[i] * 32768 !== expected[2 * (done + i)] || r[i] * 32768 !== expected[2 * (done + i) + 1]) return done + i;
    }
    done += n;
  }
  return -1;
}

check(e.gf_live_start() === 0, 'live play starts');
const firstBad = pullAndCompare([128, 128, 100, 3000, 1, 128, 884, 885]);
check(firstBad === -1, `uneven pulls give pxm render's ${frames} frames (first difference at frame ${firstBad})`);

// The marks of the last 32 chunks are there, in order; older ones are gone, later ones not yet.
const rendered = e.gf_live_chunks_rendered();
check(rendered >= Math.ceil(frames / chunkFrames) && rendered <= Math.ceil(frames / chunkFrames) + 6,
  `the chunks rendered run a ring ahead of the pulls (${rendered} for ${frames} frames)`);
let lastMs = -1;
let inOrder = true;
for (let n = rendered - 32; n < rendered; n++) {
  if (e.gf_live_mark(n, record) !== 0) inOrder = false;
  const ms = new Int32Array(engine.buffer, record, 38)[2];
  const due = ((n + 1) * chunkFrames * 1000) / 44100;
  if (ms < lastMs || Math.abs(ms - due) > 0.01 * due + 1) inOrder = false;
  lastMs = ms;
}
check(inOrder, 'the last 32 marks are there, each near the end of its chunk, never going back');
check(e.gf_live_mark(rendered - 33, record) === 1 && e.gf_live_mark(rendered, record) === 1,
  'a mark older than the last 32, or not rendered yet, is refused');

check(e.gf_live_start() === 0 && pullAndCompare([128]) === -1, 'a second start plays the song from its beginning again');

e.gf_live_stop();
e.gf_live_pull(left, right, 128);
check(new Float32Array(engine.buffer, left, 128).every((v) => v === 0) && e.gf_live_chunks_rendered() === 0,
  'stopped, the pulls are silence and no chunk is counted');

finish();
