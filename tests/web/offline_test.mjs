// Renders the song through the page's worklet in an OfflineAudioContext and sends the 16-bit
// samples it made to the test's server (check_chromium.py compares them with pxm render).
import { compileEngine } from '/web/live_player.mjs';
import { post, reportErrors } from './harness.mjs';

reportErrors();

async function main() {
  const frames = Number(new URLSearchParams(location.search).get('frames'));
  const wasm = await compileEngine();
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: 44100 });
  await context.audioWorklet.addModule('/web/worklet.js');
  const node = new AudioWorkletNode(context, 'glimmerfen', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { wasm, module: undefined, autostart: true },
  });
  node.port.start();
  // Rendering starts only once the processor stands (and has started the song): from frame 0 on.
  const answer = await new Promise((resolve) => node.port.addEventListener('message', (e) => resolve(e.data), { once: true }));
  if (answer.type !== 'ready') throw new Error(`the worklet did not start: ${answer.message}`);
  node.connect(context.destination);
  const t0 = performance.now();
  const rendered = await context.startRendering();
  const ms = performance.now() - t0;
  const left = rendered.getChannelData(0);
  const right = rendered.getChannelData(1);
  const samples = new Int16Array(frames * 2);
  let inexact = 0;
  for (let i = 0; i < frames; i++) {
    const l = left[i] * 32768;
    const r = right[i] * 32768;
    if (l !== Math.round(l) || r !== Math.round(r) || l < -32768 || l > 32767 || r < -32768 || r > 32767) inexact++;
    samples[2 * i] = l;
    samples[2 * i + 1] = r;
  }
  // The demo API's live play, which hands over to the page's live player: it plays and its
  // position moves on (the page's own test records it); a seek moves it.
  let api = 'ok';
  try {
    const { createGlimmerfen } = await import('/web/glimmerfen.mjs');
    const player = await createGlimmerfen();
    await player.play();
    const t0 = performance.now();
    while (player.position().timeMs < 300) {
      if (performance.now() - t0 > 10000) throw new Error(`position() stayed at ${JSON.stringify(player.position())}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    // A seek while playing: position() says where at once, then moves on from there as it is
    // heard, and the events heard begin with the order sought.
    const point = await player.seek({ order: 2, row: 0 });
    const sought = player.position();
    if (sought.order !== 2 || sought.row !== 0) throw new Error(`position() after seek({ order: 2, row: 0 }): ${JSON.stringify(sought)}`);
    const t1 = performance.now();
    while (!(player.position().order === 2 && player.position().timeMs > sought.timeMs + 300)) {
      if (performance.now() - t1 > 10000) throw new Error(`position() stayed at ${JSON.stringify(player.position())} after the seek`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const heard = player.events();
    if (!(heard.length >= 2 && heard[0].type === 'order' && heard[0].order === 2 && heard[0].frame === point.frame &&
          heard[1].type === 'row' && heard[1].row === 0)) {
      throw new Error(`the events heard after the seek: ${JSON.stringify(heard.slice(0, 3))} (seek frame ${point.frame})`);
    }
    if (!player.levels().some((level) => level > 0)) throw new Error(`levels() while playing: ${player.levels()}`);
    // Every channel muted: once that is heard, every level reads 0.
    for (let c = 0; c < player.channels; c++) player.setMute(c, true);
    const t2 = performance.now();
    while (!player.levels().every((level) => level === 0)) {
      if (performance.now() - t2 > 10000) throw new Error(`levels() stayed at ${player.levels()} with every channel muted`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    for (let c = 0; c < player.channels; c++) player.setMute(c, false);
    player.stop();
    if (player.position().timeMs !== 0) throw new Error('position() is not zero after stop()');
    // Stopped, a seek by time is where play() begins.
    await player.seek({ timeMs: 5000 });
    const waiting = player.position();
    if (!(waiting.timeMs <= 5000 && waiting.timeMs > 4900)) throw new Error(`position() after seek({ timeMs: 5000 }): ${JSON.stringify(waiting)}`);
  } catch (error) {
    api = String(error && error.message ? error.message : error);
  }
  await post('/result/offline', samples.buffer, { 'x-render-ms': ms.toFixed(1), 'x-inexact': String(inexact), 'x-api-play': api });
}

main().catch((error) => post('/result/offline-failed', String(error && error.stack ? error.stack : error)));
