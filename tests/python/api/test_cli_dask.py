"""vaskel.dask on a local cluster of two worker processes: the same records
as the single-process run, for paths, file:// URLs and ``vaskel --dask``."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("dask.bag")
distributed = pytest.importorskip("distributed")

from vaskel import SafetyLimits  # noqa: E402
from vaskel.batch import Validator  # noqa: E402
from vaskel.dask import flat_record, partition_size, validate_paths  # noqa: E402
from pdf_builder import minimal_pdf, pdfa_document, pdfua_document  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
REAL = sorted((ROOT / "tests" / "data" / "real").glob("*.pdf"))


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None, silence_logs=40
    ) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def paths(tmp_path_factory):
    """The real test documents, a few generated ones, garbage and a missing file."""
    folder = tmp_path_factory.mktemp("dask")
    generated = {
        "pdfa1b.pdf": pdfa_document(1, "b"),
        "pdfa3u.pdf": pdfa_document(3, "u"),
        "pdfua.pdf": pdfua_document(),
        "undeclared.pdf": minimal_pdf(),
        "garbage.pdf": b"not a PDF\n",
    }
    for name, data in generated.items():
        (folder / name).write_bytes(data)
    return [str(path) for path in REAL] + [str(folder / name) for name in generated] + [str(folder / "missing.pdf")]


def local_records(paths, **options):
    validator = Validator(**options)
    return [outcome.record for path in paths for outcome in validator.outcomes(path)]


def test_cluster_records_equal_the_single_process_run(client, paths):
    expected = local_records(paths)
    assert validate_paths(paths, client=client).compute() == expected
    # A dual-declared LibreOffice export gives two records, one per profile.
    dual = str(ROOT / "tests" / "data" / "real" / "lo-writer-pdfua-pdfa2b.pdf")
    assert [record["profile"] for record in expected if record["file"] == dual] == ["2b", "ua1"]


def test_profile_and_limits_reach_the_workers(client, paths):
    limits = SafetyLimits(max_input_size=10_000)
    got = validate_paths(paths[:6], client=client, profile="PDF/UA-1", limits=limits).compute()
    assert got == local_records(paths[:6], profile="ua1", limits={"max_input_size": 10_000})
    assert any(record.get("error", {}).get("kind") == "SafetyLimitError" for record in got)


def test_urls_are_read_on_the_workers(client, paths):
    urls = [Path(path).as_uri() for path in paths[:3]] + ["file:///nonexistent/missing.pdf"]
    got = validate_paths(urls, client=client).compute()
    expected = local_records(paths[:3])
    for record in expected:
        record["file"] = Path(record["file"]).as_uri()
    assert got[:-1] == expected
    assert got[-1]["file"] == urls[-1] and got[-1]["error"]["kind"] == "FileNotFoundError"


def test_flat_records_have_one_scalar_per_column(paths):
    records = local_records(paths[-3:])
    rows = [flat_record(record) for record in records]
    assert rows[0]["error_kind"] == "ProfileError" and rows[0]["compliant"] is None
    assert rows[1]["error_kind"] == "ParseError" and rows[1]["failed_rules"] is None
    assert all(not isinstance(value, (dict, list)) for row in rows for value in row.values())


def test_command_line_on_the_cluster(client, paths):
    arguments = ["--json", *paths[10:]]
    local = subprocess.run([sys.executable, "-m", "vaskel", *arguments], cwd=ROOT, capture_output=True, text=True)
    remote = subprocess.run(
        [sys.executable, "-m", "vaskel", "--dask", client.scheduler.address, *arguments],
        cwd=ROOT,
        capture_output=True,
        text=True,
    )
    assert remote.returncode == local.returncode == 2
    assert [json.loads(line) for line in remote.stdout.splitlines()] == [
        json.loads(line) for line in local.stdout.splitlines()
    ]
    assert remote.stderr == local.stderr


@pytest.mark.parametrize(
    ("files", "threads", "expected"),
    [
        (50, 2, 6),  # a short list on a small cluster: about four tasks per thread
        (3, 2, 1),  # never an empty task
        (50, 100, 1),  # more threads than files: one file per task
        (10_000, 2, 16),  # long lists: at most 16 files per task
        (1_000, None, 15),  # threads not known: sized for 16
    ],
)
def test_partition_size_spreads_files_over_the_worker_threads(files, threads, expected):
    assert partition_size(files, threads) == expected
