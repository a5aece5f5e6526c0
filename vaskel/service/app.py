"""The web application: the validation endpoint, the rule table, health,
and the page with its assets.

Work is bounded twice: a request holds one of ``jobs + queue`` places from
before its body is read until its answer is ready (so memory stays within
that many uploads), and validations run on a pool of ``jobs`` threads (the
engine releases the interpreter lock). A request that finds every place
taken is answered 503 at once with Retry-After.
"""

from __future__ import annotations

import asyncio
import concurrent.futures
import functools
import importlib.metadata
import importlib.resources
import threading
import time
import tomllib
from collections.abc import AsyncIterator, Awaitable, Callable, MutableMapping
from contextlib import asynccontextmanager
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

from fastapi import FastAPI, Query, Request
from fastapi.exceptions import RequestValidationError
from fastapi.responses import HTMLResponse, JSONResponse, Response
from fastapi.staticfiles import StaticFiles
from starlette.concurrency import run_in_threadpool
from starlette.exceptions import HTTPException as StarletteHTTPException

from .. import SafetyLimits
from ..batch import Outcome, Validator, profile_code
from . import rules
from .upload import BadUpload, BodyTimeout, ClientGone, UploadTooLarge, body_limit, clean_filename, read_upload

Scope = MutableMapping[str, Any]
Message = MutableMapping[str, Any]
ASGIApp = Callable[[Scope, Callable[[], Awaitable[Message]], Callable[[Message], Awaitable[None]]], Awaitable[None]]


UNLIMITED = 2**64 - 1


@dataclass(frozen=True)
class Settings:
    """What `vaskel serve` is started with."""

    jobs: int = 1
    queue: int = 16
    limits: dict[str, int] = field(default_factory=dict)
    max_upload: int | None = None  # None: the limits' max_input_size
    idle_timeout: float = 60.0  # seconds a body may pause before it is dropped
    retry_after: int = 2  # seconds, told to clients turned away when full

    @property
    def upload_limit(self) -> int:
        """The largest file accepted: --max-upload, else max_input_size.
        Uploads are held in memory, so an unlimited max_input_size does not
        make them unbounded: the default size applies then."""
        if self.max_upload is not None:
            return self.max_upload
        limit = self.limits.get("max_input_size", SafetyLimits.DEFAULT_MAX_INPUT_SIZE)
        return SafetyLimits.DEFAULT_MAX_INPUT_SIZE if limit >= UNLIMITED else limit


def package_version() -> str:
    try:
        return importlib.metadata.version("vaskel")
    except importlib.metadata.PackageNotFoundError:
        pass
    try:  # a checkout used without installing
        pyproject = Path(__file__).resolve().parents[2] / "pyproject.toml"
        return str(tomllib.loads(pyproject.read_text())["project"]["version"])
    except (OSError, KeyError, tomllib.TOMLDecodeError):
        return "unknown"


def error_body(kind: str, message: str) -> dict[str, Any]:
    return {"error": {"kind": kind, "message": message}}


def error_response(status: int, kind: str, message: str, headers: dict[str, str] | None = None) -> JSONResponse:
    return JSONResponse(error_body(kind, message), status_code=status, headers=headers)


class Gate:
    """Places for requests between admission and answer, and the count of
    validations running on the pool's threads."""

    def __init__(self, places: int) -> None:
        self.places = places
        self.admitted = 0
        self._running = 0
        self._lock = threading.Lock()

    def enter(self) -> bool:
        if self.admitted >= self.places:
            return False
        self.admitted += 1
        return True

    def leave(self) -> None:
        self.admitted -= 1

    @property
    def running(self) -> int:
        with self._lock:
            return self._running

    def run(self, work: Callable[[], Answer]) -> Answer:
        with self._lock:
            self._running += 1
        try:
            return work()
        finally:
            with self._lock:
                self._running -= 1


@dataclass
class Answer:
    outcomes: list[Outcome]
    pages: int | None
    seconds: float


def validate_upload(validator: Validator, name: str, data: bytes) -> Answer:
    """The command line's outcomes for uploaded bytes, with the page count
    of the document (known when a report was made) and the time taken."""
    start = time.perf_counter()
    outcomes = validator.outcomes_of_bytes(name, data)
    pages = [outcome.report.document.page_count for outcome in outcomes if outcome.report is not None]
    return Answer(outcomes, pages[0] if pages else None, time.perf_counter() - start)


def answer_response(answer: Answer) -> Response:
    """One JSON object per profile validated, as `vaskel --json` prints
    them (a list for a file validated against two profiles); 422 when the
    file could not be validated at all."""
    lines = [outcome.line for outcome in answer.outcomes]
    body = lines[0] if len(lines) == 1 else "[" + ",".join(lines) + "]"
    status = 422 if all(outcome.is_error for outcome in answer.outcomes) else 200
    headers = {"Server-Timing": f"validate;dur={answer.seconds * 1000:.1f}"}
    if answer.pages is not None:
        headers["X-Vaskel-Pages"] = str(answer.pages)
    return Response(body, status_code=status, media_type="application/json", headers=headers)


class SecurityHeaders:
    """Adds headers that keep the page to its own assets and stop browsers
    from guessing content types."""

    HEADERS = [
        (b"x-content-type-options", b"nosniff"),
        (b"referrer-policy", b"no-referrer"),
        (
            b"content-security-policy",
            b"default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
            b"form-action 'self'; frame-ancestors 'none'",
        ),
    ]

    def __init__(self, app: ASGIApp) -> None:
        self.app = app

    async def __call__(
        self, scope: Scope, receive: Callable[[], Awaitable[Message]], send: Callable[[Message], Awaitable[None]]
    ) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return

        async def send_with_headers(message: Message) -> None:
            if message["type"] == "http.response.start":
                message["headers"] = list(message.get("headers", [])) + self.HEADERS
            await send(message)

        await self.app(scope, receive, send_with_headers)


PROFILE_HELP = (
    "profile such as 2b, PDF/A-3u or ua1; absent: the profile the file declares "
    "(a file declaring both PDF/A and PDF/UA is validated against each)"
)

VALIDATE_BODY = {
    "requestBody": {
        "required": True,
        "description": "the PDF, as the raw body or as the multipart field `file`",
        "content": {
            "application/pdf": {"schema": {"type": "string", "format": "binary"}},
            "multipart/form-data": {
                "schema": {
                    "type": "object",
                    "required": ["file"],
                    "properties": {"file": {"type": "string", "format": "binary"}},
                }
            },
        },
    }
}

ERROR_SCHEMA = {
    "description": "an error",
    "content": {"application/json": {"example": error_body("ParseError", "PDF parser rejected the input: ...")}},
}


def create_app(settings: Settings) -> FastAPI:
    version = package_version()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=settings.jobs, thread_name_prefix="vaskel-validate")
    gate = Gate(settings.jobs + settings.queue)
    upload_limit = settings.upload_limit

    @asynccontextmanager
    async def lifespan(_: FastAPI) -> AsyncIterator[None]:
        yield
        pool.shutdown(wait=True, cancel_futures=True)

    app = FastAPI(
        title="vaskel",
        version=version,
        summary="PDF/A and PDF/UA conformance validation",
        docs_url=None,  # the interactive viewers load scripts from elsewhere
        redoc_url=None,
        lifespan=lifespan,
    )
    app.add_middleware(SecurityHeaders)
    app.state.settings = settings
    app.state.gate = gate

    @app.exception_handler(RequestValidationError)
    async def bad_request(_: Request, error: RequestValidationError) -> JSONResponse:
        details = "; ".join(
            f"{'.'.join(str(part) for part in item.get('loc', ()))}: {item.get('msg', '')}" for item in error.errors()
        )
        return error_response(400, "BadRequest", details or "bad request")

    @app.exception_handler(StarletteHTTPException)
    async def http_error(_: Request, error: StarletteHTTPException) -> JSONResponse:
        kinds = {404: "NotFound", 405: "MethodNotAllowed"}
        return error_response(
            error.status_code, kinds.get(error.status_code, "HTTPError"), str(error.detail), dict(error.headers or {})
        )

    @app.exception_handler(Exception)
    async def internal_error(_: Request, error: Exception) -> JSONResponse:
        # A fault of the service itself, not of the request: still JSON.
        return error_response(500, "InternalError", f"{type(error).__name__}: {error}")

    @app.get("/health", summary="Whether the service is up, its version and its load")
    async def health() -> dict[str, Any]:
        return {
            "status": "ok",
            "version": version,
            "jobs": settings.jobs,
            "queue": settings.queue,
            "admitted": gate.admitted,
            "running": gate.running,
            "max_upload": upload_limit,
        }

    @app.get(
        "/api/rules",
        summary="The rule table",
        description="Every rule with its category, the profiles that check it and whether it is checked; "
        "with `profile`, the rules of that profile under the ids its reports use.",
        responses={400: ERROR_SCHEMA, 503: ERROR_SCHEMA},
    )
    async def rule_list(profile: str | None = Query(None, description="profile such as 2b or ua1")) -> Response:
        code = None
        if profile is not None:
            code = profile_code(profile)
            if code is None:
                return error_response(400, "ValueError", f"unknown validation profile: {profile}")
        try:
            listed = await run_in_threadpool(rules.listing, code)
        except rules.Unavailable as error:
            return error_response(503, "RulesUnavailable", str(error))
        return JSONResponse(listed)

    @app.post(
        "/api/validate",
        summary="Validate one PDF",
        description="The JSON object `vaskel --json` prints for the file: a list of two when the file declares "
        "both a PDF/A and a PDF/UA profile. 422 when the file could not be validated (`error.kind`: "
        "ParseError, SafetyLimitError, ProfileError). The page count and the time taken come in the "
        "`X-Vaskel-Pages` and `Server-Timing` headers.",
        openapi_extra=VALIDATE_BODY,
        responses={
            200: {"description": "the report(s)"},
            400: ERROR_SCHEMA,
            408: ERROR_SCHEMA,
            413: ERROR_SCHEMA,
            422: ERROR_SCHEMA,
            503: ERROR_SCHEMA,
        },
    )
    async def validate(
        request: Request,
        profile: str | None = Query(None, description=PROFILE_HELP),
        lazy: bool = Query(False, description="only the yes/no answer, stopping at the first failure"),
        name: str | None = Query(None, description="the file name to report for a raw body"),
    ) -> Response:
        code = None
        if profile is not None:
            code = profile_code(profile)
            if code is None:
                return error_response(400, "ValueError", f"unknown validation profile: {profile}")
        content_type = request.headers.get("content-type")
        declared = request.headers.get("content-length", "")
        if declared.isdigit() and int(declared) > body_limit(content_type, upload_limit):
            return error_response(413, "UploadTooLarge", str(UploadTooLarge(upload_limit, int(declared))))
        if not gate.enter():
            return error_response(
                503,
                "Busy",
                "every validation place is taken; retry later",
                {"Retry-After": str(settings.retry_after)},
            )
        try:
            try:
                upload = await read_upload(request.receive, content_type, upload_limit, settings.idle_timeout)
            except UploadTooLarge as error:
                return error_response(413, "UploadTooLarge", str(error))
            except BadUpload as error:
                return error_response(400, "BadRequest", str(error))
            except BodyTimeout as error:
                return error_response(408, "Timeout", str(error))
            except ClientGone:
                return error_response(400, "ClientGone", "the client closed the connection during the upload")
            filename = upload.filename or clean_filename(name) or "upload.pdf"
            validator = Validator(code, settings.limits or None, lazy)
            work = functools.partial(validate_upload, validator, filename, upload.data)
            del upload
            try:
                answer = await _run_unless_gone(pool, gate, work, request)
            except MemoryError:
                return error_response(
                    503, "OutOfMemory", "the server ran out of memory; retry later", {"Retry-After": str(settings.retry_after)}
                )
            if answer is None:
                return error_response(400, "ClientGone", "the client closed the connection before the answer")
            return answer_response(answer)
        finally:
            gate.leave()

    index = importlib.resources.files(__package__).joinpath("static", "index.html").read_text(encoding="utf-8")

    @app.get("/", response_class=HTMLResponse, include_in_schema=False)
    async def page() -> HTMLResponse:
        return HTMLResponse(index)

    app.mount("/assets", StaticFiles(packages=[(__package__, "static")]), name="assets")
    return app


async def _run_unless_gone(
    pool: concurrent.futures.ThreadPoolExecutor, gate: Gate, work: Callable[[], Answer], request: Request
) -> Answer | None:
    """Runs `work` on the pool while watching the connection: a client that
    leaves before its validation starts takes the validation with it; one
    that leaves during it gets nothing, but the place is kept until the
    thread is done, so the bound on work in progress holds."""
    future = pool.submit(gate.run, work)
    job: asyncio.Future[Any] = asyncio.wrap_future(future)
    gone: asyncio.Future[Any] = asyncio.ensure_future(request.receive())
    try:
        while True:
            await asyncio.wait({job, gone}, return_when=asyncio.FIRST_COMPLETED)
            if job.done():
                return future.result()
            if gone.result().get("type") == "http.disconnect":
                break
            gone = asyncio.ensure_future(request.receive())
    finally:
        gone.cancel()
    if not future.cancel():
        await job
    return None
