// Drives the page (index.html, into which check_chromium.py puts this script) as a listener would: waits for it, clicks Play, asks
// its player for position() all along while check_chromium.py records the sound server's sink,
// then moves the seek bar, clicks Stop, gives the page a bad module to see its error shown, and
// then an XM to play and one the packer refuses. Every moment is on
// the page's own clock (its performance.now()), which the server maps to its own by pings.
import { post, reportErrors } from './harness.mjs';

reportErrors();

// How long the song plays before Stop: 11 s, or what the test asks for (its live benchmark).
const kPlayMs = Number(new URLSearchParams(location.search).get('play_ms') ?? 11000);
const kQueryEveryMs = 5;
const kPings = 30;

function waitFor(test, what, limitMs = 30000) {
  return new Promise((resolve, reject) => {
    const t0 = Date.now();
    const look = () => {
      const value = test();
      if (value) resolve(value);
      else if (Date.now() - t0 > limitMs) reject(new Error(`timed out waiting for ${what}`));
      else setTimeout(look, 10);
    };
    look();
  });
}

async function pings(clock) {
  for (let i = 0; i < kPings; i++) await post('/ping', String(clock.now()));
}

// Songs dropped on the page one right after the other while it plays, as a listener dropping a
// handful of files would: the page's own drop handler takes each. Returns what the page says
// once it has taken them all: the song it shows and the audio contexts it holds.
const kDrops = 40;

async function dropInQuickSuccession(win, page) {
  const response = await win.fetch('/web/data/glimmerfen.pxm');
  const bytes = new Uint8Array(await response.arrayBuffer());
  const settled = new Promise((resolve) => win.addEventListener('glimmerfen-settled', resolve, { once: true }));
  const names = [];
  for (let i = 0; i < kDrops; i++) {
    const name = `drop-${String(i).padStart(2, '0')}.pxm`;
    names.push(name);
    const transfer = new win.DataTransfer();
    transfer.items.add(new win.File([bytes], name));
    win.document.body.dispatchEvent(new win.DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }
  await settled;
  return { last: names[names.length - 1], songName: page.songName, contexts: page.audioContexts(), playing: page.player.playing };
}

// An XM chosen while the song plays: the page packs it and plays it in its place; one the packer
// refuses shows the packer's message, and the XM before it plays on.
async function openXms(win, page) {
  const fetchBytes = async (path) => new Uint8Array(await (await win.fetch(path)).arrayBuffer());
  const opened = await page.openFile(new win.File([await fetchBytes('/xm/small.xm')], 'small.xm'));
  const songName = page.songName;
  let playing = true;
  try {
    await waitFor(() => page.player.playing && page.player.position().timeMs > 200, 'the XM playing', 10000);
  } catch {
    playing = false;
  }
  const refusedOpened = await page.openFile(new win.File([await fetchBytes('/xm/amiga.xm')], 'amiga.xm'));
  return { opened, songName, playing, refusedOpened, errorText: win.document.getElementById('error').textContent,
           songAfterError: page.songName };
}

async function main() {
  const win = window;
  const clock = win.performance;
  const doc = win.document;
  const page = win.glimmerfenPage;
  await page.ready;
  const readyAt = clock.now();
  await waitFor(() => page.timings.prepared, 'the audio output');
  await pings(clock);
  const banner = doc.getElementById('banner').textContent;

  // A listener's click, and the answers to position() while the song plays.
  const clickAt = clock.now();
  doc.getElementById('play').click();
  await waitFor(() => page.player.playing, 'play');
  const playingAt = clock.now();
  await post('/event/playing', '');
  const answers = [];
  const views = [];
  await new Promise((resolve) => {
    const timer = setInterval(() => {
      const at = clock.now();
      const p = page.player.position();
      // The chunk whose mark it is, and the song frame the player took as heard.
      answers.push([at, p.timeMs, page.player.heardChunk, page.player.lastHeard]);
      const status = doc.getElementById('status').textContent;
      if (views.length === 0 || views[views.length - 1][1] !== status) views.push([at, status]);
      if (at - clickAt > kPlayMs) {
        clearInterval(timer);
        resolve();
      }
    }, kQueryEveryMs);
  });
  // The recording ends while the song still plays; then the Stop button.
  await post('/event/recorded', '');
  await pings(clock);
  const patternText = doc.getElementById('pattern').textContent;

  // The seek bar, after the recording: it has moved with the music; let go at 60 s, the player
  // says so at once and goes on from there, and the bar with it.
  const bar = doc.getElementById('seek');
  const seekBar = { present: bar !== null, max: bar ? Number(bar.max) : 0, before: bar ? Number(bar.value) : 0 };
  if (bar) {
    const sought = new Promise((resolve) => win.addEventListener('glimmerfen-sought', resolve, { once: true }));
    bar.value = '60000';
    bar.dispatchEvent(new win.Event('input'));
    bar.dispatchEvent(new win.Event('change'));
    await sought;
    seekBar.positionAfter = page.player.position();
    try {
      await waitFor(() => Number(bar.value) > 60500 && page.player.position().timeMs > 60500, 'the song heard past 60.5 s', 10000);
      seekBar.moved = Number(bar.value);
    } catch {
      seekBar.moved = null;
    }
    seekBar.heard = page.player.position();
    seekBar.events = page.player.events().slice(0, 2);
  }
  doc.getElementById('stop').click();
  const stoppedPosition = page.player.position();

  // A module the loader refuses: the page says why and goes on with the song.
  const bad = new Uint8Array(64).fill(0x41);
  const opened = await page.openFile(new win.File([bad], 'broken.pxm'));
  const errorText = doc.getElementById('error').textContent;
  const errorShown = !doc.getElementById('error').hidden;
  const songAfterError = page.songName;

  // Played again after the stop: from the beginning, and the position moves on.
  doc.getElementById('play').click();
  let replayed = true;
  try {
    await waitFor(() => page.player.playing && page.player.position().timeMs > 200, 'a second play', 10000);
  } catch {
    replayed = false;
  }
  const xm = replayed ? await openXms(win, page) : null;
  const drops = replayed ? await dropInQuickSuccession(win, page) : null;
  doc.getElementById('stop').click();
  // What Stop leaves: every context the page still holds, none running.
  const afterStop = { contexts: page.audioContexts(), playing: page.player.playing };

  await post('/result/live', JSON.stringify({
    readyAt, clickAt, playingAt, banner, answers, views, patternText, stoppedPosition,
    opened, errorText, errorShown, songAfterError, replayed, timings: page.timings,
    drops, afterStop, seekBar, xm,
  }));
}

main().catch((error) => post('/result/live-failed', String(error && error.stack ? error.stack : error)));
