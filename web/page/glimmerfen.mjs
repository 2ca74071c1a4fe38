// The player for demos and pages, in browsers and in Node 20 (docs/web.md):
//
//   import { createGlimmerfen } from './glimmerfen.mjs';
//   const player = await createGlimmerfen({ module });  // a Uint8Array packed module, or none
//   const pcm = player.render(30);   // Int16Array: 30 s, interleaved 16-bit stereo at 44100 Hz
//   await player.play(); player.position(); player.stop();   // browsers only
//
// The engine is glimmerfen.wasm beside this file, instantiated here without emscripten's own
// loader: it needs only a handful of WASI calls, answered below.

export const sampleRate = 44100;
// The longest render(): an hour, 635 MB of samples.
export const maxRenderSeconds = 3600;
// Frames the engine renders into its own memory per call.
const blockFrames = 8192;

const inNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

let compiledEngine = null;

// The engine compiled once for every player.
function compileEngine() {
  compiledEngine ??= (async () => {
    const url = new URL('./glimmerfen.wasm', import.meta.url);
    let bytes;
    if (inNode) {
      const { readFile } = await import('node:fs/promises');
      bytes = await readFile(url);
    } else {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`glimmerfen: ${url}: ${response.status} ${response.statusText}`);
      bytes = await response.arrayBuffer();
    }
    return WebAssembly.compile(bytes);
  })();
  return compiledEngine;
}

function latin1(bytes) {
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return text;
}

function decodeText(bytes) {
  return typeof TextDecoder === 'function' ? new TextDecoder().decode(bytes) : latin1(bytes);
}

// The few system calls the engine makes: the clock, and text on standard error (shown on the
// console). It reads no files and no environment.
function systemImports(state) {
  const view = () => new DataView(state.memory.buffer);
  const badFile = 8;  // EBADF
  let line = '';
  const wasi = {
    clock_time_get(id, precision, out) {
      const ms = globalThis.performance?.now() ?? Date.now();
      view().setBigUint64(out, BigInt(Math.round(ms * 1e6)), true);
      return 0;
    },
    fd_write(fd, iovs, count, written) {
      const v = view();
      let total = 0;
      for (let i = 0; i < count; i++) {
        const base = v.getUint32(iovs + 8 * i, true);
        const length = v.getUint32(iovs + 8 * i + 4, true);
        line += decodeText(new Uint8Array(state.memory.buffer, base, length));
        total += length;
      }
      const end = line.lastIndexOf('\n');
      if (end >= 0) {
        (fd === 2 ? console.error : console.log)(line.slice(0, end));
        line = line.slice(end + 1);
      }
      v.setUint32(written, total, true);
      return 0;
    },
    fd_read: () => badFile,
    fd_close: () => badFile,
    fd_seek: () => badFile,
    fd_fdstat_get: () => badFile,
    environ_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return 0;
    },
    environ_get: () => 0,
    proc_exit(code) {
      throw new Error(`glimmerfen: the engine stopped (status ${code})`);
    },
  };
  return { wasi_snapshot_preview1: wasi, env: { emscripten_notify_memory_growth() {} } };
}

async function instantiate() {
  const state = { memory: null };
  const instance = await WebAssembly.instantiate(await compileEngine(), systemImports(state));
  state.memory = instance.exports.memory;
  instance.exports._initialize();
  return instance.exports;
}

function asBytes(module) {
  if (module instanceof Uint8Array) return module;
  if (module instanceof ArrayBuffer) return new Uint8Array(module);
  if (ArrayBuffer.isView(module)) return new Uint8Array(module.buffer, module.byteOffset, module.byteLength);
  throw new TypeError('glimmerfen: module must be a Uint8Array holding a packed module');
}

// Loads `module` (a packed module; the embedded song when undefined or null) into the engine;
// throws the checked loader's message when the module is refused.
function openModule(engine, module) {
  if (module === undefined || module === null) {
    if (engine.gf_open(0, 0) !== 0) throw new Error(readError(engine));
    return;
  }
  const bytes = asBytes(module);
  const address = engine.malloc(Math.max(bytes.length, 1));
  if (address === 0) throw new RangeError(`glimmerfen: no memory for a module of ${bytes.length} bytes`);
  try {
    new Uint8Array(engine.memory.buffer, address, bytes.length).set(bytes);
    if (engine.gf_open(address, bytes.length) !== 0) throw new Error(readError(engine));
  } finally {
    engine.free(address);
  }
}

function readError(engine) {
  const address = engine.gf_error();
  const memory = new Uint8Array(engine.memory.buffer);
  let end = address;
  while (memory[end] !== 0) end++;
  return decodeText(memory.subarray(address, end));
}

// Frames in `seconds`, as pxm render counts them: rounded to the nearest, at least one.
function framesIn(seconds) {
  if (typeof seconds !== 'number') throw new TypeError('glimmerfen: render(seconds) takes a number of seconds');
  if (!(seconds > 0) || seconds > maxRenderSeconds) {
    throw new RangeError(`glimmerfen: render(seconds) takes a number above 0 and at most ${maxRenderSeconds}`);
  }
  return Math.max(1, Math.round(seconds * sampleRate));
}

async function livePlayerFor(module) {
  if (inNode) throw new Error('glimmerfen: no audio in Node; render() works there');
  const { createLivePlayer } = await import('./live_player.mjs');
  return createLivePlayer({ module });
}

// Resolves to a player of `module` (a Uint8Array holding a packed module; the embedded song
// when absent); rejects with the checked loader's message when the module is refused.
export async function createGlimmerfen({ module } = {}) {
  const engine = await instantiate();
  openModule(engine, module);
  const songBytes = module === undefined || module === null ? undefined : asBytes(module).slice();
  let live = null;  // the browser's live player, made on the first play()

  const buffer = engine.malloc(blockFrames * 4);
  if (buffer === 0) throw new RangeError('glimmerfen: no memory for the render buffer');

  return {
    // The song from its start for `seconds` seconds: interleaved 16-bit stereo at 44100 Hz,
    // the samples pxm render writes for the same length.
    render(seconds) {
      const frames = framesIn(seconds);
      const out = new Int16Array(frames * 2);
      engine.gf_rewind();
      for (let done = 0; done < frames;) {
        const n = Math.min(blockFrames, frames - done);
        if (engine.gf_render(buffer, n) !== n) throw new Error(`glimmerfen: the render failed: ${readError(engine)}`);
        out.set(new Int16Array(engine.memory.buffer, buffer, n * 2), done * 2);
        done += n;
      }
      engine.gf_rewind();  // lets go of the render buffers
      return out;
    },
    // Starts live play (a browser asks for a click or a key press first).
    async play() {
      live ??= await livePlayerFor(songBytes);
      return live.play();
    },
    stop() {
      if (inNode) throw new Error('glimmerfen: no audio in Node; render() works there');
      return live?.stop();
    },
    // { order, row, timeMs } of what is audible now.
    position() {
      if (inNode) throw new Error('glimmerfen: no audio in Node; render() works there');
      return live ? live.position() : { order: 0, row: 0, timeMs: 0 };
    },
  };
}
