"""Validate a folder of PDF files on a Dask cluster and write the records
to Parquet.

    pip install .[dask] "dask[dataframe]" pyarrow
    python examples/dask_parquet.py FOLDER_OR_URL_GLOB OUT_DIR [SCHEDULER_ADDRESS]

Without a scheduler address a local cluster of two worker processes is
started. FOLDER_OR_URL_GLOB is a local folder (every *.pdf below it) or an
fsspec glob such as "s3://bucket/archive/**/*.pdf"; the files are read on
the workers. Each row is one validation (a document declaring both a PDF/A
and a PDF/UA profile gives two rows); the columns are vaskel.dask.FLAT_COLUMNS.
"""

import sys
from pathlib import Path

import fsspec
from distributed import Client, LocalCluster

from vaskel.dask import FLAT_COLUMNS, flat_record, validate_paths


def pdf_paths(where: str) -> list[str]:
    if "://" not in where:
        return sorted(str(path) for path in Path(where).rglob("*") if path.suffix.lower() == ".pdf")
    filesystem, _, found = fsspec.get_fs_token_paths(where)
    return [filesystem.unstrip_protocol(path) for path in sorted(found)]


def main(where: str, out: str, address: str | None = None) -> None:
    cluster = None if address else LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None)
    with Client(address or cluster) as client:
        records = validate_paths(pdf_paths(where), client=client)
        frame = records.map(flat_record).to_dataframe(meta=FLAT_COLUMNS)
        frame.to_parquet(out, write_index=False)
        print(f"wrote {frame.shape[0].compute()} rows to {out}")
    if cluster is not None:
        cluster.close()


if __name__ == "__main__":
    main(*sys.argv[1:4])
