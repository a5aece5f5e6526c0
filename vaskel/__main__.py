"""``python -m vaskel``: the command line of vaskel.cli."""

import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main(prog="python -m vaskel"))
