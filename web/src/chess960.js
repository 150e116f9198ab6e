// The Chess960 start position of a number from 0 to 959 (518 is the usual
// start), numbered the way Chess960 software shares them.
const KNIGHTS = [[0, 1], [0, 2], [0, 3], [0, 4], [1, 2], [1, 3], [1, 4], [2, 3], [2, 4], [3, 4]];

export function chess960Rank(n) {
  const rank = new Array(8).fill(null);
  rank[2 * (n % 4) + 1] = 'B';
  n = Math.floor(n / 4);
  rank[2 * (n % 4)] = 'B';
  n = Math.floor(n / 4);
  const free = () => rank.map((p, i) => (p ? -1 : i)).filter((i) => i >= 0);
  rank[free()[n % 6]] = 'Q';
  n = Math.floor(n / 6);
  const [a, b] = KNIGHTS[n];
  const f = free();
  rank[f[a]] = 'N';
  rank[f[b]] = 'N';
  const [r1, k, r2] = free();
  rank[r1] = 'R';
  rank[k] = 'K';
  rank[r2] = 'R';
  return rank.join('');
}

export function chess960Fen(n) {
  const white = chess960Rank(n);
  const files = 'ABCDEFGH';
  const rooks = [...white].map((p, i) => (p === 'R' ? files[i] : '')).join('');
  // castling rights by the rooks' files: plain in any reading
  const rights = rooks[1] + rooks[0] + rooks[1].toLowerCase() + rooks[0].toLowerCase();
  return `${white.toLowerCase()}/pppppppp/8/8/8/8/PPPPPPPP/${white} w ${rights} - 0 1`;
}
