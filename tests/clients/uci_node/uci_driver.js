#!/usr/bin/env node
// Drives quorlen's UCI mode through the node-uci client library: uci,
// setoption, position, go with each limit, stop, ponderhit, and a whole game
// against itself. Every bestmove (and ponder move) is checked for legality
// with chess.js.
//
//   node uci_driver.js --engine PATH [--games 1] [--keep]
//
// Prints PASS/FAIL per check and a closing "N passed, N failed" line.
'use strict'
const fs = require('fs')
const os = require('os')
const path = require('path')
const { Engine } = require('node-uci')
const { Chess } = require('chess.js')

function parseArgs(argv) {
  const out = { engine: null, games: 1, keep: false }
  for (let i = 2; i < argv.length; i++) {
    if (argv[i] === '--engine') out.engine = argv[++i]
    else if (argv[i] === '--games') out.games = parseInt(argv[++i], 10)
    else if (argv[i] === '--keep') out.keep = true
  }
  if (!out.engine) {
    console.error('usage: node uci_driver.js --engine PATH [--games N] [--keep]')
    process.exit(2)
  }
  out.engine = path.resolve(out.engine)
  return out
}

function withTimeout(promise, ms, what) {
  let timer
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms: ${what}`)), ms)
  })
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer))
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms))

// Checks a bestmove (and its ponder move) against the position; returns the board after it.
function checkBest(fen, moves, result, what) {
  const board = new Chess(fen)
  for (const m of moves) board.move(uciMove(m))
  const best = result.bestmove
  if (!best) throw new Error(`${what}: no bestmove`)
  const legal = board.moves({ verbose: true }).map(m => m.lan)
  if (legal.length === 0) {
    if (best !== '0000') throw new Error(`${what}: bestmove ${best} where there is no legal move`)
    return board
  }
  if (!legal.includes(best)) throw new Error(`${what}: illegal bestmove ${best} in ${board.fen()}`)
  board.move(uciMove(best))
  if (result.ponder) {
    const replies = board.moves({ verbose: true }).map(m => m.lan)
    if (!replies.includes(result.ponder)) {
      throw new Error(`${what}: illegal ponder move ${result.ponder} after ${best} in ${board.fen()}`)
    }
  }
  return board
}

function uciMove(m) {
  return { from: m.slice(0, 2), to: m.slice(2, 4), promotion: m.length > 4 ? m[4] : undefined }
}

const START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'
const OPENING = ['e2e4', 'e7e5', 'g1f3', 'b8c6', 'f1c4', 'g8f6', 'e1g1']
const MATE_IN_2 = 'r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1'
const CHECKMATED = 'rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3'
const STALEMATE = '7k/5Q2/6K1/8/8/8/8/8 b - - 0 1'
const PROMOTION = '8/4P3/5k2/8/8/8/8/7K w - - 0 1'

// Each search: [name, FEN or 'startpos', moves, go options, extra check].
const SEARCHES = [
  ['go depth 1', 'startpos', [], { depth: 1 }],
  ['go depth 4 after castling', 'startpos', OPENING, { depth: 4 }],
  ['go nodes 1', 'startpos', ['d2d4'], { nodes: 1 }],
  ['go nodes 20000', 'startpos', [], { nodes: 20000 }],
  ['go movetime 0', 'startpos', [], { movetime: 0 }],
  ['go movetime 200', 'startpos', ['e2e4'], { movetime: 200 }],
  ['go wtime 100 alone', 'startpos', [], { wtime: 100 }],
  ['go clocks and increments', 'startpos', ['e2e4'], { wtime: 3000, btime: 2000, winc: 100, binc: 100 }],
  ['go movestogo', 'startpos', [], { wtime: 5000, btime: 5000, movestogo: 3 }],
  ['go mate 2', MATE_IN_2, [], { mate: 2 }],
  ['go searchmoves', 'startpos', [], { searchmoves: ['a2a3', 'h2h3'], depth: 5 },
    r => ['a2a3', 'h2h3'].includes(r.bestmove)],
  ['promotion in UCI form', PROMOTION, [], { depth: 6 }, r => r.bestmove === 'e7e8q'],
  ['checkmated: bestmove 0000', CHECKMATED, [], { depth: 3 }, r => r.bestmove === '0000'],
  ['stalemate: bestmove 0000', STALEMATE, [], { depth: 3 }, r => r.bestmove === '0000'],
]

class Checks {
  constructor() {
    this.passed = 0
    this.failed = 0
  }
  async run(name, fn) {
    try {
      await fn()
      this.passed++
      console.log(`PASS ${name}`)
    } catch (err) {
      this.failed++
      console.log(`FAIL ${name}: ${err && err.message ? err.message : err}`)
    }
  }
}

async function start(args, runDir) {
  // The engine reads quorlen.ini from the working directory it inherits.
  process.chdir(runDir)
  const engine = new Engine(args.engine)
  await withTimeout(engine.init(), 30000, 'uci -> uciok')
  return engine
}

async function position(engine, fen, moves) {
  await withTimeout(engine.position(fen === 'startpos' ? 'startpos' : fen, moves), 10000, 'position')
}

async function playGame(engine, index) {
  await withTimeout(engine.ucinewgame(), 10000, 'ucinewgame')
  const board = new Chess()
  const moves = []
  const clock = { w: 6000, b: 6000 }
  while (!board.isGameOver() && moves.length < 160) {
    await position(engine, 'startpos', moves)
    const side = board.turn()
    const begun = Date.now()
    const result = await withTimeout(
      engine.go({ wtime: clock.w, btime: clock.b, winc: 50, binc: 50 }), 30000, `move ${moves.length + 1}`)
    clock[side] += 50 - (Date.now() - begun)
    if (clock[side] < 0) throw new Error(`game ${index}: ${side} lost on time at move ${moves.length + 1}`)
    checkBest(START, moves, result, `game ${index} ply ${moves.length + 1}`)
    moves.push(result.bestmove)
    board.move(uciMove(result.bestmove))
  }
  return `${moves.length} plies${board.isCheckmate() ? ', checkmate' : board.isDraw() ? ', draw' : ''}`
}

async function main() {
  const args = parseArgs(process.argv)
  const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorlen-uci-node-'))
  fs.writeFileSync(path.join(runDir, 'quorlen.ini'), 'ht 16\n')
  fs.mkdirSync(path.join(runDir, 'log'))
  const checks = new Checks()
  let engine = null

  await checks.run('uci: id and options', async () => {
    engine = await start(args, runDir)
    if (!/^Quorlen\b/.test(engine.id.name || '')) throw new Error(`id name ${engine.id.name}`)
    if (!engine.id.author) throw new Error('no id author')
    const want = { Hash: 'spin', Threads: 'spin', Ponder: 'check', OwnBook: 'check',
      BitbasePath: 'string', 'Clear Hash': 'button', 'Move Overhead': 'spin' }
    for (const [name, type] of Object.entries(want)) {
      const opt = engine.options.get(name)
      if (!opt || opt.type !== type) throw new Error(`option ${name} (${type}): ${JSON.stringify(opt)}`)
    }
    const threads = engine.options.get('Threads')
    if (threads.min !== 1 || threads.max !== 256) throw new Error(`Threads ${threads.min}-${threads.max}`)
  })
  if (!engine) {
    console.log(`${checks.passed} passed, ${checks.failed} failed`)
    process.exit(1)
  }

  await checks.run('setoption and isready', async () => {
    await withTimeout(engine.setoption('Hash', 32), 30000, 'setoption Hash')
    await withTimeout(engine.setoption('Threads', 2), 30000, 'setoption Threads')
    await withTimeout(engine.setoption('Move Overhead', 20), 10000, 'setoption Move Overhead')
    await withTimeout(engine.setoption('OwnBook', false), 10000, 'setoption OwnBook')
    await withTimeout(engine.setoption('Ponder', true), 10000, 'setoption Ponder')
    await withTimeout(engine.setoption('Clear Hash'), 10000, 'setoption Clear Hash')
    await withTimeout(engine.ucinewgame(), 10000, 'ucinewgame')
  })

  for (const [name, fen, moves, limits, extra] of SEARCHES) {
    await checks.run(name, async () => {
      await position(engine, fen, moves)
      const result = await withTimeout(engine.go(limits), 60000, name).catch(async err => {
        // Back in step for the next check: end the search and let its bestmove pass.
        engine.write('stop')
        await sleep(1000)
        throw err
      })
      checkBest(fen === 'startpos' ? START : fen, moves, result, name)
      if (extra && !extra(result)) throw new Error(`unexpected bestmove ${result.bestmove}`)
    })
  }

  await checks.run('MultiPV 3: three lines an iteration, read by the client', async () => {
    await withTimeout(engine.setoption('MultiPV', 3), 10000, 'setoption MultiPV')
    await position(engine, 'startpos', ['e2e4'])
    const result = await withTimeout(engine.go({ depth: 6 }), 60000, 'go depth 6 with three lines')
    checkBest(START, ['e2e4'], result, 'multipv')
    const last = result.info.filter(i => i.depth === 6 && i.multipv && i.pv)
    const firsts = last.map(i => i.pv.split(' ')[0])
    if (last.length !== 3 || new Set(firsts).size !== 3) throw new Error(`lines at depth 6: ${JSON.stringify(last)}`)
    if (last[0].multipv !== 1 || firsts[0] !== result.bestmove) throw new Error(`first line ${firsts[0]}, bestmove ${result.bestmove}`)
    await withTimeout(engine.setoption('MultiPV', 1), 10000, 'setoption MultiPV 1')
  })

  await checks.run('go infinite, then stop', async () => {
    await position(engine, 'startpos', ['e2e4'])
    const emitter = engine.goInfinite({})
    let early = null
    emitter.on('data', d => { if (d.bestmove) early = d.bestmove })
    await sleep(500)
    if (early) throw new Error(`bestmove ${early} before stop`)
    const result = await withTimeout(engine.stop(), 10000, 'stop -> bestmove')
    checkBest(START, ['e2e4'], result, 'infinite')
  })

  await checks.run('go ponder, then ponderhit', async () => {
    await position(engine, 'startpos', ['e2e4', 'e7e5'])
    const search = engine.go({ ponder: true, wtime: 2000, btime: 2000 })
    await sleep(300)
    engine.write('ponderhit')
    const result = await withTimeout(search, 20000, 'ponderhit -> bestmove')
    checkBest(START, ['e2e4', 'e7e5'], result, 'ponderhit')
  })

  await checks.run('go ponder, then stop', async () => {
    await position(engine, 'startpos', ['d2d4'])
    const search = engine.go({ ponder: true, wtime: 60000, btime: 60000 })
    await sleep(300)
    engine.write('stop')
    const result = await withTimeout(search, 10000, 'stop while pondering -> bestmove')
    checkBest(START, ['d2d4'], result, 'ponder stop')
  })

  for (let g = 1; g <= args.games; g++) {
    await checks.run(`whole game ${g}`, async () => {
      console.log(`     ${await playGame(engine, g)}`)
    })
  }

  await checks.run('quit', async () => {
    await withTimeout(engine.quit(), 10000, 'quit')
  })
  if (!args.keep) fs.rmSync(runDir, { recursive: true, force: true })
  console.log(`${checks.passed} passed, ${checks.failed} failed`)
  process.exit(checks.failed ? 1 : 0)
}

main().catch(err => {
  console.log(`FAIL driver: ${err && err.stack ? err.stack : err}`)
  console.log('0 passed, 1 failed')
  process.exit(1)
})
