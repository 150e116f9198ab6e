// Starts the engine in a Web Worker and speaks UCI with it.
//
//   import { Quorlen } from './quorlen.mjs';
//   const engine = await Quorlen.start();          // threads when the page is cross-origin isolated
//   engine.onLine((line) => console.log(line));    // every line the engine prints
//   engine.send('position startpos moves e2e4');
//   const { bestmove } = await engine.go('depth 12');
//   engine.quit();
export class Quorlen {
  constructor(worker) {
    this.worker = worker;
    this.listeners = new Set();
    this.waiters = [];
    this.threaded = false;
    worker.onmessage = (e) => this._message(e.data);
  }

  // Options: base (URL of the folder of the engine files; this module's own
  // by default), single (the one-thread build even where threads would run),
  // options ({name: value} sent with setoption before isready).
  static async start({ base = new URL('.', import.meta.url), single = false, options = {} } = {}) {
    const url = new URL('quorlen-worker.js', base);
    if (single) url.searchParams.set('single', '1');
    const engine = new Quorlen(new Worker(url));
    const started = engine._wait((m) => typeof m === 'object' && m.quorlen === 'started');
    engine.send('uci');
    engine.threaded = (await started).threaded;
    await engine.waitFor((line) => line === 'uciok');
    for (const [name, value] of Object.entries(options)) engine.setOption(name, value);
    await engine.isReady();
    return engine;
  }

  // Sends one command line (or several, one a line).
  send(command) {
    this.worker.postMessage(command);
  }

  setOption(name, value) {
    this.send(value === undefined ? `setoption name ${name}` : `setoption name ${name} value ${value}`);
  }

  isReady() {
    const ok = this.waitFor((line) => line === 'readyok');
    this.send('isready');
    return ok;
  }

  // Calls f with every line the engine prints; returns a function that stops it.
  onLine(f) {
    this.listeners.add(f);
    return () => this.listeners.delete(f);
  }

  // The next line for which test holds.
  waitFor(test) {
    return this._wait((m) => typeof m === 'string' && test(m));
  }

  // Searches the position set last ("go " + args); resolves with the best
  // move, the ponder move and the last info line.
  go(args = '') {
    let info = null;
    const off = this.onLine((line) => {
      if (line.startsWith('info ') && line.includes(' pv ')) info = line;
    });
    const done = this.waitFor((line) => line.startsWith('bestmove')).then((line) => {
      off();
      const words = line.split(/\s+/);
      return { bestmove: words[1], ponder: words[3] || null, info };
    });
    this.send(args ? `go ${args}` : 'go');
    return done;
  }

  stop() {
    this.send('stop');
  }

  quit() {
    this.send('quit');
    setTimeout(() => this.worker.terminate(), 500);
  }

  _wait(test) {
    return new Promise((resolve) => this.waiters.push({ test, resolve }));
  }

  _message(m) {
    if (typeof m === 'string') for (const f of this.listeners) f(m);
    this.waiters = this.waiters.filter((w) => {
      if (!w.test(m)) return true;
      w.resolve(m);
      return false;
    });
  }
}
