// The player for demos and pages, in browsers and in Node 20 (docs/web.md):
//
//   import { createGlimmerfen } from './glimmerfen.mjs';
//   const player = await createGlimmerfen({ module });  // a Uint8Array packed module, or none
//   const pcm = player.render(30);   // Int16Array: 30 s, interleaved 16-bit stereo at 44100 Hz
//   await player.play(); player.position(); player.stop();   // browsers only
//
// The engine is glimmerfen.wasm beside this file, compiled once and instantiated by the page's own
// loader (engine_instance.mjs), which the live player and its worklet use too.
import { compileEngine, instantiateEngine } from './engine_instance.mjs';

// The engine's output rate (its gf_sample_rate(); the render test holds the two equal).
export const sampleRate = 44100;
// The longest render(): an hour, 635 MB of samples.
export const maxRenderSeconds = 3600;
// Frames the engine renders into its own memory per call.
const blockFrames = 8192;

const inNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

function asBytes(module) {
  if (module instanceof Uint8Array) return module;
  if (module instanceof ArrayBuffer) return new Uint8Array(module);
  if (ArrayBuffer.isView(module)) return new Uint8Array(module.buffer, module.byteOffset, module.byteLength);
  throw new TypeError('glimmerfen: module must be a Uint8Array holding a packed module');
}

// Loads `module` (a packed module; the embedded song when undefined or null) into the engine;
// throws the checked loader's message when the module is refused.
function openModule(engine, module) {
  const failure = engine.open(module === undefined || module === null ? null : asBytes(module));
  if (failure !== null) throw new Error(failure);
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
  // The engine compiled here already: the live player instantiates the same module.
  return createLivePlayer({ module, wasm: await compileEngine() });
}

// Resolves to a player of `module` (a Uint8Array holding a packed module; the embedded song
// when absent); rejects with the checked loader's message when the module is refused.
export async function createGlimmerfen({ module } = {}) {
  const engine = await instantiateEngine(await compileEngine());
  openModule(engine, module);
  const e = engine.exports;
  const songBytes = module === undefined || module === null ? undefined : asBytes(module).slice();
  let live = null;  // the browser's live player, made on the first play()

  const buffer = e.malloc(blockFrames * 4);
  if (buffer === 0) throw new RangeError('glimmerfen: no memory for the render buffer');

  return {
    // The song from its start for `seconds` seconds: interleaved 16-bit stereo at 44100 Hz,
    // the samples pxm render writes for the same length.
    render(seconds) {
      const frames = framesIn(seconds);
      const out = new Int16Array(frames * 2);
      e.gf_rewind();
      for (let done = 0; done < frames;) {
        const n = Math.min(blockFrames, frames - done);
        if (e.gf_render(buffer, n) !== n) throw new Error(`glimmerfen: the render failed: ${engine.string(e.gf_error())}`);
        out.set(new Int16Array(engine.buffer, buffer, n * 2), done * 2);
        done += n;
      }
      e.gf_rewind();  // lets go of the render buffers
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
