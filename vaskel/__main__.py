"""Command line: ``python -m vaskel [--profile P] [--json] [--jobs N] FILE...``

Prints the text report of every file (reports separated by a blank line), or
with ``--json`` one compact JSON report per line, in the order of the
arguments. Files are validated on a thread pool; the validator releases the
interpreter lock, so they run in parallel.

Exit status: 2 when at least one file could not be validated (its error goes to
stderr, prefixed with the file name, and the other files are still
validated); else 1 when at least one file has failures; else 3 when some rules
of a file's profile are not checked yet, so that compliance cannot be
established; else 0: every file is compliant.
"""

import argparse
import concurrent.futures
import os
import sys

from . import ValidationError, validate_pdf


def _positive_int(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {text}")
    return value


def _parser():
    parser = argparse.ArgumentParser(
        prog="python -m vaskel",
        description="Validate PDF files against a PDF/A or PDF/UA profile.",
    )
    parser.add_argument(
        "--profile",
        help="profile such as 2b, PDF/A-3u or ua1 (default: the profile the document declares)",
    )
    parser.add_argument("--json", action="store_true", help="print one JSON report per line")
    parser.add_argument(
        "--jobs", type=_positive_int, help="number of files validated at the same time"
    )
    parser.add_argument("files", nargs="+", metavar="FILE")
    return parser


def _validate(path, profile):
    try:
        return validate_pdf(path, profile=profile), None
    except (ValidationError, OSError, ValueError) as error:
        # ValueError: an unknown --profile text.
        return None, error


# Exit statuses, listed from the weakest to the strongest: a batch reports
# the strongest status of its files.
COMPLIANT, NOT_ESTABLISHED, FAILED, ERROR = 0, 3, 1, 2
_SEVERITY = [COMPLIANT, NOT_ESTABLISHED, FAILED, ERROR]


def _worse(status, other):
    return max(status, other, key=_SEVERITY.index)


def main(argv=None):
    args = _parser().parse_args(argv)
    jobs = args.jobs or min(len(args.files), os.cpu_count() or 1)
    status = COMPLIANT
    printed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(lambda path: _validate(path, args.profile), args.files)
        for path, (report, error) in zip(args.files, results):
            if error is not None:
                print(f"{path}: {error}", file=sys.stderr, flush=True)
                status = ERROR
                continue
            if args.json:
                print(report.to_json(), flush=True)
            else:
                if printed:
                    sys.stdout.write("\n")
                sys.stdout.write(str(report))
                sys.stdout.flush()
                printed = True
            if report.failures:
                status = _worse(status, FAILED)
            elif not report.is_compliant:
                status = _worse(status, NOT_ESTABLISHED)
    return status


if __name__ == "__main__":
    sys.exit(main())
