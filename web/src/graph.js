// The score over the game: one point a ply, White's advantage up, cut at
// five pawns; mates at the edges.
export function drawGraph(canvas, scores, plies, current) {
  const ctx = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height;
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = '#2b2b2b';
  ctx.fillRect(0, 0, w, h / 2);
  ctx.fillStyle = '#e8e8e8';
  ctx.fillRect(0, h / 2, w, h / 2);
  const x = (ply) => (plies > 0 ? (ply / plies) * (w - 8) + 4 : w / 2);
  const y = (s) => {
    const cp = s.mate !== undefined ? (s.mate > 0 ? 500 : -500) : Math.max(-500, Math.min(500, s.cp));
    return h / 2 - (cp / 500) * (h / 2 - 4);
  };
  ctx.strokeStyle = '#d59020';
  ctx.lineWidth = 2;
  ctx.beginPath();
  let drawn = 0;
  for (let ply = 0; ply <= plies; ply++) {
    const s = scores[ply];
    if (!s) continue;
    if (drawn++ === 0) ctx.moveTo(x(ply), y(s));
    else ctx.lineTo(x(ply), y(s));
  }
  ctx.stroke();
  ctx.strokeStyle = '#3a7bd5';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(x(current), 0);
  ctx.lineTo(x(current), h);
  ctx.stroke();
  canvas.dataset.points = String(drawn);
}
