// Bundles the page for a folder that works offline:
//   node build.mjs OUT_DIR
// writes OUT_DIR/page.js (the page and its npm packages in one module) and
// OUT_DIR/page.css (the board's styles and the page's own).
import { build } from 'esbuild';
import { mkdirSync, readFileSync, writeFileSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error('usage: node build.mjs OUT_DIR');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
await build({
  entryPoints: [join(here, 'src/main.js')],
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'es2020',
  outfile: join(out, 'page.js'),
  // the wrapper stays a file of its own, loaded beside the page
  external: ['../engine/quorlen.mjs'],
  logLevel: 'warning',
});
// the bundle imports the wrapper from the folder itself
const page = join(out, 'page.js');
writeFileSync(page, readFileSync(page, 'utf8').replace('"../engine/quorlen.mjs"', '"./quorlen.mjs"'));
const assets = join(here, 'node_modules/chessground/assets');
const css = ['chessground.base.css', 'chessground.brown.css', 'chessground.cburnett.css']
  .map((f) => readFileSync(join(assets, f), 'utf8'));
css.push(readFileSync(join(here, 'style.css'), 'utf8'));
writeFileSync(join(out, 'page.css'), css.join('\n'));
copyFileSync(join(here, 'index.html'), join(out, 'index.html'));
for (const f of ['quorlen.mjs', 'quorlen-worker.js']) copyFileSync(join(here, 'engine', f), join(out, f));
