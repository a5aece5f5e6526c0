"""The service's endpoints on a real server: the answers are the command
line's JSON objects, and bad input gets the right status and a JSON error."""

import json
import re
import socket
import subprocess
import sys

import pytest

from vaskel import catalogue
from vaskel.service.app import Settings
from pdf_builder import minimal_pdf, pdfa_document
from serving import REAL, ROOT, Server, connect, error_of, multipart, read_response, request_head

SIMPLE = REAL / "lo-writer-pdfa1b.pdf"
DUAL = REAL / "lo-writer-pdfua-pdfa2b.pdf"  # declares PDF/A-2b and PDF/UA-1
PLAIN = REAL / "lo-writer-plain.pdf"  # declares nothing


@pytest.fixture(scope="module")
def server():
    with Server("--jobs", "2") as running:
        yield running


@pytest.fixture(scope="module")
def strict():
    """A server with a small upload limit and a small object limit."""
    with Server("--jobs", "1", "--max-upload", "100000", "--limits", "max_object_count=3") as running:
        yield running


def cli_json(*args):
    """The objects `vaskel --json ARGS` prints, by file."""
    run = subprocess.run(
        [sys.executable, "-m", "vaskel", "--json", *map(str, args)], cwd=ROOT, capture_output=True, text=True
    )
    printed = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        printed.setdefault(record["file"], []).append(record)
    return printed


def renamed(records, name):
    return [{**record, "file": name} for record in records]


def answer(response):
    data = response.json()
    return data if isinstance(data, list) else [data]


@pytest.mark.parametrize(
    "path, query",
    [
        (SIMPLE, ""),
        (DUAL, ""),
        (DUAL, "?profile=PDF/UA-1"),
        (PLAIN, "?profile=2b"),
        (PLAIN, ""),  # no declaration: a ProfileError, 422
        (REAL / "gs-pdfwrite-pdfa2b.pdf", "?lazy=true"),
    ],
)
def test_answers_are_the_command_line_objects(server, path, query):
    arguments = []
    match = re.search(r"profile=([^&]+)", query)
    if match:
        arguments += ["--profile", match.group(1)]
    if "lazy" in query:
        arguments.append("--lazy")
    expected = renamed(cli_json(*arguments, path)[str(path)], path.name)

    data = path.read_bytes()
    body, content_type = multipart(data, path.name)
    as_form = server.client.post(f"/api/validate{query}", content=body, headers={"content-type": content_type})
    separator = "&" if query else "?"
    raw = server.client.post(f"/api/validate{query}{separator}name={path.name}", content=data)

    status = 422 if all("error" in record for record in expected) else 200
    for response in (as_form, raw):
        assert response.status_code == status, response.text
        assert answer(response) == expected
        assert isinstance(response.json(), list) == (len(expected) > 1)
        assert "validate;dur=" in response.headers["server-timing"]
    if "lazy" not in query and status == 200:
        pages = subprocess.run(["qpdf", "--show-npages", str(path)], capture_output=True, text=True).stdout
        assert as_form.headers["x-vaskel-pages"] == pages.strip()


def test_unreadable_uploads_are_422_with_the_command_line_error(server, tmp_path):
    broken = tmp_path / "broken.pdf"
    broken.write_bytes(b"this is not a PDF\n")
    expected = renamed(cli_json(broken)[str(broken)], "broken.pdf")
    assert expected[0]["error"]["kind"] == "ParseError"
    for content in (broken.read_bytes(), b""):
        body, content_type = multipart(content, "broken.pdf")
        response = server.client.post("/api/validate", content=body, headers={"content-type": content_type})
        assert response.status_code == 422
        assert response.json()["error"]["kind"] == "ParseError"
        assert response.json()["error"]["message"].startswith("PDF parser rejected the input: ")
    response = server.client.post("/api/validate?name=broken.pdf", content=broken.read_bytes())
    assert [response.json()] == expected
    # A client's file name is reported without its folders.
    body, content_type = multipart(broken.read_bytes(), "..\\up/../broken.pdf")
    response = server.client.post("/api/validate", content=body, headers={"content-type": content_type})
    assert [response.json()] == expected


@pytest.mark.parametrize(
    "path, body, content_type, status, kind",
    [
        ("/api/validate?profile=pdfa-9z", b"x", None, 400, "ValueError"),
        ("/api/validate?lazy=perhaps", b"x", None, 400, "BadRequest"),
        ("/api/validate", b"--x\r\n\r\n", "multipart/form-data", 400, "BadRequest"),  # no boundary
        ("/api/validate", b"garbage", "multipart/form-data; boundary=b", 400, "BadRequest"),
        (
            "/api/validate",
            b'--b\r\nContent-Disposition: form-data; name="other"\r\n\r\nx\r\n--b--\r\n',
            "multipart/form-data; boundary=b",
            400,
            "BadRequest",
        ),
        ("/api/rules?profile=ua2", None, None, 400, "ValueError"),
        ("/nowhere", None, None, 404, "NotFound"),
    ],
)
def test_bad_requests_get_json_errors(server, path, body, content_type, status, kind):
    headers = {"content-type": content_type} if content_type else {}
    if body is None:
        response = server.client.get(path)
    else:
        response = server.client.post(path, content=body, headers=headers)
    assert response.status_code == status, response.text
    assert response.json()["error"]["kind"] == kind
    assert response.json()["error"]["message"]
    if kind == "ValueError":
        assert response.json()["error"]["message"].startswith("unknown validation profile: ")


def test_limits_of_the_server(strict):
    # A safety limit reached during validation.
    body, content_type = multipart(pdfa_document(2, "b"))
    response = strict.client.post("/api/validate", content=body, headers={"content-type": content_type})
    assert response.status_code == 422
    assert response.json()["error"]["kind"] == "SafetyLimitError"
    assert "exceeding the 3-object limit" in response.json()["error"]["message"]

    # A file of exactly the upload limit is read; one byte more is refused,
    # as a raw body and as a form field.
    for size, status in ((100000, 422), (100001, 413)):
        data = minimal_pdf().ljust(size, b" ")
        form, content_type = multipart(data)
        for content, headers in ((data, {}), (form, {"content-type": content_type})):
            response = strict.client.post("/api/validate", content=content, headers=headers)
            assert response.status_code == status, response.text
    assert error_of(response.content)["kind"] == "UploadTooLarge"


def test_oversized_uploads_are_refused_before_the_body_is_read(strict):
    # An announced length over the limit: refused before any body byte is sent.
    with connect(strict) as sock:
        sock.sendall(request_head("/api/validate", {"Content-Length": str(10**9)}))
        status, headers, body = read_response(sock)
    assert status == 413
    assert error_of(body)["message"] == "upload is 1000000000 bytes, exceeding the 100000-byte limit"

    # A body without a length is counted as it arrives: refused once it has
    # crossed the limit, while the client still has most of it to send.
    with connect(strict) as sock:
        sock.sendall(request_head("/api/validate", {"Transfer-Encoding": "chunked"}))
        chunk = b"%" * 8192
        sent, status = 0, None
        while sent < 10 * 100000:
            try:
                sock.sendall(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except (BrokenPipeError, ConnectionResetError):
                break
            sent += len(chunk)
            sock.settimeout(0.05)
            try:
                status, _, body = read_response(sock)
                break
            except (TimeoutError, socket.timeout):
                pass
            finally:
                sock.settimeout(60)
    assert status == 413
    assert 100000 < sent < 2 * 100000
    assert error_of(body)["kind"] == "UploadTooLarge"
    assert strict.wait_idle()["admitted"] == 0


def test_health_rules_openapi_and_page(server):
    health = server.health()
    assert health["status"] == "ok" and re.fullmatch(r"\d+\.\d+\.\d+.*", health["version"])
    assert health["jobs"] == 2

    rules = server.client.get("/api/rules").json()
    assert {"rule", "category", "profiles", "checked"} <= set(rules[0])
    of_2b = server.client.get("/api/rules", params={"profile": "PDF/A-2b"}).json()
    assert of_2b and all(rule["rule"].startswith("PDFA2B-") and rule["profiles"] == ["2b"] for rule in of_2b)
    header = next(rule for rule in of_2b if rule["rule"] == "PDFA2B-HEADER-001")
    entry = catalogue.lookup("PDFA2B-HEADER-001")
    assert header["title"] == entry.title and header["explanation"] == entry.explanation
    assert header["clause"] == entry.clause("2b").citation

    paths = server.client.get("/openapi.json").json()["paths"]
    assert {"/api/validate", "/api/rules", "/health"} <= set(paths)
    assert "multipart/form-data" in paths["/api/validate"]["post"]["requestBody"]["content"]

    page = server.client.get("/")
    assert page.status_code == 200 and page.headers["content-type"].startswith("text/html")
    assert "default-src 'self'" in page.headers["content-security-policy"]
    assets = re.findall(r'(?:href|src)="(assets/[^"]+)"', page.text)
    assert sorted(assets) == ["assets/app.js", "assets/style.css"]
    for text in [page.text] + [server.client.get("/" + asset).text for asset in assets]:
        assert not re.search(r"(?:https?:)?//[a-z]", text.replace("http://www.w3.org", ""))


def test_serve_refuses_bad_options():
    run = subprocess.run(
        [sys.executable, "-m", "vaskel", "serve", "--limits", "max_nothing=1"], cwd=ROOT, capture_output=True, text=True
    )
    assert run.returncode == 2 and "--limits" in run.stderr


@pytest.mark.parametrize(
    "limits, max_upload, expected",
    [
        ({}, None, 268435456),
        ({"max_input_size": 5000}, None, 5000),
        ({"max_input_size": 5000}, 70, 70),
        # Uploads are held in memory: an unlimited input size keeps the default.
        ({"max_input_size": 2**64 - 1}, None, 268435456),
        ({"max_input_size": 2**64 - 1}, 2**40, 2**40),
    ],
)
def test_upload_limit(limits, max_upload, expected):
    assert Settings(limits=limits, max_upload=max_upload).upload_limit == expected
