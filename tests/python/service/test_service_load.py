"""The service under load and under misbehaving clients, on 127.0.0.1:
every request gets its right answer, and no client can stall the others.
Bounds are generous; times and memory are printed, never asserted."""

import asyncio
import concurrent.futures
import json
import threading
import time

import httpx
import pytest

from vaskel.batch import Validator
from vaskel.service.upload import BodyTimeout, read_upload
from serving import REAL, Server, connect, multipart, read_response, request_head

FIXTURES = [
    REAL / name
    for name in (
        "gs-pdfwrite-pdfa2b.pdf",
        "lo-writer-pdfa1b.pdf",
        "lo-writer-pdfua-pdfa2b.pdf",  # two reports
        "typst-report-pdfua.pdf",
        "weasyprint-report-pdfa2b.pdf",
        "qpdf-linearized.pdf",  # declares nothing: 422 ProfileError
    )
]
BROKEN = {
    "empty.pdf": b"",
    "text.pdf": b"just some text, not a PDF\n" * 20,
    "truncated.pdf": (REAL / "lo-writer-pdfa1b.pdf").read_bytes()[:5000],
}


def expected_answers():
    """Each upload's name, bytes, and the status and body the command
    line's objects give for it."""
    cases = {path.name: path.read_bytes() for path in FIXTURES} | BROKEN
    answers = {}
    for name, data in cases.items():
        outcomes = Validator().outcomes_of_bytes(name, data)
        records = [outcome.record for outcome in outcomes]
        status = 422 if all(outcome.is_error for outcome in outcomes) else 200
        answers[name] = (data, status, records[0] if len(records) == 1 else records)
    return answers


def test_200_uploads_from_20_clients(capsys):
    answers = expected_answers()
    names = sorted(answers)
    uploads = [names[i % len(names)] for i in range(200)]
    wrong = []
    timings = []
    with Server("--jobs", "2", "--queue", "32") as server:
        lock = threading.Lock()
        order = iter(uploads)

        def client():
            with httpx.Client(base_url=server.url, timeout=300) as http:
                while True:
                    with lock:
                        name = next(order, None)
                    if name is None:
                        return
                    data, status, body = answers[name]
                    content, content_type = multipart(data, name)
                    start = time.perf_counter()
                    response = http.post("/api/validate", content=content, headers={"content-type": content_type})
                    timings.append(time.perf_counter() - start)
                    if response.status_code != status or response.json() != body:
                        wrong.append((name, response.status_code, response.text[:300]))

        started = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(20) as pool:
            for future in [pool.submit(client) for _ in range(20)]:
                future.result()
        elapsed = time.perf_counter() - started
        health = server.wait_idle()
        peak = server.peak_rss()
    assert not wrong, wrong[:5]
    assert len(timings) == 200
    assert health["status"] == "ok" and health["admitted"] == 0 and health["running"] == 0
    timings.sort()
    with capsys.disabled():
        print(
            f"\nservice load: 200 uploads from 20 clients in {elapsed:.1f} s "
            f"(median {timings[100] * 1000:.0f} ms, slowest {timings[-1] * 1000:.0f} ms), "
            f"server peak RSS {peak / 2**20:.0f} MiB"
        )


def send_slowly(server, data, pause, done):
    """Sends a raw upload a few bytes at a time; returns its status."""
    with connect(server) as sock:
        sock.sendall(request_head("/api/validate", {"Content-Length": str(len(data))}))
        step = max(1, len(data) // 20)
        for offset in range(0, len(data), step):
            sock.sendall(data[offset : offset + step])
            time.sleep(pause)
        done.set()
        return read_response(sock)[0]


def test_misbehaving_clients_do_not_stall_the_others():
    valid = (REAL / "gs-pdfwrite-pdfa2b.pdf").read_bytes()
    with Server("--jobs", "1", "--queue", "4", "--max-upload", "1000000") as server:
        finished = threading.Event()
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            slow = pool.submit(send_slowly, server, valid, 0.5, finished)  # about ten seconds

            # One that disconnects halfway through its body.
            with connect(server) as sock:
                sock.sendall(request_head("/api/validate", {"Content-Length": str(len(valid))}))
                sock.sendall(valid[: len(valid) // 2])
            # One far over the upload limit, sent in full without waiting.
            huge = b"%PDF-1.7\n" + b"0" * 3_000_000
            try:
                with connect(server) as sock:
                    sock.sendall(request_head("/api/validate", {"Content-Length": str(len(huge))}) + huge)
                    assert read_response(sock)[0] == 413
            except (BrokenPipeError, ConnectionResetError):
                pass  # the server may close before taking it all: also a refusal

            # Meanwhile a valid upload is answered, before the slow one is done.
            body, content_type = multipart(valid, "valid.pdf")
            response = server.client.post("/api/validate", content=body, headers={"content-type": content_type})
            assert response.status_code == 200 and response.json()["profile"] == "2b"
            assert not finished.is_set()
            assert slow.result(timeout=120) == 200
        assert server.wait_idle()["admitted"] == 0


def test_a_full_server_turns_requests_away_with_503():
    valid = (REAL / "gs-pdfwrite-pdfa2b.pdf").read_bytes()
    with Server("--jobs", "1", "--queue", "0") as server:
        # The only place is held by a client whose body is still arriving.
        sock = connect(server)
        sock.sendall(request_head("/api/validate", {"Content-Length": str(len(valid))}) + valid[:100])
        deadline = time.monotonic() + 60
        while server.health()["admitted"] == 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        response = server.client.post("/api/validate", content=valid)
        assert response.status_code == 503
        assert int(response.headers["retry-after"]) > 0
        assert response.json()["error"]["kind"] == "Busy"

        sock.sendall(valid[100:])
        status, _, body = read_response(sock)
        sock.close()
        assert status == 200 and json.loads(body)["compliant"] is not None
        server.wait_idle()
        assert server.client.post("/api/validate", content=valid).status_code == 200


def test_a_stalled_body_is_dropped():
    """A body that stops arriving ends the request after the idle timeout,
    which frees its place."""

    async def receive():
        await asyncio.sleep(3600)

    with pytest.raises(BodyTimeout):
        asyncio.run(read_upload(receive, None, 100, 0.5))
