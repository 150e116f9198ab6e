#!/bin/bash
# Serves the browser folder written by scripts/setup.sh --web on this machine
# only, with the headers that make the page cross-origin isolated, so that the
# engine can run threads (without them the page falls back to one thread).
#   scripts/serve-web.sh DIR [PORT] [--no-isolation]
# PORT 0 takes a free one; the address is printed on the first line.
set -e
[ -n "$1" ] && [ -d "$1" ] || { echo "usage: scripts/serve-web.sh DIR [PORT] [--no-isolation]" >&2; exit 2; }
DIR=$(cd "$1" && pwd)
PORT=${2:-8960}
ISOLATE=1
[ "$3" = "--no-isolation" ] && ISOLATE=0
case "$PORT" in *[!0-9]*) echo "serve-web.sh: PORT must be a number" >&2; exit 2 ;; esac
exec python3 - "$DIR" "$PORT" "$ISOLATE" <<'PY'
import functools, http.server, io, os, re, sys

folder, port, isolate = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".mjs": "text/javascript"}

    # Byte ranges, so that the engine reads parts of the bitbase files; one
    # range a request, as the engine asks.
    def send_head(self):
        rng = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", "").strip())
        path = self.translate_path(self.path)
        if not rng or not os.path.isfile(path):
            return super().send_head()
        f = open(path, "rb")
        size = os.fstat(f.fileno()).st_size
        first, last = int(rng.group(1)), int(rng.group(2) or size - 1)
        if first >= size or last < first:
            f.close()
            self.send_error(416, "Range Not Satisfiable")
            return None
        last = min(last, size - 1)
        f.seek(first)
        data = f.read(last - first + 1)
        f.close()
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        return io.BytesIO(data)

    def end_headers(self):
        self.send_header("Accept-Ranges", "bytes")
        if isolate:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=folder))
print("Serving %s at http://127.0.0.1:%d/%s" % (folder, server.server_port, "" if isolate else " (not isolated)"),
      flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
