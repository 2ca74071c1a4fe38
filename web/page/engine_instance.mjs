// The engine's wasm (glimmerfen.wasm beside this file), compiled and instantiated without
// emscripten's loader, which needs what an audio worklet's scope lacks (fetch, TextDecoder, a
// location) and breaks under Node 20's global fetch. The one loader of every user: the demo API
// (glimmerfen.mjs), the page's view and its worklet. The imports are made from the module's own
// list, so that whatever the build asks for is answered by name: the few the engine uses for
// real, and for the rest a function that says which one was called.

const inNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

let compiledEngine = null;

// The engine compiled once for every instance: read from disk in Node, fetched in a browser.
export function compileEngine(url = new URL('./glimmerfen.wasm', import.meta.url)) {
  compiledEngine ??= (async () => {
    let bytes;
    if (inNode) {
      const { readFile } = await import('node:fs/promises');
      bytes = await readFile(url);
    } else {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`cannot load the engine (${url}): HTTP ${response.status} ${response.statusText}`);
      bytes = await response.arrayBuffer();
    }
    return WebAssembly.compile(bytes);
  })();
  // A failed load is tried again by the next call.
  compiledEngine.catch(() => { compiledEngine = null; });
  return compiledEngine;
}

// Text as UTF-8 where the scope can decode it (a worklet cannot), else byte for byte.
function decodeText(bytes) {
  if (typeof TextDecoder === 'function') return new TextDecoder().decode(bytes);
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return text;
}

const badFile = 8;  // WASI's EBADF: the engine reads no files and no environment
const realtimeClock = 0;

function makeImports(module, state) {
  const view = () => new DataView(state.memory.buffer);
  let line = '';
  const known = {
    // The clocks: the wall clock, and a steady one for everything else.
    clock_time_get(id, precision, out) {
      const ms = id === realtimeClock ? Date.now() : globalThis.performance?.now() ?? Date.now();
      view().setBigUint64(out, BigInt(Math.round(ms * 1e6)), true);
      return 0;
    },
    emscripten_get_now() { return globalThis.performance?.now() ?? Date.now(); },
    // Text the engine writes (a message on standard error): to the console, a line at a time.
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
    environ_sizes_get(countOut, sizeOut) {
      view().setUint32(countOut, 0, true);
      view().setUint32(sizeOut, 0, true);
      return 0;
    },
    environ_get: () => 0,
    emscripten_memcpy_big(dest, src, count) {
      new Uint8Array(state.memory.buffer).copyWithin(dest, src, src + count);
    },
    emscripten_resize_heap(requested) {
      const pages = Math.ceil((requested - state.memory.buffer.byteLength) / 65536);
      try {
        state.memory.grow(Math.max(pages, 0));
        return 1;
      } catch {
        return 0;
      }
    },
    emscripten_notify_memory_growth() {},
    proc_exit(code) { throw new Error(`glimmerfen: the engine stopped (status ${code})`); },
    abort() { throw new Error('glimmerfen: the engine aborted'); },
  };
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    imports[entry.module] ??= {};
    if (entry.kind !== 'function') {
      throw new Error(`the engine's wasm imports ${entry.kind} ${entry.module}.${entry.name}; only functions can be given`);
    }
    imports[entry.module][entry.name] = known[entry.name] ?? (() => {
      throw new Error(`the engine called ${entry.module}.${entry.name}, which the page does not provide`);
    });
  }
  return imports;
}

function finish(instance, state) {
  const exports = instance.exports;
  state.memory = exports.memory;
  if (exports._initialize) exports._initialize();
  else if (exports.__wasm_call_ctors) exports.__wasm_call_ctors();
  return new Engine(exports);
}

// Synchronous, for the worklet (its constructor cannot wait).
export function instantiateEngineSync(module) {
  const state = {};
  return finish(new WebAssembly.Instance(module, makeImports(module, state)), state);
}

// An instance of `module` (a compiled engine; the one compileEngine gives when absent).
export async function instantiateEngine(module) {
  module ??= await compileEngine();
  const state = {};
  return finish(await WebAssembly.instantiate(module, makeImports(module, state)), state);
}

// One instance with the calls its users make. The heap's buffer is read anew at each use: a
// memory that grows gets a new one.
export class Engine {
  constructor(exports) {
    this.exports = exports;
  }

  get buffer() {
    return this.exports.memory.buffer;
  }

  // The engine's own figures, which the page and the worklet go by: the output rate, the values
  // in a live mark and how many of the last marks the engine keeps.
  get sampleRate() { return this.exports.gf_sample_rate(); }
  get markValues() { return this.exports.gf_live_mark_values(); }
  get markHistory() { return this.exports.gf_live_mark_history(); }

  // Loads a packed module (a Uint8Array, any view or ArrayBuffer, even an empty one), or the embedded song for undefined or
  // null: null when loaded, else the checked loader's message. The loader keeps nothing of the bytes.
  open(moduleBytes) {
    const e = this.exports;
    let address = 0;
    if (moduleBytes instanceof ArrayBuffer) moduleBytes = new Uint8Array(moduleBytes);
    else if (ArrayBuffer.isView(moduleBytes)) {
      moduleBytes = new Uint8Array(moduleBytes.buffer, moduleBytes.byteOffset, moduleBytes.byteLength);
    }
    if (moduleBytes !== undefined && moduleBytes !== null) {
      address = e.malloc(Math.max(moduleBytes.length, 1));
      if (address === 0) return `not enough memory for a module of ${moduleBytes.length} bytes`;
      new Uint8Array(this.buffer, address, moduleBytes.length).set(moduleBytes);
    }
    const status = e.gf_open(address, address === 0 ? 0 : moduleBytes.length);
    if (address !== 0) e.free(address);
    if (status === 0) return null;
    return this.string(e.gf_error()) || 'the module was refused';
  }

  // The text at `address`, up to `length` bytes or its final 0, as UTF-8 (byte for byte where the
  // scope has no decoder).
  string(address, length) {
    const b = new Uint8Array(this.buffer);
    let end = address;
    if (length === undefined) {
      while (b[end] !== 0) end++;
    } else {
      end = address + length;
    }
    return decodeText(b.subarray(address, end));
  }
}
