// What the web build's Node tests share: a tally of named checks, the samples of a WAV file, and a
// refused module's message from pxm and from the engine.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

let failures = 0;

export function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'}  ${what}`);
  if (!ok) failures++;
}

// Prints the tally and ends the process: status 1 when a check failed.
export function finish() {
  console.log(failures === 0 ? 'all checks passed' : `${failures} check(s) failed`);
  process.exit(failures === 0 ? 0 : 1);
}

// The samples of a WAV file's data chunk.
export function wavSamples(path) {
  const file = readFileSync(path);
  for (let at = 12; at + 8 <= file.length;) {
    const id = file.toString('latin1', at, at + 4);
    const size = file.readUInt32LE(at + 4);
    if (id === 'data') return new Int16Array(file.buffer.slice(file.byteOffset + at + 8, file.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

// A module the loader or packer refuses, written to `work/name`: pxm render's message for it
// (without its "pxm render: PATH: " prefix; null when pxm did not refuse it so), pxm's status and
// stderr, and the message `open(bytes)` rejects with (null when it does not).
export async function refusals(pxm, work, name, bytes, open) {
  const path = join(work, name);
  writeFileSync(path, bytes);
  const run = spawnSync(pxm, ['render', path, '-o', join(work, 'bad.wav')], { encoding: 'utf8' });
  const prefix = `pxm render: ${path}: `;
  const expected = run.stderr.startsWith(prefix) ? run.stderr.slice(prefix.length).trimEnd() : null;
  let message = null;
  try {
    await open(bytes);
  } catch (error) {
    message = error.message;
  }
  return { run, expected, message };
}
