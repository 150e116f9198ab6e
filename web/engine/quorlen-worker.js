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
// a synchronous request (allowed in a worker). A server that ignores the
// range sends the whole file, which is then kept whole.
class RangeFile {
  constructor(url, length) {
    this.url = url;
    this.length = length;
    this.chunkSize = 1 << 16;
    this.chunks = [];
  }

  get(i) {
    if (!(i >= 0 && i < this.length)) return undefined;
    const n = Math.floor(i / this.chunkSize);
    const chunk = this.chunks[n] || this.load(n);
    return chunk[i - n * this.chunkSize];
  }

  load(n) {
    const from = n * this.chunkSize, to = Math.min(from + this.chunkSize, this.length) - 1;
    const xhr = new XMLHttpRequest();
    xhr.open('GET', this.url, false);
    xhr.responseType = 'arraybuffer';
    xhr.setRequestHeader('Range', `bytes=${from}-${to}`);
    xhr.send(null);
    if (xhr.status === 206) return (this.chunks[n] = new Uint8Array(xhr.response));
    if (xhr.status !== 200) throw new Error(`${this.url}: status ${xhr.status}`);
    const whole = new Uint8Array(xhr.response);
    for (let k = 0; k * this.chunkSize < whole.length; k++)
      this.chunks[k] = whole.subarray(k * this.chunkSize, (k + 1) * this.chunkSize);
    return this.chunks[n];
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
