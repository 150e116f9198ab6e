// One line of input for the engine, from the page's worker or node's standard
// input. The text is copied into the heap and the engine's queue takes its
// own copy; a direct call, since ccall made while the one-thread build waits
// in a sleep would hold the runtime open and the process with it.
Module['quorlenInput'] = function (line) {
  const size = lengthBytesUTF8(line) + 1;
  const text = _malloc(size);
  stringToUTF8(line, text, size);
  _quorlen_input_line(text);
  _free(text);
};

// Under node the module is a console program: standard input goes line by
// line into the engine's input queue, its output to standard output.
if (typeof process === 'object' && typeof process.versions === 'object' && process.versions.node &&
    typeof importScripts === 'undefined' && !Module['quorlenNoStdin']) {
  // the wasm file is read from disk, never fetched
  if (typeof fetch === 'function') globalThis.fetch = undefined;
  // The one-thread build's main returns from a later turn of the event loop,
  // where nothing ends the process: end it then, as the native program ends.
  Module['postRun'] = [].concat(Module['postRun'] || [], function () {
    if (typeof Asyncify === 'object' && Asyncify.currData) Asyncify.whenDone().then((code) => process.exit(code));
  });
  Module['preRun'] = [].concat(Module['preRun'] || [], function () {
    const rl = require('readline').createInterface({ input: process.stdin, terminal: false });
    const pending = [];
    let ready = false, ended = false;
    rl.on('line', (line) => (ready ? Module['quorlenInput'](line) : pending.push(line)));
    rl.on('close', () => { ended = true; if (ready) _quorlen_input_end(); });
    Module['onRuntimeInitialized'] = function () {
      ready = true;
      pending.splice(0).forEach(Module['quorlenInput']);
      if (ended) _quorlen_input_end();
    };
  });
}
