// The audio worklet that plays the song: the engine runs here, on the audio thread, and renders
// ahead inside each pull (no threads of its own). process() allocates nothing: the engine writes
// into two blocks of its heap that were set aside at the start, read through views made then
// (made again only if the heap has grown, which playing never makes it do).
//
// Messages from the page: {type: 'start', at} plays the song from its beginning (at null) or from
// a seek's [order, row, ms], as does {type: 'seek', at} while it plays; {type: 'stop'} ends it,
// {type: 'mutes', mask} silences channels, {type: 'looping', on} loops or plays one pass,
// {type: 'poll'} asks for the marks of the chunks and the events rendered since the last poll.
// To the page: 'ready' (or 'failed' with the loader's message), 'started' (with the play's
// number and the song frame it began at), and 'marks' with the context frame at which the
// play's first frame was played.
import { instantiateEngineSync } from './engine_instance.mjs';

// The most frames a pull takes at once; larger render quanta are pulled in pieces.
const kPullFrames = 128;

class GlimmerfenProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, module, autostart } = options.processorOptions;
    this.playing = false;
    this.startFrame = -1;
    this.sentChunks = 0;
    this.run = 0;
    this.port.onmessage = (event) => this.onMessage(event.data);
    try {
      this.engine = instantiateEngineSync(wasm);
      const failure = this.engine.open(module);
      if (failure !== null) {
        this.port.postMessage({ type: 'failed', message: failure });
        return;
      }
      const e = this.engine.exports;
      this.pullAddress = e.malloc(2 * kPullFrames * 4);
      // A mark's values, and how many of the last marks the engine keeps.
      this.markValues = this.engine.markValues;
      this.markHistory = this.engine.markHistory;
      this.markAddress = e.malloc(Math.max(this.markValues, 8) * 4);
      this.chunkFrames = e.gf_live_chunk_frames();
      this.makeViews();
      this.port.postMessage({ type: 'ready', chunkFrames: this.chunkFrames });
      if (autostart) this.start(null);
    } catch (error) {
      this.engine = null;
      this.port.postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
    }
  }

  makeViews() {
    const buffer = this.engine.buffer;
    this.left = new Float32Array(buffer, this.pullAddress, kPullFrames);
    this.right = new Float32Array(buffer, this.pullAddress + kPullFrames * 4, kPullFrames);
  }

  // A seek runs the song up to its point inside the first chunk rendered, here: the render
  // quanta wait meanwhile.
  start(at, request) {
    const e = this.engine.exports;
    const status = at ? e.gf_live_start_at(at[0], at[1], at[2]) : e.gf_live_start();
    this.playing = status === 0;
    this.startFrame = -1;
    this.sentChunks = 0;
    this.run++;
    e.gf_live_start_point(this.markAddress);
    const point = new Int32Array(this.engine.buffer, this.markAddress, 4);
    const frame = (point[2] >>> 0) + (point[3] >>> 0) * 2 ** 32;
    this.port.postMessage({ type: 'started', request, status, run: this.run, order: point[0], row: point[1], frame });
  }

  onMessage(message) {
    if (!this.engine) return;
    if (message.type === 'start' || message.type === 'seek') {
      this.start(message.at, message.request);
    } else if (message.type === 'mutes') {
      this.engine.exports.gf_set_mutes(message.mask);
    } else if (message.type === 'looping') {
      this.engine.exports.gf_set_looping(message.on ? 1 : 0);
    } else if (message.type === 'stop') {
      this.engine.exports.gf_live_stop();
      this.playing = false;
    } else if (message.type === 'poll') {
      this.sendMarks();
    }
  }

  // The records of the chunks rendered since the last, oldest first (only those the engine
  // still keeps).
  sendMarks() {
    const e = this.engine.exports;
    const rendered = e.gf_live_chunks_rendered();
    const first = Math.max(this.sentChunks, rendered - this.markHistory + 1, 0);
    const count = Math.max(rendered - first, 0);
    const records = new Int32Array(count * this.markValues);
    for (let i = 0; i < count; i++) {
      if (e.gf_live_mark(first + i, this.markAddress) !== 0) continue;
      records.set(new Int32Array(this.engine.buffer, this.markAddress, this.markValues), i * this.markValues);
    }
    this.sentChunks = first + count;
    // The events rendered since the last poll; the page hands each out once it is heard.
    const taken = [];
    while (e.gf_live_take_event(this.markAddress) === 1) taken.push(...new Int32Array(this.engine.buffer, this.markAddress, 7));
    const events = Int32Array.from(taken);
    this.port.postMessage({ type: 'marks', run: this.run, startFrame: this.startFrame, first, count, records,
                            eventCount: taken.length / 7, events }, [records.buffer, events.buffer]);
  }

  process(inputs, outputs) {
    if (!this.playing) return true;
    const output = outputs[0];
    const frames = output[0].length;
    const e = this.engine.exports;
    for (let done = 0; done < frames; done += kPullFrames) {
      const n = Math.min(kPullFrames, frames - done);
      // The context frame at which the play's first frame is played (after a seek's silent
      // pulls): the page's clock goes by it.
      if (e.gf_live_pull(this.pullAddress, this.pullAddress + kPullFrames * 4, n) > 0 && this.startFrame < 0) {
        this.startFrame = currentFrame + done;
      }
      if (this.left.buffer !== this.engine.buffer) this.makeViews();
      if (n === kPullFrames && done === 0 && frames === kPullFrames) {
        output[0].set(this.left);
        if (output.length > 1) output[1].set(this.right);
      } else {
        output[0].set(this.left.subarray(0, n), done);
        if (output.length > 1) output[1].set(this.right.subarray(0, n), done);
      }
    }
    return true;
  }
}

registerProcessor('glimmerfen', GlimmerfenProcessor);
