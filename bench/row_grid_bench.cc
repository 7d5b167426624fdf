// Benchmarks of CRowGrid at the sizes of a large checksum log: lookups by
// path, sorting, the searches of a sorted grid, and the carry-over of rows
// from one grid into another.
//
// Every grid has the log's four columns and rows added in a shuffled order of
// paths like "/data/dir0123/file-0012345.bin". The grids of each size are
// built once and shared by the benchmarks, each of which puts its grid in the
// state it needs (sorted, index built) before timing. The grid FindRow
// searches is sorted by path, so rows are not in the order they were added;
// the carry-over's destination is, as in a run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/prefetch.h"
#include "support/row_grid.h"

namespace orvane {
namespace {

constexpr int16_t kPath = 0;
constexpr int16_t kLength = 1;
constexpr int16_t kChecksum = 2;
constexpr int16_t kStatus = 3;
constexpr int kDirectories = 4096;

std::u16string Ascii(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string PathOf(int32_t file) {
  char text[48];
  std::snprintf(text, sizeof text, "/data/dir%04d/file-%07d.bin", file % kDirectories, file);
  return Ascii(text);
}

std::u16string DirectoryOf(int directory) {
  char text[24];
  std::snprintf(text, sizeof text, "/data/dir%04d/", directory);
  return Ascii(text);
}

std::u16string ChecksumOf(uint64_t seed) {
  std::mt19937_64 random(seed);
  char text[129];
  for (int i = 0; i < 128; i += 16) {
    std::snprintf(text + i, sizeof text - static_cast<std::size_t>(i), "%016llx",
                  static_cast<unsigned long long>(random()));
  }
  return Ascii(text);
}

struct Log {
  std::vector<std::u16string> paths;  // row i's path, in the order the rows were added
  CRowGrid grid;
  bool status_marked = false;
};

// The grid of `rows` rows, filled as the log reader fills it.
Log& LogOf(int32_t rows) {
  static std::map<int32_t, std::unique_ptr<Log>> logs;
  std::unique_ptr<Log>& log = logs[rows];
  if (log) return *log;
  log = std::make_unique<Log>();
  std::vector<int32_t> files(static_cast<std::size_t>(rows));
  std::iota(files.begin(), files.end(), 0);
  std::mt19937 random(7);
  std::shuffle(files.begin(), files.end(), random);
  CRowGrid& grid = log->grid;
  grid.DefineColumn(u"Path", kColumnText);
  grid.DefineColumn(u"Length", kColumnInteger);
  grid.DefineColumn(u"Checksum", kColumnText);
  grid.DefineColumn(u"Status", kColumnInteger);
  log->paths.reserve(files.size());
  for (const int32_t file : files) {
    log->paths.push_back(PathOf(file));
    const int32_t row = grid.InsertRow(-1);
    grid.SetCellText(row, kChecksum, ChecksumOf(static_cast<uint64_t>(file)));
    grid.SetCellInt64(row, kLength, (int64_t{file} * 2654435761) % 1000003);
    grid.SetCellText(row, kPath, log->paths.back());
    grid.SetCellInt(row, kStatus, 0);
  }
  return *log;
}

// Visits all rows in an order unrelated to the grid's: a stride prime to the
// row count.
int32_t NextQuery(int32_t query, int32_t rows) {
  return static_cast<int32_t>((int64_t{query} + 1000003) % rows);
}

void BM_FindRow(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  Log& log = LogOf(rows);
  log.grid.SortRows(kPath);  // rows no longer in the order they were added
  benchmark::DoNotOptimize(log.grid.FindRow(0, kPath, log.paths[0]));  // builds the index
  int32_t query = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        log.grid.FindRow(0, kPath, log.paths[static_cast<std::size_t>(query)]));
    query = NextQuery(query, rows);
  }
  state.SetItemsProcessed(state.iterations());
}

// A path the grid does not hold: what the carry-over meets most.
void BM_FindRowMissing(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  Log& log = LogOf(rows);
  log.grid.SortRows(kPath);
  benchmark::DoNotOptimize(log.grid.FindRow(0, kPath, log.paths[0]));
  int32_t query = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(log.grid.FindRow(0, kPath, PathOf(rows + query)));
    query = NextQuery(query, rows);
  }
  state.SetItemsProcessed(state.iterations());
}

// Sets a cell to the text it holds: the grid forgets what it knew about the
// order of that column, as after any change, and must sort it anew.
void Touch(CRowGrid& grid, int16_t col) {
  const std::u16string text(grid.CellView(0, col));
  grid.SetCellText(0, col, text);
}

// Paths in an order unrelated to theirs.
void BM_SortRows(benchmark::State& state) {
  Log& log = LogOf(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    log.grid.SortRows(kLength);  // a shuffled order, other than the one of the paths
    Touch(log.grid, kPath);
    state.ResumeTiming();
    log.grid.SortRows(kPath);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Paths already in order, which the grid does not know: a log as read.
void BM_SortSortedPaths(benchmark::State& state) {
  Log& log = LogOf(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    log.grid.SortRows(kPath);
    Touch(log.grid, kPath);
    state.ResumeTiming();
    log.grid.SortRows(kPath);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The new log before export: the rows hashed in this run, in the order met,
// then the rows carried over from the earlier log, in path order.
constexpr int32_t kHashedRows = 5000;
constexpr int16_t kSequence = 1;

CRowGrid& NearlySortedOf(int32_t rows) {
  static std::map<int32_t, std::unique_ptr<CRowGrid>> grids;
  std::unique_ptr<CRowGrid>& grid = grids[rows];
  if (grid) return *grid;
  grid = std::make_unique<CRowGrid>();
  grid->DefineColumn(u"Path", kColumnText);
  grid->DefineColumn(u"Sequence", kColumnInteger);
  std::vector<int32_t> files(static_cast<std::size_t>(rows));
  std::iota(files.begin(), files.end(), 0);
  std::mt19937 random(11);
  std::shuffle(files.begin(), files.end(), random);
  // Paths order by directory, then by file number.
  std::sort(files.begin() + std::min(kHashedRows, rows), files.end(), [](int32_t a, int32_t b) {
    return std::pair(a % kDirectories, a) < std::pair(b % kDirectories, b);
  });
  for (const int32_t file : files) {
    const int32_t row = grid->InsertRow(-1);
    grid->SetCellText(row, kPath, PathOf(file));
    grid->SetCellInt(row, kSequence, row);
  }
  return *grid;
}

// Times sorting `grid` by path from the order its rows were added in, which
// a sort by `sequence` (each row's place then) restores.
void SortPathsFromInsertionOrder(benchmark::State& state, CRowGrid& grid, int16_t sequence) {
  for (auto _ : state) {
    state.PauseTiming();
    grid.SortRows(sequence);
    Touch(grid, kPath);
    state.ResumeTiming();
    grid.SortRows(kPath);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortNearlySortedPaths(benchmark::State& state) {
  SortPathsFromInsertionOrder(state, NearlySortedOf(static_cast<int32_t>(state.range(0))),
                              kSequence);
}

// The same order made by carrying rows over from a log whose texts are in
// another order than its paths: the new log of a run over an old log that
// was not written in path order. Its texts are scattered in memory.
CRowGrid& CarriedOf(int32_t rows) {
  static std::map<int32_t, std::unique_ptr<CRowGrid>> grids;
  std::unique_ptr<CRowGrid>& grid = grids[rows];
  if (grid) return *grid;
  grid = std::make_unique<CRowGrid>();
  Log& log = LogOf(rows);
  log.grid.SortRows(kPath);
  log.grid.CopyLayoutTo(*grid, false);
  // A few rows first, as if hashed in this run; then the rest in path order.
  const int32_t hashed = std::min(100, rows);
  for (int32_t row = rows - hashed; row < rows; ++row) log.grid.CopyRowTo(row, *grid, -1);
  for (int32_t row = 0; row < rows - hashed; ++row) log.grid.CopyRowTo(row, *grid, -1);
  for (int32_t row = 0; row < rows; ++row) grid->SetCellInt(row, kStatus, row);
  return *grid;
}

void BM_SortCarriedPaths(benchmark::State& state) {
  SortPathsFromInsertionOrder(state, CarriedOf(static_cast<int32_t>(state.range(0))), kStatus);
}

// 128 random hex digits a row, as the double files report sorts them.
void BM_SortChecksums(benchmark::State& state) {
  Log& log = LogOf(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    log.grid.SortRows(kLength);
    Touch(log.grid, kChecksum);
    state.ResumeTiming();
    log.grid.SortRows(kChecksum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A third of the rows marked, as a run marks the files it judges.
void MarkStatus(Log& log) {
  if (log.status_marked) return;
  for (int32_t row = 0; row < log.grid.RowCount(); ++row) {
    log.grid.SetCellInt(row, kStatus, row % 3 == 0 ? 1 : 0);
  }
  log.status_marked = true;
}

// The status column (0 or 1) of a grid in path order.
void BM_SortStatus(benchmark::State& state) {
  Log& log = LogOf(static_cast<int32_t>(state.range(0)));
  MarkStatus(log);
  for (auto _ : state) {
    state.PauseTiming();
    log.grid.SortRows(kPath);
    log.grid.SetCellInt(0, kStatus, static_cast<int32_t>(log.grid.CellInt64(0, kStatus)));
    state.ResumeTiming();
    log.grid.SortRows(kStatus);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Back to path order after a sort by status and a few status changes: the
// input grid between the reports.
void BM_SortAgainAfterStatus(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  Log& log = LogOf(rows);
  MarkStatus(log);
  for (auto _ : state) {
    state.PauseTiming();
    log.grid.SortRows(kPath);
    log.grid.SortRows(kStatus);
    for (int32_t row = 0; row < rows; row += 1000) {
      log.grid.SetCellInt(row, kStatus, static_cast<int32_t>(log.grid.CellInt64(row, kStatus)));
    }
    state.ResumeTiming();
    log.grid.SortRows(kPath);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindRange(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  Log& log = LogOf(rows);
  log.grid.SortRows(kPath);
  int32_t query = 0;
  int32_t first = 0;
  int32_t last = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        log.grid.FindRange(&first, &last, 1, kPath, log.paths[static_cast<std::size_t>(query)]));
    query = NextQuery(query, rows);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FindPrefixRange(benchmark::State& state) {
  Log& log = LogOf(static_cast<int32_t>(state.range(0)));
  log.grid.SortRows(kPath);
  std::vector<std::u16string> directories;
  for (int directory = 0; directory < kDirectories; ++directory) {
    directories.push_back(DirectoryOf(directory));
  }
  std::size_t query = 0;
  int32_t first = 0;
  int32_t last = 0;
  for (auto _ : state) {
    const std::u16string& prefix = directories[query];
    benchmark::DoNotOptimize(log.grid.FindPrefixRange(
        &first, &last, static_cast<int32_t>(prefix.size()), 1, kPath, prefix));
    query = (query + 1237) % directories.size();
  }
  state.SetItemsProcessed(state.iterations());
}

// Every row copied into an empty grid of the same layout, the cells of the
// rows ahead asked for as the carry-over of a run asks for them.
void BM_CopyRowTo(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  Log& log = LogOf(rows);
  log.grid.SortRows(kPath);
  CRowGrid dest;
  for (auto _ : state) {
    state.PauseTiming();
    log.grid.CopyLayoutTo(dest, false);
    state.ResumeTiming();
    for (int32_t row = 0; row < rows; ++row) {
      log.grid.PrefetchCells(row + kPrefetchCellRows);
      log.grid.CopyRowTo(row, dest, -1);
    }
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["dest_bytes_per_row"] = static_cast<double>(dest.MemoryUsage()) / rows;
}

// The carry-over of a run: each row looked up by path in the destination,
// which keeps its index up to date, and copied when it is not there.
void BM_CarryOver(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  Log& log = LogOf(rows);
  log.grid.SortRows(kPath);
  CRowGrid dest;
  for (auto _ : state) {
    state.PauseTiming();
    log.grid.CopyLayoutTo(dest, false);
    state.ResumeTiming();
    for (int32_t row = 0; row < rows; ++row) {
      if (dest.FindRow(0, kPath, log.grid.CellView(row, kPath)) < 0) {
        log.grid.CopyRowTo(row, dest, -1);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["dest_bytes_per_row"] = static_cast<double>(dest.MemoryUsage()) / rows;
}

BENCHMARK(BM_FindRow)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_FindRowMissing)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SortRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortSortedPaths)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNearlySortedPaths)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortCarriedPaths)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortChecksums)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStatus)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAgainAfterStatus)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRange)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_FindPrefixRange)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_CopyRowTo)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarryOver)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
