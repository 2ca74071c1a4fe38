// Seeks, events, levels and mutes of glimmerfen.mjs in Node, against the native tools:
//   node seek_events_test.mjs WEB_BUILD_DIR PXM LIBRARY_EVENTS WORK_DIR
// 1. A seek by order and row or by time, then render(): the tail of pxm render's samples from
//    the song's start, from the seek's frame on; renderNext() goes on without a seam.
// 2. Where each seek lands, every event of 6 s rendered after it (type, order, pattern, row, ms,
//    frame) and the channels' levels at the end are the native C library's for the same cases
//    (LIBRARY_EVENTS writes them), muted channels included.
// 3. The worklet's live play from a seek runs the song there in silent steps, then plays a
//    render's samples (within the last bit) and queues the same events at the same frames.
// 4. Levels: non-zero where the song sounds, zero for a muted channel; all muted is silence, and
//    unmuted the song is as before. Seeks the song never reaches are refused.
// 5. One pass (setLooping(false)): the native library's events up to the pass's end, then silence.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, finish, wavSamples } from './node_checks.mjs';

const [webDir, pxm, libraryEvents, work] = process.argv.slice(2);
const { createGlimmerfen, eventTypes } = await import(pathToFileURL(join(webDir, 'glimmerfen.mjs')).href);
const { instantiateEngine } = await import(pathToFileURL(join(webDir, 'engine_instance.mjs')).href);
const rate = 44100;

rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });

// Where two sample arrays first differ, as words; '' when they are the same.
function difference(actual, expected) {
  if (actual.length !== expected.length) return `${actual.length / 2} frames, not ${expected.length / 2}`;
  for (let i = 0; i < actual.length; i++) {
    if (actual[i] !== expected[i]) return `frame ${i >> 1} differs: ${actual[i]}, not ${expected[i]}`;
  }
  return '';
}

const wav = join(work, 'song.wav');
execFileSync(pxm, ['render', '-o', wav, '--seconds', '40'], { stdio: ['ignore', 'ignore', 'inherit'] });
const whole = wavSamples(wav);

// Order 2 row 17 begins inside a chunk, with a volume ramp across the chunk boundary after it.
const seeks = [{ order: 1, row: 0 }, { order: 2, row: 0 }, { order: 2, row: 17 }, { timeMs: 12345 }, { timeMs: 30001 }];

// 1. Seek, then render.
{
  const player = await createGlimmerfen();
  for (const target of seeks) {
    const point = await player.seek(target);
    const what = JSON.stringify(target);
    if ('order' in target) {
      check(point.order === target.order && point.row === target.row, `${what}: lands on that row (${JSON.stringify(point)})`);
    } else {
      // The tick sounding at that time began at most a tick (under 60 ms here) before it.
      const at = (target.timeMs * rate) / 1000;
      check(point.frame <= at && point.frame + 0.06 * rate > at, `${what}: lands on the tick sounding then (frame ${point.frame})`);
    }
    const frames = 3 * rate;
    const expected = whole.subarray(point.frame * 2, (point.frame + frames) * 2);
    const tail = player.render(3);
    const problem = difference(tail, expected);
    check(problem === '', `${what}: render(3) is pxm render from frame ${point.frame} on ${problem}`);
    const first = player.render(1.25);
    const next = player.renderNext(1.75);
    const joined = new Int16Array(first.length + next.length);
    joined.set(first);
    joined.set(next, first.length);
    check(difference(joined, expected) === '', `${what}: render(1.25) then renderNext(1.75) is the same 3 s`);
  }
  // Back to the start: render() is the song from its beginning again.
  await player.seek({ order: 0, row: 0 });
  check(difference(player.render(2), whole.subarray(0, 4 * rate)) === '', 'seek({ order: 0, row: 0 }): the song from its start');
}

// 2. The native library's figures for the same cases.
const cases = ['start', 'row:1:0', 'row:2:17', 'ms:12345', 'ms:30001', 'row:2:0/mute:1', 'row:3:0/mute:5'];
const seconds = 6;
const native = execFileSync(libraryEvents, ['-', String(seconds), ...cases], { encoding: 'utf8' })
  .trim().split('\n').map((line) => JSON.parse(line));
check(native.length === cases.length, `the native library's figures for ${cases.length} cases`);

function targetOf(name) {
  const seek = name.split('/')[0];
  if (seek === 'start') return { order: 0, row: 0 };
  const [kind, a, b] = seek.split(':');
  return kind === 'ms' ? { timeMs: Number(a) } : { order: Number(a), row: Number(b) };
}

function muteMaskOf(name) {
  const mute = name.split('/')[1];
  return mute ? parseInt(mute.slice(5), 16) : 0;
}

const asRecord = (e) => [eventTypes.indexOf(e.type), e.order, e.pattern, e.row, e.timeMs, e.frame];

{
  const player = await createGlimmerfen();
  for (const expected of native) {
    const name = expected.case;
    const mask = muteMaskOf(name);
    for (let c = 0; c < player.channels; c++) player.setMute(c, (mask >> c & 1) === 1);
    const point = await player.seek(targetOf(name));
    check(point.order === expected.order && point.row === expected.row && point.frame === expected.frame,
      `${name}: the seek lands where the native library's does (order ${point.order} row ${point.row} frame ${point.frame}; ` +
      `native ${expected.order} ${expected.row} ${expected.frame})`);
    // In pieces that are not the native tool's, drained as it goes.
    const events = [];
    player.render(1.5);
    events.push(...player.events());
    player.renderNext(seconds - 1.5);
    events.push(...player.events());
    const records = events.map(asRecord);
    let firstOther = records.findIndex((r, i) => JSON.stringify(r) !== JSON.stringify(expected.events[i]));
    if (firstOther < 0 && records.length !== expected.events.length) firstOther = Math.min(records.length, expected.events.length);
    check(firstOther < 0 && records.length > 20,
      `${name}: ${records.length} events, each the native library's (type, order, pattern, row, ms, frame)` +
      (firstOther < 0 ? '' : `; event ${firstOther} is ${JSON.stringify(records[firstOther])}, ` +
        `native ${JSON.stringify(expected.events[firstOther])}`));
    check(player.events().length === 0, `${name}: events() hands each event out once`);
    const levels = player.levels();
    check(JSON.stringify(levels) === JSON.stringify(expected.levels),
      `${name}: the levels at the end are the native library's (${levels.join(' ')}; native ${expected.levels.join(' ')})`);
  }
}

// 3. The worklet's live play from a seek: the events queued are the offline ones, frame for frame.
{
  const expected = native.find((n) => n.case === 'row:2:17');
  const engine = await instantiateEngine();
  const e = engine.exports;
  check(engine.open(undefined) === null, 'live: the embedded song loads');
  const left = e.malloc(128 * 4);
  const right = e.malloc(128 * 4);
  const record = e.malloc(8 * 4);
  const started = e.gf_live_start_at(2, 17, -1);
  e.gf_live_start_point(record);
  const point = new Int32Array(engine.buffer, record, 4);
  check(started === 0 && point[0] === 2 && point[1] === 17 && (point[2] >>> 0) === expected.frame,
    `live: gf_live_start_at(2, 17) plays from frame ${point[2] >>> 0} (native ${expected.frame})`);
  // The pulls first run the song up to the seek, a second of it each, in silence; then the song
  // from the seek on: a render's samples, but for the last bit where a volume ramp crosses a
  // chunk boundary (live play cuts its chunks at the seek itself).
  const heard = [];
  let silentPulls = 0;
  let played = 0;
  let samplesOff = 0;
  let mostOff = 0;
  while (played < seconds * rate) {
    const got = e.gf_live_pull(left, right, 128);
    const l = new Float32Array(engine.buffer, left, 128);
    const r = new Float32Array(engine.buffer, right, 128);
    if (got === 0) {
      silentPulls++;
      if (!l.every((v) => v === 0) || !r.every((v) => v === 0)) mostOff = Infinity;
    } else if (played < 3 * rate) {
      for (let i = 0; i < got; i++) {
        const at = 2 * (expected.frame + played + i);
        for (const [v, want] of [[l[i] * 32768, whole[at]], [r[i] * 32768, whole[at + 1]]]) {
          if (v !== want) samplesOff++;
          mostOff = Math.max(mostOff, Math.abs(v - want));
        }
      }
    }
    played += got;
    while (e.gf_live_take_event(record) === 1) heard.push(Array.from(new Int32Array(engine.buffer, record, 6)));
  }
  check(silentPulls === Math.ceil(expected.frame / rate) && mostOff <= 1,
    `live: ${silentPulls} silent pulls run the song to the seek (${expected.frame} frames, a second each), then 3 s ` +
    `are the render's, ${samplesOff} samples off by ${mostOff}`);
  // Up to the seek the song is mixed in a render's blocks, so the first events' ms are the
  // render's; from there live play cuts its chunks at the seek itself, and each block's ms is
  // rounded by itself: the song's clock then parts from the render's by a few ms (3 at most
  // in these 6 s).
  const inRender = expected.events.filter((r) => r[5] < expected.frame + seconds * rate);
  const same = heard.length >= inRender.length && heard[0][4] === inRender[0][4] && inRender.every((r, i) =>
    r[0] === heard[i][0] && r[1] === heard[i][1] && r[2] === heard[i][2] && r[3] === heard[i][3] &&
    r[5] === heard[i][5] && Math.abs(r[4] - heard[i][4]) <= 3);
  const most = Math.max(...inRender.map((r, i) => Math.abs(r[4] - (heard[i]?.[4] ?? Infinity))));
  check(same, `live: the ${inRender.length} events of the first ${seconds} s are the offline ones (frames equal, ` +
    `the first one's ms equal, the others' within ${most} ms)`);
  e.gf_live_stop();
}

// 4. Levels and mutes; seeks the song never reaches.
{
  const player = await createGlimmerfen();
  const plain = player.render(8);
  let sounding = 0;
  for (let i = 0; i < 40; i++) {
    player.renderNext(0.1);
    sounding += player.levels().filter((level) => level > 0).length;
  }
  check(sounding > 0, `levels are non-zero where the song sounds (${sounding} channel readings in 40)`);
  player.setMute(0, true);
  player.render(8);
  let channelZero = 0;
  let others = 0;
  for (let i = 0; i < 40; i++) {
    player.renderNext(0.1);
    const levels = player.levels();
    channelZero += levels[0];
    others += levels.slice(1).filter((level) => level > 0).length;
  }
  check(channelZero === 0 && others > 0, `a muted channel reads 0 while the others sound (${others} readings)`);
  for (let c = 0; c < player.channels; c++) player.setMute(c, true);
  check(player.render(8).every((v) => v === 0), 'every channel muted: silence');
  for (let c = 0; c < player.channels; c++) player.setMute(c, false);
  check(difference(player.render(8), plain) === '', 'unmuted again: the song as before');

  const refusals = [[{ order: 0, row: 200 }, 'row 200 is in no pattern'], [{ timeMs: 3600 * 1000 }, 'past one pass'],
    [{ order: 255, row: 0 }, 'an order past the song'], [{ order: -1, row: 0 }, 'a negative order'], [{ timeMs: 1.5 }, 'a fraction of a ms'],
    [{}, 'no target']];
  for (const [target, what] of refusals) {
    let refused = false;
    try {
      player.seek(target);
    } catch (error) {
      refused = error instanceof RangeError;
    }
    check(refused, `seek(${JSON.stringify(target)}) is refused with a RangeError (${what})`);
  }
  check(difference(player.render(2), plain.subarray(0, 4 * rate)) === '', 'after a refused seek render() begins at the song\'s start');
  let refused = false;
  try {
    player.setMute(player.channels, true);
  } catch (error) {
    refused = error instanceof RangeError;
  }
  check(refused, `setMute(${player.channels}) is refused: the song has ${player.channels} channels`);
}

// 5. One pass: the same events as the native library's, the last one the pass's end, then
//    silence; looping again, the song plays on past it.
{
  const passSeconds = 175;
  const [nativeOnce] = execFileSync(libraryEvents, ['-', String(passSeconds), 'start/once'], { encoding: 'utf8' })
    .trim().split('\n').map((line) => JSON.parse(line));
  const player = await createGlimmerfen();
  player.setLooping(false);
  const pcm = player.render(passSeconds);
  const records = player.events().map(asRecord);
  const end = records[records.length - 1];
  check(JSON.stringify(records) === JSON.stringify(nativeOnce.events) && end[0] === eventTypes.indexOf('passEnded'),
    `one pass: ${records.length} events, the native library's, the last the pass's end at frame ${end[5]} ` +
    `(native: ${nativeOnce.events.length}, the last ${JSON.stringify(nativeOnce.events[nativeOnce.events.length - 1])})`);
  // After the fade-out ramp nothing sounds.
  const quietFrom = end[5] + rate / 10;
  check(pcm.subarray(quietFrom * 2).every((v) => v === 0) && pcm.subarray(0, end[5] * 2).some((v) => v !== 0),
    `one pass: silence from 0.1 s after the end on (${passSeconds * rate - quietFrom} frames)`);
  player.setLooping(true);
  const looped = player.render(passSeconds);
  check(looped.subarray(quietFrom * 2).some((v) => v !== 0) && player.events().some((e) => e.type === 'passEnded'),
    'looping again: the song plays on past the end, and says where the pass ended');
}

finish();
