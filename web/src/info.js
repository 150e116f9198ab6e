// The engine's "info" lines, and scores as the page shows them.
export function parseInfo(line) {
  const w = line.trim().split(/\s+/);
  const info = { multipv: 1, depth: 0, pv: [] };
  for (let i = 1; i < w.length; i++) {
    switch (w[i]) {
      case 'depth': info.depth = Number(w[++i]); break;
      case 'multipv': info.multipv = Number(w[++i]); break;
      case 'nodes': info.nodes = Number(w[++i]); break;
      case 'nps': info.nps = Number(w[++i]); break;
      case 'score':
        if (w[i + 1] === 'cp') info.cp = Number(w[i + 2]);
        else if (w[i + 1] === 'mate') info.mate = Number(w[i + 2]);
        i += 2;
        if (w[i + 1] === 'lowerbound' || w[i + 1] === 'upperbound') info.bound = w[++i];
        break;
      case 'pv': info.pv = w.slice(i + 1); i = w.length; break;
      case 'string': return null;
      default: break;
    }
  }
  return info.cp === undefined && info.mate === undefined ? null : info;
}

// The score from White's side: the engine gives it for the side to move.
export function whiteScore(info, turn) {
  const sign = turn === 'white' ? 1 : -1;
  return info.mate !== undefined ? { mate: sign * info.mate } : { cp: sign * info.cp };
}

export function scoreText(s) {
  if (s.mate !== undefined) return s.mate > 0 ? `#${s.mate}` : `#-${-s.mate}`;
  const p = s.cp / 100;
  return (p > 0 ? '+' : '') + p.toFixed(2);
}
