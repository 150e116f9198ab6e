// The analysis page: a board to move on, FEN and PGN to load, the move list,
// the engine's lines, an evaluation bar and graph, and games against the
// engine with a clock. The engine runs in a worker through the package's wrapper.
import { Chessground } from 'chessground';
import { Chess, normalizeMove } from 'chessops/chess';
import { chessgroundDests } from 'chessops/compat';
import { makeFen, parseFen } from 'chessops/fen';
import { parsePgn, startingPosition } from 'chessops/pgn';
import { makeSan, parseSan } from 'chessops/san';
import { makeSquare, parseUci } from 'chessops/util';
import { Quorlen } from '../engine/quorlen.mjs';
import { chess960Fen } from './chess960.js';
import { drawGraph } from './graph.js';
import { parseInfo, whiteScore, scoreText } from './info.js';

const $ = (id) => document.getElementById(id);
const START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

// The game: a start position and the moves played from it; ply is the move
// shown on the board (0 = the start).
const game = { startFen: START_FEN, chess960: false, moves: [], ply: 0, scores: [] };
const play = { on: false, engineColor: null, clock: null, over: null };
let analysing = false;
let orientation = 'white';
let engine = null;
let search = null; // what the engine is searching now: {kind, ply, fen}
let nextSearch = null; // what to search once the engine has stopped
const lines = new Map(); // multipv -> parsed info of the current search

function positionAt(ply) {
  const pos = Chess.fromSetup(parseFen(game.startFen).unwrap()).unwrap();
  for (let i = 0; i < ply; i++) pos.play(game.moves[i].move);
  return pos;
}

function fenAt(ply) {
  return makeFen(positionAt(ply).toSetup());
}

// A move as the engine writes it: castling as the king's two-square step,
// or as king takes rook in Chess960.
function engineUci(pos, move) {
  if (!move.promotion && pos.board.getRole(move.from) === 'king' && pos.board.getRole(move.to) === 'rook' &&
      pos.board.getColor(move.to) === pos.turn && !game.chess960) {
    const toFile = move.to > move.from ? 6 : 2;
    return makeSquare(move.from) + makeSquare((move.from & ~7) + toFile);
  }
  return makeSquare(move.from) + makeSquare(move.to) + (move.promotion ? move.promotion[0] : '');
}

function readEngineMove(pos, text) {
  const m = parseUci(text);
  if (!m || !('from' in m)) return null;
  const move = normalizeMove(pos, m);
  return pos.isLegal(move) ? move : null;
}

// The position's side to move and legal moves, for the board.
function boardConfig() {
  const pos = positionAt(game.ply);
  const last = game.ply > 0 ? game.moves[game.ply - 1] : null;
  const userToMove = !play.over && game.ply === game.moves.length && (!play.on || pos.turn !== play.engineColor);
  const fen = makeFen(pos.toSetup());
  return {
    fen: fen.split(' ')[0],
    orientation,
    turnColor: pos.turn,
    check: pos.isCheck() ? pos.turn : false,
    lastMove: last ? [makeSquare(last.move.from), makeSquare(last.move.to)] : undefined,
    movable: {
      color: userToMove ? pos.turn : undefined,
      dests: userToMove ? chessgroundDests(pos, { chess960: game.chess960 }) : new Map(),
      free: false,
    },
  };
}

const ground = Chessground($('board'), {
  movable: {
    free: false,
    showDests: true,
    rookCastle: true,
    events: { after: (orig, dest) => userMove(orig, dest) },
  },
  draggable: { showGhost: true },
  highlight: { lastMove: true, check: true },
  animation: { duration: 120 },
});

function userMove(orig, dest) {
  const pos = positionAt(game.ply);
  const from = parseSquareName(orig), to = parseSquareName(dest);
  let move = { from, to };
  const role = pos.board.getRole(from);
  if (role === 'pawn' && (to >> 3 === 7 || to >> 3 === 0)) move.promotion = $('promotion').value;
  move = normalizeMove(pos, move);
  if (!pos.isLegal(move)) {
    refresh();
    return;
  }
  addMove(move);
  if (play.on) afterPlayedMove();
}

function parseSquareName(name) {
  return (name.charCodeAt(0) - 97) + 8 * (name.charCodeAt(1) - 49);
}

function addMove(move) {
  const pos = positionAt(game.ply);
  const san = makeSan(pos, move);
  const uci = engineUci(pos, move);
  game.moves.length = game.ply;
  game.scores.length = game.ply + 1;
  game.moves.push({ move, san, uci });
  game.ply++;
  refresh();
}

function refresh() {
  // lines of another position no longer apply
  if (!search || search.ply !== game.ply) $('lines').textContent = '';
  ground.set(boardConfig());
  $('fen').value = fenAt(game.ply);
  renderMoves();
  drawGraph($('graph'), game.scores, game.moves.length, game.ply);
  document.body.dataset.ply = String(game.ply);
  if (analysing && !play.on) requestAnalysis();
}

function renderMoves() {
  const list = $('moves');
  list.textContent = '';
  const startPos = Chess.fromSetup(parseFen(game.startFen).unwrap()).unwrap();
  let number = startPos.fullmoves;
  let turn = startPos.turn;
  game.moves.forEach((m, i) => {
    if (turn === 'white' || i === 0) {
      const n = document.createElement('span');
      n.className = 'number';
      n.textContent = turn === 'white' ? `${number}.` : `${number}...`;
      list.appendChild(n);
    }
    const b = document.createElement('button');
    b.className = 'move' + (i + 1 === game.ply ? ' current' : '');
    b.textContent = m.san;
    b.dataset.uci = m.uci;
    b.dataset.ply = String(i + 1);
    b.onclick = () => goTo(i + 1);
    list.appendChild(b);
    if (turn === 'black') number++;
    turn = turn === 'white' ? 'black' : 'white';
  });
  const current = list.querySelector('.current');
  if (current) current.scrollIntoView({ block: 'nearest' });
}

function goTo(ply) {
  if (play.on) return;
  game.ply = Math.max(0, Math.min(ply, game.moves.length));
  refresh();
}

function newGame(fen, chess960) {
  stopPlay(null);
  game.startFen = fen;
  game.chess960 = chess960;
  game.moves = [];
  game.scores = [];
  game.ply = 0;
  $('variant').textContent = chess960 ? 'Chess960' : 'Standard';
  if (engine) engine.setOption('UCI_Chess960', chess960 ? 'true' : 'false');
  refresh();
}

function showError(text) {
  $('error').textContent = text;
}

function loadFen(text) {
  const setup = parseFen(text.trim());
  if (setup.isErr) return showError(`FEN: ${setup.error.message}`);
  const pos = Chess.fromSetup(setup.value);
  if (pos.isErr) return showError(`FEN: ${pos.error.message}`);
  showError('');
  newGame(makeFen(pos.value.toSetup()), needsChess960(setup.value));
}

// Castling with a king off the e-file or a rook off the corners needs
// Chess960 rules.
function needsChess960(setup) {
  for (const sq of setup.castlingRights) {
    const color = sq < 8 ? 'white' : 'black';
    if (sq !== 0 && sq !== 7 && sq !== 56 && sq !== 63) return true;
    if (setup.board.kingOf(color) !== (color === 'white' ? 4 : 60)) return true;
  }
  return false;
}

function loadPgn(text) {
  const games = parsePgn(text);
  if (!games.length) return showError('PGN: no game found');
  const g = games[0];
  const start = startingPosition(g.headers);
  if (start.isErr) return showError(`PGN: ${start.error.message}`);
  const variant = (g.headers.get('Variant') || '').toLowerCase();
  newGame(makeFen(start.value.toSetup()), variant.includes('960') || variant.includes('fischer'));
  const pos = start.value;
  for (const node of g.moves.mainline()) {
    const move = parseSan(pos, node.san);
    if (!move) {
      showError(`PGN: illegal move ${node.san} after ${game.moves.length} plies; the game is loaded up to it`);
      break;
    }
    game.moves.push({ move, san: makeSan(pos, move), uci: engineUci(pos, move) });
    pos.play(move);
  }
  if (game.moves.length && !$('error').textContent) showError('');
  game.ply = game.moves.length;
  refresh();
}

// ---- the engine

function positionCommand(ply) {
  const moves = game.moves.slice(0, ply).map((m) => m.uci);
  return `position fen ${game.startFen}` + (moves.length ? ` moves ${moves.join(' ')}` : '');
}

// Searches start only once the engine has answered the last one's stop.
function startSearch(request) {
  if (search) {
    nextSearch = request;
    if (!search.stopping) {
      search.stopping = true;
      engine.stop();
    }
    return;
  }
  search = request;
  lines.clear();
  engine.send(positionCommand(request.ply));
  if (request.kind === 'analysis') {
    engine.setOption('MultiPV', $('multipv').value);
    engine.setOption('Skill Level', 20);
    engine.send('go infinite');
  } else {
    engine.setOption('MultiPV', 1);
    engine.setOption('Skill Level', $('level').value);
    const c = play.clock;
    engine.send(`go wtime ${Math.max(1, Math.round(c.white))} btime ${Math.max(1, Math.round(c.black))}` +
                ` winc ${c.increment} binc ${c.increment}`);
  }
}

function stopSearch() {
  nextSearch = null;
  if (search && !search.stopping) {
    search.stopping = true;
    engine.stop();
  }
}

function requestAnalysis() {
  if (!engine) return; // started once the engine is ready
  startSearch({ kind: 'analysis', ply: game.ply });
}

function engineLine(line) {
  if (line.startsWith('bestmove')) {
    const done = search;
    search = null;
    if (done && done.kind === 'play' && !done.stopping) enginePlayed(line.split(/\s+/)[1]);
    if (nextSearch) {
      const r = nextSearch;
      nextSearch = null;
      startSearch(r);
    }
    return;
  }
  if (!search || search.stopping || search.kind !== 'analysis' || !line.startsWith('info ')) return;
  const info = parseInfo(line);
  if (!info || !info.pv.length) return;
  lines.set(info.multipv, info);
  renderLines();
}

function renderLines() {
  const pos = positionAt(search.ply);
  const list = $('lines');
  list.textContent = '';
  const shown = [...lines.values()].filter((l) => l.multipv <= Number($('multipv').value));
  shown.sort((a, b) => a.multipv - b.multipv);
  for (const info of shown) {
    const li = document.createElement('li');
    li.dataset.multipv = String(info.multipv);
    li.dataset.depth = String(info.depth);
    li.dataset.pv = info.pv.join(' ');
    const score = document.createElement('span');
    score.className = 'score';
    score.textContent = scoreText(whiteScore(info, pos.turn));
    const depth = document.createElement('span');
    depth.className = 'depth';
    depth.textContent = `d${info.depth}`;
    const pv = document.createElement('span');
    pv.className = 'pv';
    pv.textContent = sanLine(pos, info.pv);
    li.append(score, depth, pv);
    list.appendChild(li);
  }
  const best = lines.get(1);
  if (best && !document.body.dataset.firstLineMs) {
    // from the start of the page's loading, for the figures
    document.body.dataset.firstLineMs = String(Math.round(performance.now()));
  }
  if (best) {
    const s = whiteScore(best, pos.turn);
    showEval(s);
    const old = game.scores[search.ply];
    if (!old || old.depth <= best.depth) game.scores[search.ply] = { ...s, depth: best.depth };
    drawGraph($('graph'), game.scores, game.moves.length, game.ply);
    $('engine-status').textContent = `depth ${best.depth}, ${best.nodes ?? 0} nodes, ${best.nps ?? 0} nodes/s`;
  }
}

// The engine's moves in SAN with move numbers, as far as they are legal.
function sanLine(start, pv) {
  const pos = start.clone();
  const words = [];
  for (const [i, text] of pv.entries()) {
    const move = readEngineMove(pos, text);
    if (!move) break;
    if (pos.turn === 'white') words.push(`${pos.fullmoves}.`);
    else if (i === 0) words.push(`${pos.fullmoves}...`);
    words.push(makeSan(pos, move));
    pos.play(move);
  }
  return words.join(' ');
}

function showEval(s) {
  // pawns to a share of the bar, mates at its ends
  const share = s.mate !== undefined ? (s.mate > 0 ? 1 : 0) : 1 / (1 + Math.exp(-s.cp / 250));
  $('evalfill').style.height = `${(100 * share).toFixed(1)}%`;
  $('evaltext').textContent = scoreText(s);
}

function setAnalysis(on) {
  analysing = on;
  $('analyse').textContent = on ? 'Stop' : 'Analyse';
  $('analyse').classList.toggle('active', on);
  if (on && !play.on) requestAnalysis();
  else if (!on && search && search.kind === 'analysis') stopSearch();
}

// ---- games against the engine

function startPlay() {
  setAnalysis(false);
  stopSearch();
  const pos = positionAt(game.ply);
  if (pos.isEnd()) return;
  game.moves.length = game.ply;
  game.scores.length = game.ply + 1;
  let side = $('side').value;
  if (side === 'random') side = Math.random() < 0.5 ? 'white' : 'black';
  const minutes = Math.max(0.1, Number($('minutes').value) || 5);
  const increment = Math.max(0, Number($('increment').value) || 0) * 1000;
  play.on = true;
  play.over = null;
  play.engineColor = side === 'white' ? 'black' : 'white';
  play.clock = { white: minutes * 60000, black: minutes * 60000, increment, since: performance.now(), timer: null };
  play.clock.timer = setInterval(tickClock, 100);
  orientation = side;
  $('play').disabled = true;
  $('resign').disabled = false;
  $('status').textContent = `Playing ${side} against level ${$('level').value}`;
  refresh();
  afterPlayedMove(true);
}

function sideToMove() {
  return positionAt(game.moves.length).turn;
}

// The clock of the side to move runs; each move adds the increment.
function chargeClock(color) {
  const c = play.clock;
  const now = performance.now();
  c[color] -= now - c.since;
  c.since = now;
}

function tickClock() {
  if (!play.on) return;
  const color = sideToMove();
  chargeClock(color);
  if (play.clock[color] <= 0) {
    play.clock[color] = 0;
    stopPlay(`${color === 'white' ? 'White' : 'Black'} lost on time`);
  }
  renderClocks();
}

function renderClocks() {
  for (const color of ['white', 'black']) {
    const ms = play.clock ? Math.max(0, play.clock[color]) : 0;
    const s = Math.ceil(ms / 1000);
    $(`clock-${color}`).textContent = `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
    $(`clock-${color}`).classList.toggle('running', play.on && sideToMove() === color);
  }
}

// After either side's move: the game's end, else the engine's turn.
function afterPlayedMove(first = false) {
  if (!first) {
    const mover = sideToMove() === 'white' ? 'black' : 'white';
    chargeClock(mover);
    play.clock[mover] += play.clock.increment;
  }
  renderClocks();
  const pos = positionAt(game.moves.length);
  if (pos.isEnd()) {
    const o = pos.outcome();
    stopPlay(!o || !o.winner ? 'Draw' : `${o.winner === 'white' ? 'White' : 'Black'} wins`);
    return;
  }
  if (pos.turn === play.engineColor) startSearch({ kind: 'play', ply: game.moves.length });
}

function enginePlayed(text) {
  if (!play.on) return;
  const pos = positionAt(game.moves.length);
  const move = readEngineMove(pos, text);
  if (!move) {
    stopPlay(`The engine sent an illegal move: ${text}`);
    return;
  }
  addMove(move);
  afterPlayedMove();
}

function stopPlay(result) {
  if (!play.on) return;
  play.on = false;
  play.over = result;
  if (play.clock) clearInterval(play.clock.timer);
  stopSearch();
  $('play').disabled = false;
  $('resign').disabled = true;
  $('status').textContent = result || '';
  document.body.dataset.result = result || '';
  renderClocks();
  ground.set(boardConfig());
}

// ---- controls

$('analyse').onclick = () => setAnalysis(!analysing);
$('multipv').onchange = () => analysing && !play.on && requestAnalysis();
$('flip').onclick = () => {
  orientation = orientation === 'white' ? 'black' : 'white';
  ground.set({ orientation });
};
$('first').onclick = () => goTo(0);
$('back').onclick = () => goTo(game.ply - 1);
$('forward').onclick = () => goTo(game.ply + 1);
$('last').onclick = () => goTo(game.moves.length);
$('new').onclick = () => newGame(START_FEN, false);
$('chess960').onclick = () => {
  const text = $('chess960-number').value.trim();
  const n = text === '' ? Math.floor(Math.random() * 960) : Number(text);
  if (!Number.isInteger(n) || n < 0 || n > 959) return showError('Chess960: a start number from 0 to 959');
  $('chess960-number').value = String(n);
  showError('');
  newGame(chess960Fen(n), true);
};
$('load-fen').onclick = () => loadFen($('fen-input').value);
$('load-pgn').onclick = () => loadPgn($('pgn-input').value);
$('play').onclick = startPlay;
$('resign').onclick = () => stopPlay(`${play.engineColor === 'white' ? 'White' : 'Black'} wins (resigned)`);
document.addEventListener('keydown', (e) => {
  if (e.target.tagName === 'TEXTAREA' || e.target.tagName === 'INPUT') return;
  if (e.key === 'ArrowLeft') goTo(game.ply - 1);
  if (e.key === 'ArrowRight') goTo(game.ply + 1);
});
for (let l = 0; l <= 20; l++) $('level').add(new Option(String(l), String(l), l === 3, l === 3));

// The address may name a position (?fen=...), start the analysis
// (&analyse) and set the search threads (&threads=N).
const asked = new URLSearchParams(location.search);
if (asked.get('fen')) loadFen(asked.get('fen'));
if (asked.has('analyse')) setAnalysis(true);
refresh();
renderClocks();
$('engine-status').textContent = 'Starting the engine...';
Quorlen.start({ base: new URL('./', document.baseURI) }).then((e) => {
  engine = e;
  engine.onLine(engineLine);
  engine.setOption('UCI_Chess960', game.chess960 ? 'true' : 'false');
  document.body.dataset.engine = e.threaded ? 'threads' : 'single';
  const most = e.threaded ? Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 16)) : 1;
  const wanted = Math.min(most, Math.max(1, Number(asked.get('threads')) || 1));
  for (let n = 1; n <= most; n++) $('threads').add(new Option(String(n), String(n), n === wanted, n === wanted));
  $('threads').disabled = most === 1;
  $('threads').onchange = () => {
    const restart = search && search.kind === 'analysis';
    if (restart) stopSearch();
    engine.setOption('Threads', $('threads').value);
    if (restart && analysing) requestAnalysis();
  };
  engine.setOption('Threads', String(wanted));
  $('engine-status').textContent = `Engine ready (${e.threaded ? 'threads' : 'one thread'})`;
  $('analyse').disabled = false;
  $('play').disabled = false;
  if (analysing) requestAnalysis();
});
window.quorlenPage = { game, play, fenAt };
