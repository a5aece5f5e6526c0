// The table grid: regularity of row and column spans, overlapping cells and
// the headers of data cells. Every grid is bounded by the table limits
// before it is allocated.

#include <algorithm>
#include <limits>

#include "structure/structure.hpp"

namespace vaskel {

namespace {

constexpr std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

Result<void> check_grid(std::uint64_t rows, std::uint64_t columns, const SafetyLimits& limits) {
    if (columns > limits.max_table_grid_columns || rows > limits.max_table_grid_rows ||
        saturating_multiply(rows, columns) > limits.max_table_grid_cells) {
        return std::unexpected(PdfError::table_grid_limit(rows, columns, limits.max_table_grid_rows,
                                                          limits.max_table_grid_columns,
                                                          limits.max_table_grid_cells));
    }
    return {};
}

// Slots of a grid, each empty or holding the index of a cell in `cells`.
struct Grid {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<std::int32_t> slots;
    std::vector<const TableGridCell*> cells;  // placed cells, anchors set in `anchors`
    std::vector<std::pair<std::size_t, std::size_t>> anchors;

    std::int32_t at(std::size_t row, std::size_t column) const { return slots[row * columns + column]; }
};

enum class Placement : std::uint8_t { Placed, OutOfGrid, Intersection };

struct GridBuild {
    Grid grid;
    Placement stopped = Placement::Placed;  // why placing ended early, if it did
    // On an intersection: the cell placed last and the cell found in its way.
    std::optional<PdfObjectId> current;
    std::optional<PdfObjectId> found;
};

// The grid of the intersection and header checks: as wide as the first row's
// column spans, as high as the rows and every row span reach. Cells are
// placed row by row at a cursor that skips occupied slots; placing stops at
// the first cell that runs out of the grid or overlaps another.
Result<std::optional<GridBuild>> build_grid(const TableRows& rows, const SafetyLimits& limits) {
    std::optional<GridBuild> none;
    if (rows.empty()) return none;
    std::uint64_t columns = 0;
    for (const TableGridCell& cell : rows.front()) columns = saturating_add(columns, cell.column_span);
    if (columns == 0) return none;
    std::uint64_t grid_rows = rows.size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const TableGridCell& cell : rows[r]) grid_rows = std::max(grid_rows, saturating_add(r, cell.row_span));
    }
    VASKEL_TRY(checked, check_grid(grid_rows, columns, limits));
    GridBuild build;
    Grid& grid = build.grid;
    grid.rows = static_cast<std::size_t>(grid_rows);
    grid.columns = static_cast<std::size_t>(columns);
    grid.slots.assign(grid.rows * grid.columns, -1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::size_t k = 0;
        for (const TableGridCell& cell : rows[r]) {
            while (k < grid.columns && grid.at(r, k) >= 0) ++k;
            if (cell.row_span > grid.rows - r || k >= grid.columns || cell.column_span > grid.columns - k) {
                build.stopped = Placement::OutOfGrid;
                return build;
            }
            const std::size_t row_end = r + static_cast<std::size_t>(cell.row_span);
            const std::size_t column_end = k + static_cast<std::size_t>(cell.column_span);
            for (std::size_t row = r; row < row_end; ++row) {
                for (std::size_t column = k; column < column_end; ++column) {
                    const std::int32_t occupant = grid.at(row, column);
                    if (occupant >= 0) {
                        build.stopped = Placement::Intersection;
                        build.current = cell.object_id;
                        build.found = grid.cells[static_cast<std::size_t>(occupant)]->object_id;
                        return build;
                    }
                }
            }
            const auto index = static_cast<std::int32_t>(grid.cells.size());
            grid.cells.push_back(&cell);
            grid.anchors.emplace_back(r, k);
            for (std::size_t row = r; row < row_end; ++row) {
                std::fill_n(grid.slots.begin() + static_cast<std::ptrdiff_t>(row * grid.columns + k),
                            column_end - k, index);
            }
            k = column_end;
        }
    }
    return build;
}

bool connects(const TableGridCell& header, bool vertical) {
    if (!header.scope) return false;
    const std::string& scope = *header.scope;
    return scope == "Both" || scope == (vertical ? "Column" : "Row");
}

// Scans from a data cell towards the table's edge along one line of slots
// (`slot(i)` for i from the cell outwards): empty slots are skipped, data
// cells before any header too; a header with a matching scope connects; the
// first non-header after a run of headers ends the scan.
template <class Slot>
bool scan_connects(const Grid& grid, std::size_t count, Slot&& slot, bool vertical) {
    bool in_headers = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t occupant = slot(i);
        if (occupant < 0) continue;
        const TableGridCell& cell = *grid.cells[static_cast<std::size_t>(occupant)];
        if (cell.standard_type == "TH") {
            in_headers = true;
            if (connects(cell, vertical)) return true;
        } else if (in_headers) {
            return false;
        }
    }
    return false;
}

bool has_connected_header(const Grid& grid, std::size_t index) {
    const TableGridCell& cell = *grid.cells[index];
    const auto [row, column] = grid.anchors[index];
    const std::size_t row_end = row + static_cast<std::size_t>(cell.row_span);
    const std::size_t column_end = column + static_cast<std::size_t>(cell.column_span);
    for (std::size_t c = column; c < column_end; ++c) {
        // Upwards from the row above the cell.
        if (scan_connects(grid, row, [&](std::size_t i) { return grid.at(row - 1 - i, c); }, true)) return true;
    }
    for (std::size_t r = row; r < row_end; ++r) {
        // Leftwards from the column before the cell.
        if (scan_connects(grid, column, [&](std::size_t i) { return grid.at(r, column - 1 - i); }, false)) return true;
    }
    return false;
}

}  // namespace

Result<TableGridSpans> table_grid_spans(const TableRows& rows, const SafetyLimits& limits) {
    TableGridSpans spans;
    std::vector<std::uint64_t>& skyline = spans.skyline;
    std::uint64_t grid_rows = rows.size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Columns still occupied at this row by cells of earlier rows.
        std::uint64_t width = 0;
        for (std::size_t c = skyline.size(); c > 0; --c) {
            if (skyline[c - 1] > r) {
                width = c;
                break;
            }
        }
        for (const TableGridCell& cell : rows[r]) {
            // The leftmost columns c .. c + span - 1 that are all free at row r.
            std::size_t c = 0;
            while (true) {
                std::size_t blocked = 0;
                bool free = true;
                for (std::uint64_t j = 0; j < cell.column_span && c + j < skyline.size(); ++j) {
                    if (skyline[c + j] > r) {
                        free = false;
                        blocked = c + j;
                    }
                }
                if (free) break;
                c = blocked + 1;
            }
            const std::uint64_t columns = std::max<std::uint64_t>(skyline.size(), saturating_add(c, cell.column_span));
            const std::uint64_t bottom = saturating_add(r, cell.row_span);
            grid_rows = std::max(grid_rows, bottom);
            VASKEL_TRY(checked, check_grid(grid_rows, columns, limits));
            if (columns > skyline.size()) skyline.resize(static_cast<std::size_t>(columns), 0);
            for (std::uint64_t j = 0; j < cell.column_span; ++j) {
                std::uint64_t& top = skyline[c + static_cast<std::size_t>(j)];
                top = std::max(top, bottom);
            }
            width = std::max(width, saturating_add(c, cell.column_span));
        }
        spans.row_widths.push_back(width);
    }
    return spans;
}

Result<std::set<std::optional<PdfObjectId>>> table_cell_intersections(const TableRows& rows,
                                                                      const SafetyLimits& limits) {
    std::set<std::optional<PdfObjectId>> cells;
    VASKEL_TRY(build, build_grid(rows, limits));
    if (*build && (*build)->stopped == Placement::Intersection) {
        cells.insert((*build)->current);
        cells.insert((*build)->found);
    }
    return cells;
}

Result<std::vector<TableHeaderFinding>> table_header_findings(const TableRows& rows, const SafetyLimits& limits) {
    std::vector<TableHeaderFinding> findings;
    VASKEL_TRY(build, build_grid(rows, limits));
    // A table whose cells do not fit one grid has no headers to determine;
    // the intersection rule reports it.
    if (!*build || (*build)->stopped != Placement::Placed) return findings;
    const Grid& grid = (*build)->grid;
    std::set<std::string, std::less<>> header_ids;
    for (const TableGridCell* cell : grid.cells) {
        if (cell->standard_type == "TH" && cell->id) header_ids.insert(*cell->id);
    }
    std::size_t index = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t i = 0; i < rows[r].size(); ++i, ++index) {
            const TableGridCell& cell = rows[r][i];
            if (cell.standard_type != "TD") continue;
            if (grid.anchors[index] == std::pair<std::size_t, std::size_t>{0, 0}) continue;
            std::vector<std::string> undefined;
            for (const std::string& id : cell.headers) {
                if (!header_ids.contains(id)) undefined.push_back(id);
            }
            // Headers that all exist determine the cell's headers.
            if (!cell.headers.empty() && undefined.empty()) continue;
            if (has_connected_header(grid, index)) continue;
            findings.push_back(TableHeaderFinding{r, i, std::move(undefined)});
        }
    }
    return findings;
}

}  // namespace vaskel
