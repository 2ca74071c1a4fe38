// An XM given to the web build is packed in the engine as pxm play and pxm render pack it:
//   node xm_test.mjs GLIMMERFEN_MJS PXM XM_DIR WORK_DIR
// 1. XMs (XM_DIR's small.xm and bare.xm): render() is pxm render's output of the XM, sample for
//    sample.
// 2. Broken XMs are refused with the reader's or the packer's message, the one pxm render prints
//    after the file name.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, finish, refusals, wavSamples } from './node_checks.mjs';

const [glimmerfenMjs, pxm, xmDir, work] = process.argv.slice(2);
const { createGlimmerfen } = await import(pathToFileURL(glimmerfenMjs).href);

function difference(actual, expected) {
  if (actual.length !== expected.length) return `${actual.length / 2} frames, not ${expected.length / 2}`;
  for (let i = 0; i < actual.length; i++) {
    if (actual[i] !== expected[i]) return `frame ${i >> 1} differs: ${actual[i]}, not ${expected[i]}`;
  }
  return '';
}

rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });

// 1. XMs that pack: the same samples as pxm render.
for (const [name, seconds, loud] of [['small.xm', 3, true], ['bare.xm', 1, false]]) {
  const path = join(xmDir, name);
  const out = join(work, `${name}.wav`);
  execFileSync(pxm, ['render', path, '-o', out, '--seconds', String(seconds)], { stdio: ['ignore', 'ignore', 'inherit'] });
  const reference = wavSamples(out);
  const player = await createGlimmerfen({ module: new Uint8Array(readFileSync(path)) });
  const problem = difference(player.render(seconds), reference);
  const sounds = !loud || reference.some((v) => Math.abs(v) > 1000);
  check(problem === '' && sounds, `${name}, ${seconds} s: render() is pxm render ${problem}${sounds ? '' : '(and silent)'}`);
  check(difference(player.render(seconds), reference) === '', `${name}: a second render() is the same`);
}

// 2. Broken XMs: the message pxm render prints after the name.
{
  const small = readFileSync(join(xmDir, 'small.xm'));
  const cases = [
    // The reader: the file ends inside an instrument's header.
    ['truncated.xm', small.subarray(0, 1000), false],
    // The reader: nothing but the identification text.
    ['id-only.xm', new TextEncoder().encode('Extended Module: '), false],
    // The packer: what the packed format cannot hold.
    ['amiga.xm', readFileSync(join(xmDir, 'amiga.xm')), true],
  ];
  for (const [name, bytes, byPacker] of cases) {
    const { run, expected, message } =
      await refusals(pxm, work, name, bytes, (module) => createGlimmerfen({ module: new Uint8Array(module) }));
    const who = message !== null && message.startsWith('refused: ');
    check(run.status === 1 && expected !== null && message === expected && who === byPacker,
          `${name}: refused by the ${byPacker ? 'packer' : 'reader'} with "${message}" ` +
          `(pxm: ${JSON.stringify(run.stderr.trim())})`);
  }
}

finish();
