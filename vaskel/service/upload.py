"""Reading one uploaded PDF into memory under a size limit.

The body is either the PDF itself (any content type but multipart) or a
multipart form whose field ``file`` holds it. Bytes are counted as they
arrive, so an upload over the limit is refused as soon as it crosses it,
whatever the client announced; nothing is written to disk.
"""

from __future__ import annotations

import asyncio
from collections.abc import Awaitable, Callable, MutableMapping
from dataclasses import dataclass
from typing import Any

from python_multipart.exceptions import MultipartParseError
from python_multipart.multipart import MultipartParser, parse_options_header

Receive = Callable[[], Awaitable[MutableMapping[str, Any]]]

# Room a multipart body may take beyond the file itself: boundaries, part
# headers, small extra fields.
MULTIPART_ALLOWANCE = 64 * 1024
FIELD = b"file"


class UploadTooLarge(Exception):
    def __init__(self, limit: int, actual: int | None = None) -> None:
        self.limit = limit
        if actual is None:
            super().__init__(f"upload exceeds the {limit}-byte limit")
        else:
            super().__init__(f"upload is {actual} bytes, exceeding the {limit}-byte limit")


class BadUpload(Exception):
    """A body that holds no PDF to validate (a malformed multipart form)."""


class ClientGone(Exception):
    """The client closed the connection before its body was complete."""


class BodyTimeout(Exception):
    """No part of the body arrived for too long."""


@dataclass(frozen=True)
class Upload:
    data: bytes
    filename: str | None


def is_multipart(content_type: str | None) -> bool:
    return parse_options_header(content_type)[0] == b"multipart/form-data"


def body_limit(content_type: str | None, limit: int) -> int:
    """The most body bytes accepted for a file of at most `limit` bytes."""
    return limit + MULTIPART_ALLOWANCE if is_multipart(content_type) else limit


def clean_filename(raw: bytes | str | None) -> str | None:
    """The base name of a client's file name, short enough to show."""
    if raw is None:
        return None
    text = raw.decode("utf-8", "replace") if isinstance(raw, bytes) else raw
    text = text.replace("\\", "/").rsplit("/", 1)[-1]
    text = "".join(ch for ch in text if ch.isprintable())[:255]
    return text or None


class _FormReader:
    """Feeds a multipart body to a streaming parser and keeps the first
    part named ``file``; every other part is dropped as it is parsed."""

    def __init__(self, boundary: bytes, limit: int) -> None:
        self.limit = limit
        self.chunks: list[bytes] = []
        self.size = 0
        self.found = False
        self.filename: str | None = None
        self._keeping = False
        self._header_field = b""
        self._header_value = b""
        self._disposition: bytes | None = None
        self.parser = MultipartParser(
            boundary,
            {
                "on_part_begin": self._part_begin,
                "on_header_field": self._header_field_data,
                "on_header_value": self._header_value_data,
                "on_header_end": self._header_end,
                "on_headers_finished": self._headers_finished,
                "on_part_data": self._part_data,
                "on_part_end": self._part_end,
            },
        )

    def _part_begin(self) -> None:
        self._disposition = None
        self._keeping = False

    def _header_field_data(self, data: bytes, start: int, end: int) -> None:
        self._header_field += data[start:end]

    def _header_value_data(self, data: bytes, start: int, end: int) -> None:
        self._header_value += data[start:end]

    def _header_end(self) -> None:
        if self._header_field.lower() == b"content-disposition":
            self._disposition = self._header_value
        self._header_field = self._header_value = b""

    def _headers_finished(self) -> None:
        _, options = parse_options_header(self._disposition)
        if not self.found and options.get(b"name") == FIELD:
            self.found = self._keeping = True
            self.filename = clean_filename(options.get(b"filename"))

    def _part_data(self, data: bytes, start: int, end: int) -> None:
        if not self._keeping:
            return
        self.size += end - start
        if self.size > self.limit:
            raise UploadTooLarge(self.limit)
        self.chunks.append(data[start:end])

    def _part_end(self) -> None:
        self._keeping = False

    def write(self, chunk: bytes) -> None:
        try:
            self.parser.write(chunk)
        except MultipartParseError as error:
            raise BadUpload(f"malformed multipart body: {error}") from None

    def upload(self) -> Upload:
        try:
            self.parser.finalize()
        except MultipartParseError as error:
            raise BadUpload(f"malformed multipart body: {error}") from None
        if not self.found:
            raise BadUpload("the multipart body has no field named file")
        return Upload(b"".join(self.chunks), self.filename)


async def read_upload(receive: Receive, content_type: str | None, limit: int, idle_timeout: float) -> Upload:
    """The uploaded file, read from the ASGI `receive` channel.

    Raises UploadTooLarge as soon as more than `limit` file bytes (or the
    multipart allowance beyond them) have arrived, BadUpload for a form
    without a file, ClientGone when the client disconnects, and BodyTimeout
    when nothing arrives for `idle_timeout` seconds."""
    form: _FormReader | None = None
    if is_multipart(content_type):
        boundary = parse_options_header(content_type)[1].get(b"boundary")
        if not boundary:
            raise BadUpload("multipart body without a boundary")
        form = _FormReader(boundary, limit)
    maximum = body_limit(content_type, limit)
    chunks: list[bytes] = []
    size = 0
    while True:
        try:
            message = await asyncio.wait_for(receive(), idle_timeout)
        except asyncio.TimeoutError:
            raise BodyTimeout(f"no data received for {idle_timeout:g} seconds") from None
        if message["type"] == "http.disconnect":
            raise ClientGone()
        chunk: bytes = message.get("body", b"")
        size += len(chunk)
        if size > maximum:
            raise UploadTooLarge(limit)
        if form is not None:
            form.write(chunk)
        elif chunk:
            chunks.append(chunk)
        if not message.get("more_body", False):
            break
    if form is not None:
        return form.upload()
    return Upload(b"".join(chunks), None)
