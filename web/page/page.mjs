// The page: the banner, play and stop, a seek bar that moves with the music, the play view (the pattern around the audible row, the
// channels' levels, driven by the position queries), and a .pxm or .xm dropped or chosen played in place
// of the song. Tests and demos reach the player through window.glimmerfenPage.
import { compileEngine, createLivePlayer, openContexts } from './live_player.mjs';

const kRowsAround = 8;             // rows shown above and below the audible one
const kMeterFloorDb = -42;         // as pxm play's view
const $ = (id) => document.getElementById(id);

const page = {
  player: null,
  songName: 'Glimmerfen Waltz 1905',
  // Resolves once the song is loaded and the page can play.
  ready: null,
  error: '',
  // performance.now() when each step of the start was done, for measurements.
  timings: {},
};
window.glimmerfenPage = page;
// The audio contexts the page holds and their states ('running' is what is heard).
page.audioContexts = () => [...openContexts].map((context) => ({ state: context.state }));
// Files being opened; when the last is done, the page says so with a 'glimmerfen-settled' event.
let opening = 0;

function showError(message) {
  page.error = message;
  $('error').textContent = message;
  $('error').hidden = message === '';
}

function setButtons() {
  $('play').disabled = page.player === null;
  $('stop').disabled = page.player === null || !page.player.playing;
  $('seek').disabled = page.player === null;
}

// Puts `player` in place of the one playing (which is closed), shows its banner.
async function usePlayer(player, name) {
  const old = page.player;
  page.player = player;
  page.songName = name;
  $('banner').textContent = player.banner();
  $('song-name').textContent = name;
  $('seek').max = String(player.song.passMs);
  drawSeekBar(0);
  shown.order = -1;
  setButtons();
  if (old) await old.close();
  // A player replaced meanwhile gives up; otherwise the audio context and the worklet, ahead of
  // the click.
  if (page.player !== player) return;
  player.prepare()
    .then(() => { page.timings.prepared ??= performance.now(); })
    .catch((error) => {
      if (page.player === player) showError(`cannot prepare the audio output: ${error.message}`);
    });
}

async function start() {
  try {
    page.timings.started = performance.now();
    await compileEngine();
    page.timings.compiled = performance.now();
    const player = await createLivePlayer({});
    page.timings.loaded = performance.now();
    await usePlayer(player, 'Glimmerfen Waltz 1905');
  } catch (error) {
    showError(`cannot load the player: ${error.message}`);
    throw error;
  }
}

async function play() {
  showError('');
  try {
    await page.player.play();
  } catch (error) {
    showError(`cannot play: ${error.message}`);
  }
  setButtons();
}

function stop() {
  page.player.stop();
  setButtons();
  drawStopped();
}

// The seek bar: dragged, it shows the time it points at; let go, the player goes there (playing,
// it goes on from there; stopped, Play begins there). Otherwise it follows what is heard.
const seekBar = { dragging: false, seeking: 0 };

function drawSeekBar(ms) {
  const bar = $('seek');
  if (!seekBar.dragging) bar.value = String(ms);
  const text = `${clock(Number(bar.value))} / ${clock(Number(bar.max))}`;
  if ($('seek-time').textContent !== text) $('seek-time').textContent = text;
}

async function seekTo(ms) {
  const player = page.player;
  seekBar.seeking++;
  try {
    await player.seek({ timeMs: ms });
  } catch (error) {
    showError(`cannot go to ${clock(ms)}: ${error.message}`);
  } finally {
    seekBar.seeking--;
  }
  // Tests wait for this: the player plays (or will play) from there.
  window.dispatchEvent(new CustomEvent('glimmerfen-sought', { detail: { timeMs: ms } }));
}
page.seekTo = seekTo;

// A file chosen or dropped: a packed module, checked by the loader before it replaces the song.
async function openFile(file) {
  opening++;
  try {
    return await openFileNow(file);
  } finally {
    if (--opening === 0) window.dispatchEvent(new Event('glimmerfen-settled'));
  }
}

// The file chosen or dropped last: one before it that is still loading gives way to it.
let newestFile = 0;

async function openFileNow(file) {
  const turn = ++newestFile;
  showError('');
  if (!/\.(pxm|xm)$/i.test(file.name)) {
    showError(`${file.name}: not a .pxm or .xm file (a packed module or an XM plays here)`);
    return false;
  }
  let player;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    player = await createLivePlayer({ module: bytes });
  } catch (error) {
    showError(`${file.name}: ${error.message}`);
    return false;
  }
  if (turn !== newestFile) {
    await player.close();
    return false;
  }
  const wasPlaying = page.player !== null && page.player.playing;
  await usePlayer(player, file.name);
  if (wasPlaying && turn === newestFile) await play();
  return true;
}
page.openFile = openFile;

// The play view: redrawn at each frame of the display from the position heard.
const shown = { order: -1, row: -1, status: '' };

function meterWidth(level) {
  if (level <= 0) return 0;
  const db = 20 * Math.log10(level / 32768);
  return Math.min(Math.max((db - kMeterFloorDb) / -kMeterFloorDb, 0), 1);
}

function clock(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

function drawPattern(player, order, row) {
  const { rows } = player.pattern(order);
  const lines = [];
  for (let r = row - kRowsAround; r <= row + kRowsAround; r++) {
    if (r < 0 || r >= rows) {
      lines.push('');
      continue;
    }
    const text = `${String(r).padStart(3)}|${player.rowCells(order, r).join('|')}|`;
    const escaped = text.replace(/&/g, '&amp;').replace(/</g, '&lt;');
    lines.push(r === row ? `<span class="now">${escaped}</span>` : r % 4 === 0 ? `<span class="beat">${escaped}</span>` : escaped);
  }
  $('pattern').innerHTML = lines.join('\n');
}

function drawMeters(levels) {
  const meters = $('meters');
  while (meters.children.length < levels.length) {
    const meter = document.createElement('div');
    meter.className = 'meter';
    meter.appendChild(document.createElement('span'));
    meters.appendChild(meter);
  }
  while (meters.children.length > levels.length) meters.lastChild.remove();
  // Only the meters that moved: each change costs the page a layout and a paint.
  for (let i = 0; i < levels.length; i++) {
    const width = `${Math.round(meterWidth(levels[i]) * 100)}%`;
    const bar = meters.children[i].firstChild;
    if (bar.dataset.width !== width) {
      bar.dataset.width = width;
      bar.style.width = width;
    }
  }
}

function drawStopped() {
  $('status').textContent = 'stopped';
  drawMeters(new Int32Array(0));
  drawSeekBar(0);
}

function drawView() {
  const player = page.player;
  const status = player && player.playing ? player.status() : null;
  if (status !== null) {
    const { index, rows } = player.pattern(status.order);
    const text = `order ${String(status.order).padStart(3)}/${player.song.length}  pattern ${String(index).padStart(3)}  ` +
      `row ${String(status.row).padStart(3)}/${rows}  ${clock(status.timeMs)}  speed ${status.speed}  bpm ${status.bpm}`;
    if (text !== shown.status) $('status').textContent = shown.status = text;
    drawMeters(status.levels);
    if (status.order !== shown.order || status.row !== shown.row) {
      drawPattern(player, status.order, status.row);
      shown.order = status.order;
      shown.row = status.row;
    }
  }
  if (player && seekBar.seeking === 0) drawSeekBar(player.position().timeMs);
  requestAnimationFrame(drawView);
}

$('play').addEventListener('click', play);
$('seek').addEventListener('input', () => {
  seekBar.dragging = true;
  drawSeekBar(0);
});
$('seek').addEventListener('change', () => {
  seekBar.dragging = false;
  seekTo(Number($('seek').value));
});
$('stop').addEventListener('click', stop);
$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  if (file) openFile(file);
});
const zone = document.body;
zone.addEventListener('dragover', (event) => {
  event.preventDefault();
  $('drop-zone').classList.add('dragging');
});
zone.addEventListener('dragleave', () => $('drop-zone').classList.remove('dragging'));
zone.addEventListener('drop', (event) => {
  event.preventDefault();
  $('drop-zone').classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (file) openFile(file);
});

page.ready = start();
requestAnimationFrame(drawView);
