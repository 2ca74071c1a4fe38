// The engine's wasm, instantiated without emscripten's loader, which needs what an audio worklet's
// scope lacks (fetch, TextDecoder, a location): the worklet and the page's view each make their
// own instance of the one module compiled on the page. The imports are made from the module's own
// list, so that whatever the build asks for is answered by name: the few the engine uses for real,
// and for the rest a function that says which one was called.

function makeImports(module, state) {
  const bytes = () => new Uint8Array(state.memory.buffer);
  const known = {
    emscripten_memcpy_big(dest, src, count) {
      bytes().copyWithin(dest, src, src + count);
    },
    emscripten_resize_heap(requested) {
      const memory = state.memory;
      const pages = Math.ceil((requested - memory.buffer.byteLength) / 65536);
      try {
        memory.grow(Math.max(pages, 0));
        return 1;
      } catch {
        return 0;
      }
    },
    emscripten_notify_memory_growth() {},
    // Text the engine writes (a message on standard error): to the console, as ASCII.
    fd_write(fd, iovs, count, written) {
      const view = new DataView(state.memory.buffer);
      let total = 0;
      let text = '';
      for (let i = 0; i < count; i++) {
        const base = view.getUint32(iovs + 8 * i, true);
        const length = view.getUint32(iovs + 8 * i + 4, true);
        const b = bytes();
        for (let k = 0; k < length; k++) text += String.fromCharCode(b[base + k]);
        total += length;
      }
      if (text.length > 0) (fd === 2 ? console.error : console.log)(text.replace(/\n$/, ''));
      view.setUint32(written, total, true);
      return 0;
    },
    fd_close() { return 0; },
    fd_seek() { return 70; },
    environ_sizes_get(countOut, sizeOut) {
      const view = new DataView(state.memory.buffer);
      view.setUint32(countOut, 0, true);
      view.setUint32(sizeOut, 0, true);
      return 0;
    },
    environ_get() { return 0; },
    clock_time_get(id, precision, out) {
      const ns = BigInt(Math.round(Date.now() * 1e6));
      new DataView(state.memory.buffer).setBigUint64(out, ns, true);
      return 0;
    },
    emscripten_get_now() { return Date.now(); },
    proc_exit(code) { throw new Error(`the engine exited with status ${code}`); },
    abort() { throw new Error('the engine aborted'); },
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

export async function instantiateEngine(module) {
  const state = {};
  return finish(await WebAssembly.instantiate(module, makeImports(module, state)), state);
}

// One instance with the calls the player and the view make; heap views are made anew only when
// the memory has grown (its buffer is then a new one).
export class Engine {
  constructor(exports) {
    this.exports = exports;
  }

  get buffer() {
    return this.exports.memory.buffer;
  }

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

  // The zero-terminated text at `address` (ASCII; other bytes as Latin-1).
  string(address, length) {
    const b = new Uint8Array(this.buffer);
    let text = '';
    for (let i = address; length === undefined ? b[i] !== 0 : i < address + length; i++) text += String.fromCharCode(b[i]);
    return text;
  }
}
