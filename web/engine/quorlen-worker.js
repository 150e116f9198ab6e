// The engine in a Web Worker: each message is one or more command lines, each
// line the engine prints comes back as a message. The threaded build needs a
// cross-origin-isolated page (SharedArrayBuffer); elsewhere, or when the
// worker's URL asks for ?single, the one-thread build runs.
'use strict';
const base = new URL('.', self.location.href).href;
const asked = new URL(self.location.href).searchParams;
const threaded = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function' && !asked.has('single');
const script = base + (threaded ? 'quorlen.js' : 'quorlen-single.js');
let ready = false;
const pending = [];

function feed(line) {
  Module.quorlenInput(line);
}

// A file of the page read in pieces when the engine first reads them, with
// a synchronous request (allowed in a worker): the first few bytes alone,
// since the engine checks every file's header at start, then pieces of 1 MB.
// A server that ignores the range sends the whole file, which is then kept.
class RangeFile {
  constructor(url, length) {
    this.url = url;
    this.length = length;
    this.chunkSize = 1 << 20;
    this.chunks = [];
    this.head = null;
  }

  get(i) {
    if (!(i >= 0 && i < this.length)) return undefined;
    const n = Math.floor(i / this.chunkSize);
    if (!this.chunks[n] && n === 0 && i < 4096) {
      if (!this.head) this.head = this.fetch(0, Math.min(4096, this.length) - 1);
      if (this.head.length === this.length) this.keepWhole(this.head);
      else return this.head[i];
    }
    if (!this.chunks[n]) {
      const from = n * this.chunkSize;
      const got = this.fetch(from, Math.min(from + this.chunkSize, this.length) - 1);
      if (got.length === this.length && this.length > this.chunkSize) this.keepWhole(got);
      else this.chunks[n] = got;
    }
    return this.chunks[n][i - n * this.chunkSize];
  }

  keepWhole(whole) {
    for (let k = 0; k * this.chunkSize < whole.length; k++)
      this.chunks[k] = whole.subarray(k * this.chunkSize, (k + 1) * this.chunkSize);
  }

  // Bytes from to last; the whole file where the server sends it whole.
  fetch(from, last) {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', this.url, false);
    xhr.responseType = 'arraybuffer';
    xhr.setRequestHeader('Range', `bytes=${from}-${last}`);
    xhr.send(null);
    if (xhr.status !== 206 && xhr.status !== 200) throw new Error(`${this.url}: status ${xhr.status}`);
    const got = new Uint8Array(xhr.response);
    if (xhr.status === 200 && got.length !== this.length) throw new Error(`${this.url}: ${got.length} bytes`);
    return got;
  }
}

// The 3- and 4-men bitbases, when the page serves them: egbb/files.txt names
// them with their sizes ("kqk.qbb 12345" a line), and each piece of a file
// is fetched only when the engine reads it.
function bitbaseFiles() {
  const FS = Module.FS;
  FS.mkdir('/egbb');
  Module.addRunDependency('egbb-files');
  fetch(base + 'egbb/files.txt')
    .then((r) => (r.ok ? r.text() : ''))
    .then((text) => {
      let n = 0;
      for (const line of text.split('\n')) {
        const m = /^([A-Za-z0-9_-]+\.[A-Za-z0-9]+) (\d+)\s*$/.exec(line);
        // plain file names only: the list cannot point the engine elsewhere
        if (!m) continue;
        const node = FS.createLazyFile('/egbb', m[1], base + 'egbb/' + m[1], true, false);
        node.contents = new RangeFile(base + 'egbb/' + m[1], Number(m[2]));
        n++;
      }
      postMessage({ quorlen: 'bitbases', files: n });
    })
    .catch(() => postMessage({ quorlen: 'bitbases', files: 0 }))
    .finally(() => Module.removeRunDependency('egbb-files'));
}

var Module = {
  quorlenNoStdin: true,
  mainScriptUrlOrBlob: script,
  locateFile: (path) => base + path,
  print: (line) => postMessage(line),
  printErr: (line) => postMessage({ quorlen: 'stderr', text: line }),
  preRun: [bitbaseFiles],
  onRuntimeInitialized() {
    ready = true;
    postMessage({ quorlen: 'started', threaded });
    pending.splice(0).forEach(feed);
  },
  onAbort: (what) => postMessage({ quorlen: 'aborted', text: String(what) }),
};

self.onmessage = (e) => {
  for (const line of String(e.data).split(/\r?\n/)) {
    if (ready) feed(line);
    else pending.push(line);
  }
};

importScripts(script);
