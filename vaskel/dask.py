"""Validation on a Dask cluster (``pip install vaskel[dask]``).

``validate_paths(paths)`` gives a Dask bag with one record per validation:
the objects ``vaskel --json`` prints (a report's JSON with its ``file``, or
``{"file", "profile"?, "error": {"kind", "message"}}``). Files are read on the
workers: local paths with the validator's own reader, any other fsspec URL
("s3://...", "file://...") through fsspec, read up to the input-size limit.
A document declaring both a PDF/A and a PDF/UA profile gives two records,
as on the command line.
"""

from __future__ import annotations

import os
import uuid
from collections.abc import Iterable, Iterator, Sequence
from typing import TYPE_CHECKING, Any

from . import SafetyLimits, ValidationProfile
from .batch import LIMIT_NAMES, Outcome, Source, Validator, display_path, error_outcome, profile_code, safety_limits

if TYPE_CHECKING:
    import dask.bag
    from distributed import Client

# Files per task: up to 16, enough to amortise the scheduling of a task (a
# few milliseconds, and a round trip during which the worker idles) against
# small files' validations of about as long. A shorter list is cut into
# about four tasks per worker thread, so that every thread gets some and a
# slow file does not leave the others waiting long at the end.
MAX_PARTITION_SIZE = 16
TASKS_PER_THREAD = 4
# Worker threads assumed when no client tells how many there are.
DEFAULT_THREADS = 16


def partition_size(files: int, threads: int | None = None) -> int:
    return max(1, min(MAX_PARTITION_SIZE, files // (TASKS_PER_THREAD * (threads or DEFAULT_THREADS))))


def _threads(client: Client) -> int:
    """The worker threads of `client`'s cluster."""
    return sum(client.nthreads().values())


def _is_url(path: str) -> bool:
    return "://" in path


def _limit_values(limits: SafetyLimits | dict[str, int] | None) -> dict[str, int] | None:
    """Limits as plain values: the extension's SafetyLimits is not picklable."""
    if limits is None or isinstance(limits, dict):
        return limits
    return {name: getattr(limits, name) for name in LIMIT_NAMES}


def _read_url(url: str, limits: dict[str, int] | None) -> bytes:
    import fsspec

    size = (safety_limits(limits) or SafetyLimits()).max_input_size
    with fsspec.open(url, "rb") as file:
        # One byte beyond the limit is enough for the validator to refuse it.
        data: bytes = file.read(min(size, 2**62) + 1)
    return data


def outcomes_of(path: str, validator: Validator) -> list[Outcome]:
    """The outcomes of one path or URL, computed where this runs."""
    if not _is_url(path):
        return validator.outcomes(path)
    try:
        data = _read_url(path, validator.limits)
    except OSError as error:
        return [error_outcome(path, error, validator.profile)]
    return validator.outcomes_of_bytes(path, data)


def _records(paths: Sequence[str], validator: Validator, run: str) -> list[dict[str, Any]]:
    # `run` only makes each call's tasks distinct (see validate_paths).
    return [outcome.record for path in paths for outcome in outcomes_of(path, validator)]


def _outcome_lists(paths: Sequence[tuple[str, str]], validator: Validator) -> list[list[Outcome]]:
    """Outcomes of (absolute path, name as given) pairs."""
    return [validator.outcomes(path, name) for path, name in paths]


def _validator(profile: ValidationProfile | str | None, limits: SafetyLimits | dict[str, int] | None) -> Validator:
    code = None
    if profile is not None:
        text = profile.value if isinstance(profile, ValidationProfile) else profile
        code = profile_code(text)
        if code is None:
            raise ValueError(f"unknown validation profile: {text}")
    return Validator(code, _limit_values(limits))


def validate_paths(
    paths: Iterable[str | os.PathLike[str]],
    client: Client | None = None,
    profile: ValidationProfile | str | None = None,
    limits: SafetyLimits | None = None,
) -> dask.bag.Bag:
    """One record per validation of `paths` (local paths or fsspec URLs), as
    a Dask bag in the order of `paths`. With a `client`, the work starts on
    its cluster at once (the bag is persisted there); without one, the bag
    is lazy and runs on the scheduler in use when it is computed."""
    import dask.bag

    names = [os.fspath(path) for path in paths]
    validator = _validator(profile, limits)
    threads = _threads(client) if client is not None else None
    partitions = max(1, -(-len(names) // partition_size(len(names), threads)))
    # Files change on disk: a fresh run token keeps the cluster from handing
    # back the results of an earlier call over the same paths.
    run = uuid.uuid4().hex
    bag = dask.bag.from_sequence(names, npartitions=partitions).map_partitions(_records, validator, run)
    if client is not None:
        bag = client.persist(bag)
    return bag


FLAT_COLUMNS = {
    "file": "string",
    "profile": "string",
    "compliant": "boolean",
    "rules_total": "Int64",
    "rules_passed": "Int64",
    "rules_failed": "Int64",
    "rules_not_checked": "Int64",
    "checks_failed": "Int64",
    "failed_rules": "string",
    "error_kind": "string",
    "error_message": "string",
}


def flat_record(record: dict[str, Any]) -> dict[str, Any]:
    """A record as one row of scalar columns (FLAT_COLUMNS), for data frames
    and Parquet: the failing rule ids joined with spaces."""
    rules = record.get("rules") or {}
    error = record.get("error") or {}
    failures = record.get("failures")
    return {
        "file": record.get("file"),
        "profile": record.get("profile"),
        "compliant": record.get("compliant"),
        "rules_total": rules.get("total"),
        "rules_passed": rules.get("passed"),
        "rules_failed": rules.get("failed"),
        "rules_not_checked": rules.get("not_checked"),
        "checks_failed": (record.get("checks") or {}).get("failed"),
        "failed_rules": None if failures is None else " ".join(failure["rule"] for failure in failures),
        "error_kind": error.get("kind"),
        "error_message": error.get("message"),
    }


def cluster_outcomes(address: str, sources: Sequence[Source], validator: Validator) -> Iterator[list[Outcome]]:
    """The outcomes of `sources` computed on the cluster at `address`, in
    order, one partition at a time (for ``vaskel --dask``)."""
    from distributed import Client

    with Client(address) as client:
        pending: list[Any] = []
        size = partition_size(len(sources), _threads(client))
        for start in range(0, len(sources), size):
            chunk = sources[start : start + size]
            # Workers need not share this process's working directory.
            listed = [(os.path.abspath(source.path), display_path(source.path)) for source in chunk if source.error is None]
            pending.append((chunk, client.submit(_outcome_lists, listed, validator, pure=False)))
        for chunk, future in pending:
            computed = iter(future.result())
            for source in chunk:
                yield validator.source_outcomes(source) if source.error is not None else next(computed)
