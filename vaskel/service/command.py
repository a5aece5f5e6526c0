"""``vaskel serve``: starts the service on uvicorn.

Binds the socket itself, so that the address it prints on stderr is the
one it listens on (port 0 picks a free port).
"""

from __future__ import annotations

import argparse
import os
import socket
import sys
from collections.abc import Callable, Sequence

from ..cli import parse_limits


def _count(minimum: int) -> Callable[[str], int]:
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"expected an integer: {text}") from None
        if value < minimum:
            raise argparse.ArgumentTypeError(f"must be at least {minimum}: {text}")
        return value

    return parse


def parser(prog: str) -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=prog,
        description="Serve the validator over HTTP: a page for people at / and a JSON API under /api "
        "(its OpenAPI description at /openapi.json).",
    )
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default: 127.0.0.1, this machine only)")
    parser.add_argument("--port", type=_count(0), default=8000, help="port (default: 8000; 0 picks a free one)")
    parser.add_argument("--jobs", type=_count(1), help="validations run at the same time (default: the CPUs)")
    parser.add_argument(
        "--queue",
        type=_count(0),
        help="uploads admitted beyond those being validated, before others are turned away with 503 "
        "(default: 8 per job)",
    )
    parser.add_argument(
        "--limits",
        action="append",
        default=[],
        metavar="KEY=VALUE",
        help="a safety limit, e.g. max_input_size=1048576 (repeatable, or comma-separated)",
    )
    parser.add_argument(
        "--max-upload",
        type=_count(0),
        metavar="BYTES",
        help="largest file accepted (default: the max_input_size limit)",
    )
    return parser


def url(host: str, port: int) -> str:
    return f"http://[{host}]:{port}/" if ":" in host else f"http://{host}:{port}/"


def listen(host: str, port: int) -> socket.socket:
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, port))
    sock.listen(128)
    sock.set_inheritable(True)
    return sock


def main(argv: Sequence[str], prog: str = "vaskel serve") -> int:
    arguments = parser(prog)
    args = arguments.parse_args(argv)
    try:
        limits = parse_limits(args.limits)
    except ValueError as error:
        arguments.error(f"--limits: {error}")
    try:
        import uvicorn

        from .app import Settings, create_app
    except ImportError as error:
        print(f"{prog}: the service needs the serve extra (pip install 'vaskel[serve]'): {error}", file=sys.stderr)
        return 2
    jobs = args.jobs or os.cpu_count() or 1
    queue = args.queue if args.queue is not None else 8 * jobs
    settings = Settings(jobs=jobs, queue=queue, limits=limits, max_upload=args.max_upload)
    try:
        sock = listen(args.host, args.port)
    except OSError as error:
        print(f"{prog}: cannot listen on {args.host}:{args.port}: {error}", file=sys.stderr)
        return 2
    address = url(args.host, sock.getsockname()[1])
    print(
        f"vaskel: serving on {address} ({jobs} job(s), {queue} queued, uploads up to {settings.upload_limit} bytes)",
        file=sys.stderr,
        flush=True,
    )
    config = uvicorn.Config(
        create_app(settings),
        # Connections beyond validations and queued uploads are answered 503
        # by the server before they reach the application.
        limit_concurrency=4 * (jobs + queue) + 64,
        timeout_graceful_shutdown=10,
    )
    uvicorn.Server(config).run(sockets=[sock])
    return 0
