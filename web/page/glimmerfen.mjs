// The player for demos and pages, in browsers and in Node 20 (docs/web.md):
//
//   import { createGlimmerfen } from './glimmerfen.mjs';
//   const player = await createGlimmerfen({ module });  // a Uint8Array packed module or XM, or none
//   const pcm = player.render(30);   // Int16Array: 30 s, interleaved 16-bit stereo at 44100 Hz
//   player.seek({ order: 2, row: 16 });   // or { timeMs: 45000 }: the song's state there
//   player.render(3);                // 3 s from there: the tail of a render from the start
//   player.renderNext(1 / 60);       // the next 735 frames (a video frame's worth), and so on
//   player.events();                 // [{ type: 'order' | 'row' | 'passEnded', order, pattern,
//                                    //    row, timeMs, frame }] reached since the last call
//   player.levels();                 // each channel's level, 0..32767
//   player.setMute(1, true);         // channel 1 silent from the next tick
//   player.setLooping(false);        // one pass, then silence (a 'passEnded' event tells when)
//   await player.play(); player.position(); await player.seek({ timeMs: 60000 }); player.stop();
//                                    // live: browsers only; events() and levels() then of what
//                                    // is heard
//
// The engine is glimmerfen.wasm beside this file, compiled once and instantiated by the page's own
// loader (engine_instance.mjs), which the live player and its worklet use too. Seeks, events,
// levels and mutes are the C library's (library/song_watch.cpp), compiled into the wasm.
import { compileEngine, instantiateEngine } from './engine_instance.mjs';
import { eventFrom, maxPendingEvents, seekArguments } from './player_shared.mjs';

export { eventTypes, maxPendingEvents } from './player_shared.mjs';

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
  throw new TypeError('glimmerfen: module must be a Uint8Array holding a packed module or an XM');
}

// Loads `module` (a packed module, or an XM the engine packs as pxm play does; the embedded song
// when undefined or null) into the engine; throws the loader's or the packer's message when the
// module is refused.
function openModule(engine, module) {
  const failure = engine.open(module === undefined || module === null ? null : asBytes(module));
  if (failure !== null) throw new Error(failure);
}

// Frames in `seconds`, as pxm render counts them: rounded to the nearest, at least one.
function framesIn(seconds, what = 'render(seconds)') {
  if (typeof seconds !== 'number') throw new TypeError(`glimmerfen: ${what} takes a number of seconds`);
  if (!(seconds > 0) || seconds > maxRenderSeconds) {
    throw new RangeError(`glimmerfen: ${what} takes a number above 0 and at most ${maxRenderSeconds}`);
  }
  return Math.max(1, Math.round(seconds * sampleRate));
}

async function livePlayerFor(module) {
  if (inNode) throw new Error('glimmerfen: no audio in Node; render() works there');
  const { createLivePlayer } = await import('./live_player.mjs');
  // The engine compiled here already: the live player instantiates the same module.
  return createLivePlayer({ module, wasm: await compileEngine() });
}

// Resolves to a player of `module` (a Uint8Array holding a packed module or an XM; the embedded
// song when absent); rejects with the loader's or the packer's message when the module is refused.
export async function createGlimmerfen({ module } = {}) {
  const engine = await instantiateEngine(await compileEngine());
  openModule(engine, module);
  const e = engine.exports;
  const songBytes = module === undefined || module === null ? undefined : asBytes(module).slice();
  const channels = e.gf_channel_count();
  let live = null;  // the browser's live player, made on the first play()
  let liveTarget = null;  // where the live player's next play() begins, until it exists
  let startPosition = { order: 0, row: 0, timeMs: 0 };  // of that point
  let muteMask = 0;
  let looping = true;
  // The offline render's events taken from the engine and not yet handed out.
  let rendered = [];
  let eventsDropped = 0;

  const buffer = e.malloc(blockFrames * 4);
  const record = e.malloc(32 * 4);
  if (buffer === 0 || record === 0) throw new RangeError('glimmerfen: no memory for the render buffer');
  const recordView = (n = 8) => new Int32Array(engine.buffer, record, n);

  function takeRenderedEvents() {
    while (e.gf_take_event(record) === 1) {
      if (rendered.length >= maxPendingEvents) eventsDropped++;
      else rendered.push(eventFrom(recordView()));
    }
  }

  function renderFrames(frames) {
    const out = new Int16Array(frames * 2);
    for (let done = 0; done < frames;) {
      const n = Math.min(blockFrames, frames - done);
      if (e.gf_render(buffer, n) !== n) throw new Error(`glimmerfen: the render failed: ${engine.string(e.gf_error())}`);
      out.set(new Int16Array(engine.buffer, buffer, n * 2), done * 2);
      done += n;
      takeRenderedEvents();
    }
    return out;
  }

  const noAudio = () => new Error('glimmerfen: no audio in Node; render() works there');
  const livePlaying = () => live !== null && live.playing;

  return {
    // The song's channel count.
    channels,
    // `seconds` seconds from the start point (the song's start, or where the last seek put it):
    // interleaved 16-bit stereo at 44100 Hz. From the start these are the samples pxm render
    // writes for the same length; from a seek, their tail.
    render(seconds) {
      const frames = framesIn(seconds);
      e.gf_render_restart();
      rendered = [];
      return renderFrames(frames);
    },
    // The next `seconds` seconds after what the last render() or renderNext() gave (from the
    // start point when none did): a capture at a fixed frame rate renders 1/60 s a video frame.
    renderNext(seconds) {
      return renderFrames(framesIn(seconds, 'renderNext(seconds)'));
    },
    // Puts the song at the first tick of a row, { order, row }, or at the tick sounding at a
    // time, { timeMs }, in the state it has there when played from its start. The next render()
    // begins there, and live play goes on from there (browsers). Throws a RangeError when one
    // pass of the song does not get there (the start point is then the song's start). Resolves,
    // once live play (if any) sounds from there, to { order, row, frame } of the tick it begins.
    seek(target) {
      const [order, row, ms] = seekArguments(target);
      const status = e.gf_seek(order, row, ms, record);
      const r = recordView();
      const point = { order: r[0], row: r[1], frame: (r[2] >>> 0) + (r[3] >>> 0) * 2 ** 32 };
      rendered = [];
      if (status !== 0) {
        liveTarget = null;
        startPosition = { order: 0, row: 0, timeMs: 0 };
        throw new RangeError(`glimmerfen: seek(${JSON.stringify(target)}): the song does not get there in one pass`);
      }
      liveTarget = { ...target };
      startPosition = { order: point.order, row: point.row, timeMs: Math.floor(point.frame * 1000 / sampleRate) };
      if (live) return live.seek(target).then(() => point);
      return Promise.resolve(point);
    },
    // What the render (or, while playing live, what was heard) reached since the last call,
    // oldest first: { type: 'order' | 'row' | 'passEnded', order, pattern, row, timeMs, frame }
    // (frame: the song frame at which it sounds). An order's event comes before its first row's.
    events() {
      if (livePlaying()) return live.events();
      const out = rendered;
      rendered = [];
      return out;
    },
    // Events dropped because more than maxPendingEvents waited for events().
    eventsDropped() {
      return eventsDropped + (live ? live.eventsDropped : 0);
    },
    // Each channel's level, 0..32767 (a voice's gain times the peak of the sample it plays in
    // the tick): of the last frame rendered, or while playing live of what is heard.
    levels() {
      if (livePlaying()) {
        const status = live.status();
        return status === null ? new Array(channels).fill(0) : Array.from(status.levels);
      }
      const n = e.gf_levels(record, channels);
      return Array.from(recordView(n));
    },
    // Silences channel `channel` (or lets it sound again) from the next tick rendered.
    setMute(channel, muted) {
      if (!Number.isInteger(channel) || channel < 0 || channel >= channels) {
        throw new RangeError(`glimmerfen: setMute(channel) takes a channel from 0 to ${channels - 1}`);
      }
      muteMask = muted ? (muteMask | (1 << channel)) >>> 0 : (muteMask & ~(1 << channel)) >>> 0;
      e.gf_set_mutes(muteMask);
      live?.setMutes(muteMask);
    },
    // true (the default): the song plays on past its end from its restart position; false: one
    // pass, then silence (a 'passEnded' event tells when). From the next tick rendered.
    setLooping(on) {
      looping = Boolean(on);
      e.gf_set_looping(looping ? 1 : 0);
      live?.setLooping(looping);
    },
    // Starts live play from the start point (a browser asks for a click or a key press first).
    async play() {
      live ??= await livePlayerFor(songBytes);
      live.setMutes(muteMask);
      live.setLooping(looping);
      if (!live.playing) await live.seek(liveTarget ?? { order: 0, row: 0 });
      return live.play();
    },
    // Ends live play; the next play() and render() begin at the song's start.
    stop() {
      if (inNode) throw noAudio();
      liveTarget = null;
      startPosition = { order: 0, row: 0, timeMs: 0 };
      e.gf_rewind();
      rendered = [];
      return live?.stop();
    },
    // { order, row, timeMs } of what is audible now; when nothing plays, of where play() begins.
    position() {
      if (inNode) throw noAudio();
      if (live) return live.position();
      return liveTarget === null ? { order: 0, row: 0, timeMs: 0 } : { ...startPosition };
    },
  };
}
