#!/usr/bin/env python3
"""Checks that the engine's includes keep its layers apart.

- pdf/ (the object reader) includes only pdf/.
- The engine's base types (model, report, errors, limits, text forms, object
  resolution, ...) include only pdf/ and each other: no area.
- An area includes pdf/, the engine's base types, its own files and, of
  another area, only the public header <area>/<area>.hpp; never the
  pipeline (validation, preparation, inspection, rule driver, loading).
- The pipeline may include anything.
- No include cycle between files.

Prints every violation and exits 1 when there is one.
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1] / "src" / "vaskel_validation"
PIPELINE = {"validation", "preparation", "inspection", "rule_driver", "loading"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer(path: str) -> str:
    area, _, name = path.partition("/")
    if area == "engine":
        return "pipeline" if Path(name).stem in PIPELINE else "base"
    return area


def allowed(source: str, target: str) -> bool:
    source_layer, target_layer = layer(source), layer(target)
    target_area = target.partition("/")[0]
    if source_layer == "pdf":
        return target_layer == "pdf"
    if target_layer == "pdf":
        return True
    if source_layer == "base":
        return target_layer == "base"
    if source_layer == "pipeline":
        return True
    # an area
    if target_layer in ("base", source_layer):
        return True
    if target_layer == "pipeline":
        return False
    return target == f"{target_area}/{target_area}.hpp"


def main() -> int:
    files = sorted(p.relative_to(ROOT).as_posix() for p in ROOT.rglob("*") if p.suffix in (".hpp", ".cpp"))
    known = set(files)
    graph: dict[str, list[str]] = {}
    problems = []
    for source in files:
        targets = INCLUDE.findall((ROOT / source).read_text())
        graph[source] = [t for t in targets if t in known]
        for target in targets:
            if target not in known:
                problems.append(f"{source}: includes {target}, which is not an engine file")
            elif not allowed(source, target):
                problems.append(f"{source}: includes {target} ({layer(source)} may not reach {layer(target)})")

    # Cycles: depth-first search with colours.
    state: dict[str, int] = {}
    stack: list[str] = []

    def visit(node: str) -> None:
        state[node] = 1
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] + [nxt]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in files:
        if node not in state:
            visit(node)

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"layers hold: {len(files)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
