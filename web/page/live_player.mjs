// Live play in the browser: an AudioWorklet plays the song (worklet.js), and the
// position queries answer for what is heard, from the audio clock's output timestamps.
//
// The worklet knows at which frame of the context it played the song's first frame; the page
// learns it, and the marks of the chunks rendered, by polling the worklet. getOutputTimestamp()
// tells which context time the audio output is playing at which moment of performance.now(), so
// the frame heard now, less that first frame, is the song frame heard, and its chunk's mark is
// the answer: the same rule as the native queries (a position between the audible one and one
// chunk ahead of it).
import { compileEngine, instantiateEngine } from './engine_instance.mjs';
import { eventFrom, maxPendingEvents, seekArguments } from './player_shared.mjs';

export { compileEngine };

const kKeptMarks = 64;   // marks kept here, by chunk number modulo this
const kPollMs = 30;
const kCellBytes = 14;   // a cell's text ("C#4 01 40 A0F") and the '|' after it
const kBannerBytes = 8192;

// Every audio context a player has made and not yet closed: what the page may be sounding.
export const openContexts = new Set();

// A player of `module` (a Uint8Array holding a packed module or an XM, or undefined for the embedded song).
// Refused, with the checked loader's message, when the module is bad.
export async function createLivePlayer({ module, wasm } = {}) {
  const compiled = wasm ?? await compileEngine();
  const view = await instantiateEngine(compiled);
  const failure = view.open(module);
  if (failure !== null) throw new Error(failure);
  return new LivePlayer(compiled, module, view);
}

async function closeContext(context) {
  try {
    await context.close();
  } finally {
    openContexts.delete(context);
  }
}

// The next message of one of `types` (and, given, answering request number `request`).
function once(port, types, request) {
  return new Promise((resolve) => {
    const listener = (event) => {
      if (!types.includes(event.data.type) || (request !== undefined && event.data.request !== request)) return;
      port.removeEventListener('message', listener);
      resolve(event.data);
    };
    port.addEventListener('message', listener);
  });
}

export class LivePlayer {
  constructor(wasm, module, view) {
    this.wasm = wasm;
    this.module = module;
    this.view = view;
    this.context = null;
    this.node = null;
    this.preparing = null;
    this.closed = false;
    // Counts play() and stop() calls: a play() that a later call overtook while it waited
    // starts nothing.
    this.turn = 0;
    this.requests = 0;
    this.playing = false;
    this.rate = view.sampleRate;
    this.markValues = view.markValues;
    this.startFrame = -1;
    this.lastHeard = -1;
    this.chunkFrames = view.exports.gf_live_chunk_frames();
    if (!(this.chunkFrames > 0)) throw new Error('the engine has no chunk length');
    this.markChunks = new Float64Array(kKeptMarks).fill(-1);
    this.marks = new Int32Array(kKeptMarks * this.markValues);
    this.newestChunk = -1;
    this.heardChunk = -1;  // the chunk whose mark the last answer gave
    this.pollTimer = 0;
    // Where the next play() begins ([order, row, ms] for the engine; null: the song's start) and
    // the position that is, which position() gives while nothing plays.
    this.startAt = null;
    this.startPosition = { order: 0, row: 0, timeMs: 0 };
    // The worklet's plays, counted: marks of an earlier one are dropped. The song frame the
    // current one began at, and its events not yet heard or not yet handed out.
    this.run = -1;
    this.runStartFrame = 0;
    this.pendingEvents = [];
    this.eventsDropped = 0;
    this.muteMask = 0;
    this.looping = true;
    const info = view.exports.malloc(32);
    view.exports.gf_view_song(info);
    const [channels, length, patterns, restart] = new Int32Array(view.buffer, info, 4);
    this.seekRecord = info;
    // One pass of the song in ms, for a seek bar.
    this.song = { channels, length, patterns, restart, passMs: view.exports.gf_view_pass_ms() };
    this.rowTextBytes = channels * kCellBytes + 1;
    this.textAddress = view.exports.malloc(this.rowTextBytes + kBannerBytes);
    this.bannerAddress = this.textAddress + this.rowTextBytes;
  }

  // The audio context and the worklet, made ahead of play() so that a click sounds at once. A
  // context made before any click stays suspended until play() resumes it. Rejects once the
  // player is closed, also when close() comes while it is under way (the context is then closed).
  async prepare() {
    if (this.closed) throw new Error('the player was closed');
    if (this.node) return;
    this.preparing ??= this.makeOutput();
    try {
      await this.preparing;
    } finally {
      this.preparing = null;
    }
  }

  async makeOutput() {
    const context = new AudioContext({ sampleRate: this.rate, latencyHint: 'playback' });
    openContexts.add(context);
    try {
      await context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url));
      const node = new AudioWorkletNode(context, 'glimmerfen', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { wasm: this.wasm, module: this.module },
      });
      node.port.start();
      const answer = await once(node.port, ['ready', 'failed']);
      if (answer.type === 'failed') throw new Error(answer.message);
      if (this.closed) throw new Error('the player was closed');
      node.port.addEventListener('message', (event) => this.onMessage(event.data));
      node.port.postMessage({ type: 'mutes', mask: this.muteMask });
      node.port.postMessage({ type: 'looping', on: this.looping });
      node.connect(context.destination);
      this.context = context;
      this.node = node;
    } catch (error) {
      await closeContext(context);
      throw error;
    }
  }

  // Plays the song from its beginning, or from where seek() put it (from a click: browsers let
  // audio start only then). Nothing starts when stop() or close() came meanwhile.
  async play() {
    const turn = ++this.turn;
    await this.prepare();
    if (turn !== this.turn) return;
    this.stopPolling();
    await this.startWorklet('start', this.startAt);
    if (turn !== this.turn) return;
    this.playing = true;
    this.pollTimer = setInterval(() => this.node.port.postMessage({ type: 'poll' }), kPollMs);
    this.node.port.postMessage({ type: 'poll' });
    await this.context.resume();
  }

  // Asks the worklet to play from `at` ([order, row, ms], or null for the song's start) and
  // waits for its answer; the marks and events of the play before are dropped.
  async startWorklet(type, at) {
    this.markChunks.fill(-1);
    this.newestChunk = -1;
    this.startFrame = -1;
    this.lastHeard = -1;
    this.pendingEvents = [];
    // Numbered, so that each waits for its own answer when seeks come one after another.
    const request = ++this.requests;
    const started = once(this.node.port, ['started'], request);
    this.node.port.postMessage({ type, at, request });
    const { status } = await started;
    if (status !== 0) {
      throw new Error(status === 1 ? 'no song is loaded' : status === 3 ? 'the song does not get there in one pass'
        : 'not enough memory to play');
    }
  }

  // Puts the song at the first tick of a row, { order, row }, or at the tick sounding at a time,
  // { timeMs }, in the state it has there when played from its start: playing, it goes on from
  // there (the worklet runs the song up to there first, without output); else the next play()
  // begins there. Throws a RangeError when one pass of the song does not get there. Resolves
  // once the worklet plays from there.
  async seek(target) {
    const at = seekArguments(target);
    const e = this.view.exports;
    if (e.gf_seek(at[0], at[1], at[2], this.seekRecord) !== 0) {
      throw new RangeError(`seek(${JSON.stringify(target)}): the song does not get there in one pass`);
    }
    const r = new Int32Array(this.view.buffer, this.seekRecord, 4);
    const frame = (r[2] >>> 0) + (r[3] >>> 0) * 2 ** 32;
    this.startAt = at;
    this.startPosition = { order: r[0], row: r[1], timeMs: Math.floor(frame * 1000 / this.rate) };
    if (!this.playing) return;
    await this.startWorklet('seek', at);
  }

  // Silences the channels of bit mask `mask` (bit c for channel c) from the next tick rendered.
  setMutes(mask) {
    this.muteMask = mask >>> 0;
    this.node?.port.postMessage({ type: 'mutes', mask: this.muteMask });
  }

  // true: the song plays on past its end; false: one pass, then silence. From the next tick.
  setLooping(on) {
    this.looping = Boolean(on);
    this.node?.port.postMessage({ type: 'looping', on: this.looping });
  }

  // Ends the play; the next play() begins at the song's start.
  stop() {
    this.turn++;
    this.playing = false;
    this.startAt = null;
    this.startPosition = { order: 0, row: 0, timeMs: 0 };
    this.pendingEvents = [];
    this.stopPolling();
    if (!this.node) return;
    this.node.port.postMessage({ type: 'stop' });
    this.context.suspend();
  }

  // Ends the player for good: its audio context is closed, also one still being made.
  async close() {
    this.closed = true;
    this.stop();
    if (this.preparing) await this.preparing.catch(() => {});
    if (this.context) await closeContext(this.context);
    this.context = null;
    this.node = null;
  }

  stopPolling() {
    if (this.pollTimer) clearInterval(this.pollTimer);
    this.pollTimer = 0;
  }

  onMessage(message) {
    if (message.type === 'started') {
      this.run = message.run;
      this.runStartFrame = message.frame;
      return;
    }
    if (message.type !== 'marks' || message.run !== this.run) return;
    for (let i = 0; i < message.eventCount; i++) {
      if (this.pendingEvents.length >= maxPendingEvents) this.eventsDropped++;
      else this.pendingEvents.push(eventFrom(message.events.subarray(i * 7, i * 7 + 7)));
    }
    if (!this.playing) return;
    if (message.startFrame >= 0) this.startFrame = message.startFrame;
    for (let i = 0; i < message.count; i++) {
      const chunk = message.first + i;
      const place = chunk % kKeptMarks;
      this.markChunks[place] = chunk;
      this.marks.set(message.records.subarray(i * this.markValues, (i + 1) * this.markValues), place * this.markValues);
      this.newestChunk = Math.max(this.newestChunk, chunk);
    }
  }

  // The song frame heard now (from 0), or -1 before the first is; it never goes back.
  heardFrame() {
    if (!this.playing || this.startFrame < 0 || !this.context) return -1;
    const stamp = this.context.getOutputTimestamp();
    let seconds;
    if (stamp.performanceTime > 0) {
      seconds = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
    } else {
      seconds = this.context.currentTime - (this.context.outputLatency || 0) - (this.context.baseLatency || 0);
    }
    // Never beyond what the worklet has played.
    seconds = Math.min(seconds, this.context.currentTime);
    const frame = Math.floor(seconds * this.rate) - this.startFrame;
    this.lastHeard = Math.max(this.lastHeard, frame);
    return this.lastHeard;
  }

  // The record of the chunk heard (before anything is heard, the first chunk's), or null.
  heardRecord() {
    if (!this.playing || this.newestChunk < 0) return null;
    const frame = this.heardFrame();
    let chunk = Math.min(Math.max(Math.floor(frame / this.chunkFrames), 0), this.newestChunk);
    // The oldest kept, if the page was too busy to look for a while.
    chunk = Math.max(chunk, this.newestChunk - kKeptMarks + 1);
    if (this.markChunks[chunk % kKeptMarks] !== chunk) return null;
    this.heardChunk = chunk;
    const place = chunk % kKeptMarks;
    return this.marks.subarray(place * this.markValues, (place + 1) * this.markValues);
  }

  // { order, row, timeMs } of what is audible; when nothing plays, of where play() begins
  // (zeros at the song's start). While a seek is under way, of where it goes.
  position() {
    if (!this.playing) return { ...this.startPosition };
    const r = this.heardRecord();
    return r === null ? { ...this.startPosition } : { order: r[0], row: r[1], timeMs: r[2] };
  }

  // The events heard since the last call, oldest first: { type: 'order' | 'row' | 'passEnded',
  // order, pattern, row, timeMs, frame } (frame: the song frame at which it sounds).
  events() {
    const heard = this.playing ? this.heardFrame() : -1;
    if (heard < 0) return [];
    const songFrame = this.runStartFrame + heard;
    let n = 0;
    while (n < this.pendingEvents.length && this.pendingEvents[n].frame <= songFrame) n++;
    return this.pendingEvents.splice(0, n);
  }

  // What the play view shows: the position, speed and BPM, and each channel's level (0..32767).
  status() {
    const r = this.heardRecord();
    if (r === null) return null;
    return { order: r[0], row: r[1], timeMs: r[2], speed: r[3], bpm: r[4], levels: r.subarray(6, 6 + r[5]) };
  }

  // The pattern at order position `order`: its number (-1 for none) and its row count.
  pattern(order) {
    const e = this.view.exports;
    return { index: e.gf_view_pattern(order), rows: e.gf_view_rows(order) };
  }

  // A row as trackers write it, one cell for each channel: ['C#4 01 40 A0F', ...]; [] for none.
  rowCells(order, row) {
    const length = this.view.exports.gf_view_row_text(order, row, this.textAddress, this.rowTextBytes);
    return length === 0 ? [] : this.view.string(this.textAddress, length).split('|');
  }

  // The banner the program prints.
  banner() {
    const length = this.view.exports.gf_view_banner(this.bannerAddress, kBannerBytes);
    return this.view.string(this.bannerAddress, length);
  }
}
