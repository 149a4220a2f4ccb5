"""A loopback HTTP/1.1 server for the tests of everything that downloads:
it serves the files of one folder (HEAD, and GET of a single byte range with
206 and Content-Range, or of the whole file), answers scripted routes (a
status, a content type, a redirect, extra headers, a delay before the
answer, a body that breaks off or stalls), counts every request and the range requests apart, and can be told
to answer everything slowly. Its range mode says what a file's Range
header gets: "honour" (206 with the range), "ignore" (200 with the whole
file) or "garble" (206 with a Content-Range that names other bytes). It
counts the body bytes of the files it serves. It listens on 127.0.0.1
only."""
import http.server
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path


# How often the serving loop looks for a shutdown request: close() waits for
# the loop to see it, and at the standard library's half second every test
# that closes a server would wait that long for nothing.
SHUTDOWN_POLL_SECONDS = 0.02


@dataclass
class Route:
    body: bytes = b""
    status: int = 200
    content_type: str = None
    location: str = None
    headers: dict = field(default_factory=dict)
    delay_seconds: float = 0.0
    # Send only this many bytes of the announced body, wait stall_seconds,
    # then hang up: a body that breaks off or stalls.
    cut_after: int = None
    stall_seconds: float = 0.0


class RangeServer:
    def __init__(self, folder=None):
        self.folder = Path(folder) if folder is not None else None
        self.range_requests = 0
        self.requests = 0
        # The path and query of every request, in arrival order.
        self.paths = []
        self.delay_seconds = 0.0
        # Whether a file's HEAD answer names its version (an ETag from its
        # modification time and size), as most servers' do.
        self.etags = False
        self.range_mode = "honour"
        self.served_bytes = 0
        self.routes = {}
        self._file_bytes = {}
        self._lock = threading.Lock()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # Headers and body leave in two writes: without this, the body
            # waits for the client's delayed acknowledgement of the headers
            # (tens of milliseconds a request on loopback).
            disable_nagle_algorithm = True

            def log_message(self, *args):
                pass

            def _answer(self, status, body=b"", headers=(), send_body=True):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if send_body:
                    self.wfile.write(body)

            def _route(self):
                return owner.routes.get(self.path) or owner.routes.get(self.path.split("?", 1)[0])

            def _scripted(self, route, send_body=True):
                if route.delay_seconds:
                    time.sleep(route.delay_seconds)
                headers = []
                if route.content_type is not None:
                    headers.append(("Content-Type", route.content_type))
                if route.location is not None:
                    headers.append(("Location", route.location))
                headers.extend(route.headers.items())
                if route.cut_after is None:
                    return self._answer(route.status, route.body, headers, send_body)
                self._answer(route.status, route.body, headers, send_body=False)
                self.wfile.write(route.body[:route.cut_after])
                self.wfile.flush()
                time.sleep(route.stall_seconds)
                self.close_connection = True

            def _file(self):
                if owner.folder is None:
                    return None
                path = (owner.folder / self.path.split("?", 1)[0].lstrip("/")).resolve()
                if path.parent != owner.folder.resolve() or not path.is_file():
                    return None
                # Kept while the file is unchanged: reading a large file
                # again for every range request would cost more than serving
                # the range.
                status = path.stat()
                key = (status.st_mtime_ns, status.st_size)
                self.file_etag = f'"{status.st_mtime_ns:x}-{status.st_size:x}"'
                with owner._lock:
                    kept = owner._file_bytes.get(path)
                if kept is None or kept[0] != key:
                    kept = (key, path.read_bytes())
                    with owner._lock:
                        owner._file_bytes[path] = kept
                return kept[1]

            def do_HEAD(self):
                with owner._lock:
                    owner.requests += 1
                    owner.paths.append(self.path)
                route = self._route()
                if route is not None:
                    return self._scripted(route, send_body=False)
                data = self._file()
                if data is None:
                    return self._answer(404)
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Accept-Ranges", "bytes")
                if owner.etags:
                    self.send_header("ETag", self.file_etag)
                self.end_headers()

            def do_GET(self):
                with owner._lock:
                    owner.requests += 1
                    owner.paths.append(self.path)
                route = self._route()
                if route is not None:
                    return self._scripted(route)
                data = self._file()
                if data is None:
                    return self._answer(404)
                if owner.delay_seconds:
                    time.sleep(owner.delay_seconds)
                if "Range" not in self.headers or owner.range_mode == "ignore":
                    with owner._lock:
                        owner.served_bytes += len(data)
                    return self._answer(200, data)
                with owner._lock:
                    owner.range_requests += 1
                start, end = self.headers["Range"].split("=", 1)[1].split("-")
                start, end = int(start), int(end)
                body = data[start:end + 1]
                with owner._lock:
                    owner.served_bytes += len(body)
                named = start + 1 if owner.range_mode == "garble" else start
                self._answer(206, body, [("Content-Range", f"bytes {named}-{named + len(body) - 1}/{len(data)}")])

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, args=(SHUTDOWN_POLL_SECONDS,), daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server.server_address[1]

    def url(self, name):
        """The URL of the folder's GeoTIFF `name`.tif."""
        return f"http://127.0.0.1:{self.port}/{name}.tif"

    def url_for(self, path):
        """The URL of a path ("/a.json?x=1") on this server."""
        return f"http://127.0.0.1:{self.port}{path}"

    def route(self, path, body=b"", **answer):
        """Answers GET and HEAD of `path` (with or without a query) as told:
        status, content_type, location, headers, delay_seconds, cut_after,
        stall_seconds. Returns the
        URL (a fragment stays in the URL; clients never send it)."""
        self.routes[path.split("#", 1)[0]] = Route(body=body, **answer)
        return self.url_for(path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
