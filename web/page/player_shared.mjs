// What the demo API (glimmerfen.mjs) and the page's live player (live_player.mjs) share: the
// check of a seek's target and the shape of an event.

// Events kept for events() beyond which new ones are dropped (and counted), as the C library does.
export const maxPendingEvents = 65536;
export const eventTypes = [null, 'row', 'order', 'passEnded'];

// The longest seek by time: an hour, as the longest render.
const kMaxSeekSeconds = 3600;

// { order, row } or { timeMs } as the engine's (order, row, ms) arguments; throws for anything else.
export function seekArguments(target) {
  const whole = (v) => Number.isInteger(v) && v >= 0;
  if (target && target.timeMs !== undefined) {
    if (!whole(target.timeMs) || target.timeMs > kMaxSeekSeconds * 1000) {
      throw new RangeError(`glimmerfen: seek({ timeMs }) takes a whole number of ms from 0 to ${kMaxSeekSeconds * 1000}`);
    }
    return [0, 0, target.timeMs];
  }
  if (target && whole(target.order) && whole(target.row) && target.order <= 255 && target.row <= 255) {
    return [target.order, target.row, -1];
  }
  throw new RangeError('glimmerfen: seek() takes { order, row } (whole numbers 0..255) or { timeMs }');
}

// An event record of the engine (type, order, pattern, row, ms, frame low, frame high) as an object.
export function eventFrom(r) {
  return { type: eventTypes[r[0]], order: r[1], pattern: r[2], row: r[3], timeMs: r[4], frame: (r[5] >>> 0) + (r[6] >>> 0) * 2 ** 32 };
}
