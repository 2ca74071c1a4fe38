// The web build's render in Node against the native tools:
//   node render_test.mjs GLIMMERFEN_MJS PXM NATIVE_GLIMMERFEN CODEC_MODULES WORK_DIR
// 1. The embedded song, one pass (as long as the native program's --wav pass): render() is
//    pxm render's output for that length, byte for byte.
// 2. A small module per codec (written by CODEC_MODULES), 3 s each: the same.
// 3. Broken modules are refused with the checked loader's message, the one pxm render prints.
// 4. render() of a player goes on giving the same samples, and a length is counted as pxm does.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, finish, refusals, wavSamples } from './node_checks.mjs';

const [glimmerfenMjs, pxm, nativeGlimmerfen, codecModules, work] = process.argv.slice(2);
const { createGlimmerfen, sampleRate } = await import(pathToFileURL(glimmerfenMjs).href);
const { instantiateEngine } = await import(pathToFileURL(join(dirname(glimmerfenMjs), 'engine_instance.mjs')).href);

// Where two sample arrays first differ, as words; '' when they are the same.
function difference(actual, expected) {
  if (actual.length !== expected.length) return `${actual.length / 2} frames, not ${expected.length / 2}`;
  for (let i = 0; i < actual.length; i++) {
    if (actual[i] !== expected[i]) return `frame ${i >> 1} differs: ${actual[i]}, not ${expected[i]}`;
  }
  return '';
}

function pxmRender(module, seconds, out) {
  const args = ['render', ...(module ? [module] : []), '-o', out, '--seconds', seconds];
  execFileSync(pxm, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  return wavSamples(out);
}

rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });

// The rate the module exports is the engine's.
{
  const engine = await instantiateEngine();
  check(sampleRate === engine.sampleRate, `sampleRate ${sampleRate} is the engine's (${engine.sampleRate})`);
}

// 1. The embedded song, one pass.
{
  const passWav = join(work, 'pass.wav');
  execFileSync(nativeGlimmerfen, ['--wav', passWav], { stdio: ['ignore', 'ignore', 'inherit'] });
  const pass = wavSamples(passWav);
  const frames = pass.length / 2;
  // Eight decimals name the frame count exactly for both (a frame is 22.7 microseconds).
  const seconds = (frames / 44100).toFixed(8);
  const reference = pxmRender(null, seconds, join(work, 'song.wav'));
  const player = await createGlimmerfen();
  const rendered = player.render(Number(seconds));
  const problem = difference(rendered, reference);
  check(problem === '', `embedded song, one pass (${frames} frames, ${seconds} s): render() is pxm render ${problem}`);
  check(difference(reference, pass) === '', 'embedded song: pxm render of that length is the native program\'s pass');
  // Again on the same player, and a length that ends inside a chunk: each render starts afresh.
  check(difference(player.render(Number(seconds)), reference) === '', 'embedded song: a second render() is the same');
  const short = player.render(1.23456);
  check(short.length === 2 * Math.round(1.23456 * 44100) &&
        difference(short, reference.subarray(0, short.length)) === '',
        'embedded song: 1.23456 s is the start of the pass, rounded to the nearest frame');
}

// 2. A module per codec.
execFileSync(codecModules, [work], { stdio: 'inherit' });
const modules = readdirSync(work).filter((name) => name.endsWith('.pxm')).sort();
check(modules.length === 6, `a module for each of the six codecs (${modules.join(' ')})`);
for (const name of modules) {
  const path = join(work, name);
  const reference = pxmRender(path, '3', join(work, `${name}.wav`));
  const player = await createGlimmerfen({ module: new Uint8Array(readFileSync(path)) });
  const rendered = player.render(3);
  const problem = difference(rendered, reference);
  const loud = reference.some((v) => Math.abs(v) > 1000);
  check(problem === '' && loud, `${name}, 3 s: render() is pxm render ${problem}${loud ? '' : '(and silent)'}`);
}

// 3. Broken modules: the checked loader's message, as pxm render prints it after the name.
{
  const good = readFileSync(join(work, modules[0]));
  const cases = [
    ['empty.pxm', new Uint8Array(0)],
    ['truncated.pxm', good.subarray(0, good.length >> 1)],
    ['garbage.pxm', new Uint8Array(64).fill(0xa5)],
  ];
  for (const [name, bytes] of cases) {
    const { run, expected, message } = await refusals(pxm, work, name, bytes, (module) => createGlimmerfen({ module }));
    check(run.status === 1 && expected !== null && message === expected,
          `${name}: refused with the loader's message "${message}" (pxm: ${JSON.stringify(run.stderr.trim())})`);
  }
}

// 4. What Node cannot do, and lengths render() refuses.
{
  const player = await createGlimmerfen();
  let said = '';
  try {
    player.position();
  } catch (error) {
    said = error.message;
  }
  check(said.includes('no audio in Node'), `position() in Node: "${said}"`);
  for (const [seconds, kind] of [[0, RangeError], [-1, RangeError], [NaN, RangeError], [3601, RangeError],
                                 ['3', TypeError]]) {
    let refused = false;
    try {
      player.render(seconds);
    } catch (error) {
      refused = error instanceof kind;
    }
    const shown = typeof seconds === 'string' ? `'${seconds}'` : String(seconds);
    check(refused, `render(${shown}) is refused with a ${kind.name}`);
  }
}

finish();
