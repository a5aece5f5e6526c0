"""The command line on bad input and bad usage: one line that says what is
wrong, and the exit status; and the small conveniences around it."""

import io
import os
import signal
import subprocess
import sys
from pathlib import Path

import pikepdf
import pytest

import vaskel
from vaskel import validate_pdf_bytes
from pdf_builder import large_document, pdfa_document

ROOT = Path(__file__).resolve().parents[3]
PROG = "python -m vaskel"


def run(*args, stdin=b"", env=None):
    return subprocess.run(
        [sys.executable, "-m", "vaskel", "--no-progress", *map(str, args)],
        cwd=ROOT,
        input=stdin,
        capture_output=True,
        check=False,
        env=None if env is None else {**os.environ, **env},
    )


def cut_short() -> bytes:
    """A PDF/A-2b document cut off before its XMP packet."""
    data = pdfa_document(2, "b")
    return data[: data.index(b"<?xpacket")]


def encrypted() -> bytes:
    """A PDF/A-2b document encrypted with a user password."""
    out = io.BytesIO()
    with pikepdf.open(io.BytesIO(pdfa_document(2, "b"))) as pdf:
        pdf.save(out, encryption=pikepdf.Encryption(user="secret", owner="owner"))
    return out.getvalue()


DAMAGED = (
    "document is damaged or cut short (its cross-reference table could not be read) and no valid profile "
    "declaration was found in what remains; validate it against an explicit profile to check what could be read"
)
ENCRYPTED = (
    "document is encrypted with a password, so its profile declaration cannot be read; "
    "validate it against an explicit profile to check what is readable without the password"
)
USAGE = f"{PROG}: error: "


@pytest.mark.parametrize(
    ("content", "args", "stdin", "line"),
    [
        # Files: {file} stands for the written file, {dir} for its folder.
        (b"", ["{file}"], b"", "{file}: could not be validated: PDF parser rejected the input: empty file"),
        (cut_short(), ["{file}"], b"", "{file}: could not be validated: " + DAMAGED),
        (encrypted(), ["{file}"], b"", "{file}: could not be validated: " + ENCRYPTED),
        (None, ["{dir}"], b"", f"{PROG}: no PDF files found in {{dir}}"),
        (None, ["-"], b"", f"{PROG}: no PDF files found in standard input"),
        (None, ["-"], b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", f"{PROG}: standard input holds binary data that is not a PDF; give paths, one a line"),
        # Usage errors keep argparse's status 2.
        (None, ["--profile", "2b", "--profile", "ua1", "x.pdf"], b"", USAGE + "argument --profile: given more than once"),
        (None, ["--jobs", "abc", "x.pdf"], b"", USAGE + "argument --jobs: expected a whole number of at least 1, not 'abc'"),
        (
            None,
            ["--profile", "2", "x.pdf"],
            b"",
            USAGE + "argument --profile: unknown validation profile: 2 "
            "(valid: 1b, 1a, 2b, 2a, 2u, 3b, 3a, 3u, ua1, also written as PDF/A-2b, pdfa-2b, PDF/UA-1, ...)",
        ),
        (None, ["--list-rules", "x.pdf"], b"", USAGE + "--list-rules takes no PATH"),
    ],
    ids=["empty", "cut-short", "encrypted", "empty-folder", "empty-stdin", "binary-stdin", "profile-twice", "jobs", "profile", "list-rules"],
)
def test_bad_input_gives_one_line_and_status_2(tmp_path, content, args, stdin, line):
    folder = tmp_path / "folder"
    folder.mkdir()
    (folder / "notes.txt").write_text("not a PDF\n")
    file = folder / "document.pdf"
    if content is not None:
        file.write_bytes(content)
    args = [arg.format(file=file, dir=folder) for arg in args]
    result = run(*args, stdin=stdin)
    assert result.stderr.decode().splitlines()[-1] == line.format(file=file, dir=folder)
    assert result.stdout == b""
    assert result.returncode == 2


@pytest.mark.parametrize(("content", "note"), [(cut_short(), "damaged or cut short"), (encrypted(), "encrypted")])
def test_a_damaged_file_validated_against_a_profile_says_so_above_its_report(write_pdf, content, note):
    path = write_pdf(content)
    result = run("--profile", "2b", path)
    lines = result.stdout.decode().splitlines()
    assert lines[0] == f"File: {path}" and lines[1].startswith("Note: ") and note in lines[1]
    assert lines[2] == "PDF/A validation" and lines[-1] == "Verdict: not compliant"
    assert result.returncode == 1


def test_pdf_on_standard_input_is_validated_as_one_document():
    data = pdfa_document(2, "b")
    result = run("--json", "-", stdin=data)
    expected = validate_pdf_bytes(data).to_json().replace("{", '{"file":"<stdin>",', 1)
    assert result.stdout.decode() == expected + "\n"
    assert result.returncode == 0


def test_dask_scheduler_out_of_reach_is_one_line():
    pytest.importorskip("distributed")
    result = run("--dask", "tcp://127.0.0.1:9", "x.pdf", env={"DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT": "1s"})
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"{PROG}: cannot reach the Dask scheduler at tcp://127.0.0.1:9: ")
    assert result.returncode == 2


def test_dask_not_installed_is_one_line(tmp_path):
    # Dask made unimportable for the child process.
    (tmp_path / "distributed.py").write_text("raise ImportError('no Dask here')\n")
    result = run("--dask", "tcp://127.0.0.1:9", "x.pdf", env={"PYTHONPATH": f"{tmp_path}{os.pathsep}{ROOT}"})
    assert result.stderr.decode() == f"{PROG}: --dask needs Dask: pip install vaskel[dask]\n"
    assert result.returncode == 2


def test_version():
    result = run("--version")
    assert result.stdout.decode() == f"vaskel {vaskel.__version__}\n" and result.returncode == 0


def test_rule_table_into_a_closed_pipe_ends_quietly():
    process = subprocess.Popen(
        [sys.executable, "-m", "vaskel", "--list-rules"], cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    assert process.stdout.readline().startswith(b"PDF")
    process.stdout.close()  # as `| head -1` does
    assert process.stderr.read() == b""
    assert process.wait() == 0


def test_interrupt_stops_with_the_summary_of_the_files_done(tmp_path):
    data = large_document(pages=40, content_repeats=400)
    for index in range(40):
        (tmp_path / f"{index:02d}.pdf").write_bytes(data)
    process = subprocess.Popen(
        [sys.executable, "-m", "vaskel", "--no-progress", "--json", "--jobs", "1", "--profile", "2b", str(tmp_path)],
        cwd=ROOT,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        # Ctrl-C as at a terminal, even when this runs with SIGINT ignored.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    assert process.stdout.readline()  # a file is done
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=60)
    lines = err.decode().splitlines()
    assert lines[0].startswith("interrupted after ") and lines[0].endswith(" of 40 file(s)")
    done = int(lines[0].split()[2])
    assert 1 <= done < 40 and lines[1].startswith(f"{done} file(s): ")
    assert len(out.splitlines()) + 1 == done
    assert process.returncode == 130


def test_vaskel_check_help_goes_to_stdout():
    program = Path(os.environ.get("VASKEL_BUILD_DIR", ROOT / "build")) / "vaskel-check"
    if not program.exists():
        pytest.skip("vaskel-check is not built")
    result = subprocess.run([program, "--help"], capture_output=True, text=True, check=False)
    assert result.stdout.startswith("usage: vaskel-check ") and result.stderr == "" and result.returncode == 0
