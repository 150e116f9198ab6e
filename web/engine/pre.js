// Under node the module is a console program: standard input goes line by
// line into the engine's input queue, its output to standard output.
if (typeof process === 'object' && typeof process.versions === 'object' && process.versions.node &&
    typeof importScripts === 'undefined' && !Module['quorlenNoStdin']) {
  // the wasm file is read from disk, never fetched
  if (typeof fetch === 'function') globalThis.fetch = undefined;
  Module['preRun'] = [].concat(Module['preRun'] || [], function () {
    const rl = require('readline').createInterface({ input: process.stdin, terminal: false });
    const pending = [];
    let ready = false, ended = false;
    const feed = (line) => Module.ccall('quorlen_input_line', null, ['string'], [line]);
    rl.on('line', (line) => (ready ? feed(line) : pending.push(line)));
    rl.on('close', () => { ended = true; if (ready) Module._quorlen_input_end(); });
    Module['onRuntimeInitialized'] = function () {
      ready = true;
      pending.splice(0).forEach(feed);
      if (ended) Module._quorlen_input_end();
    };
  });
}
