// A commit and a read of the layer's database connections: machine.db, whose writers take their
// locks in the writers' lock file, beside a database of another name, which SQLite's own locking
// serves alone, in the same run for comparison. A commit is one row's change in a write
// transaction; a read is one row in a read transaction of its own, after a commit of another
// connection, as every request's first read finds it.
//   build/bench/database_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/database.h"

namespace {

using platform::Database;
using platform::Transaction;

// A folder in /dev/shm with a database of the given name and a table of one row.
struct Stage {
    explicit Stage(const char* name) {
        char folder[] = "/dev/shm/pavrel-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        m_folder = folder;
        path = (m_folder / name).string();
        Database db(path);
        if (!db.Exec(
                "CREATE TABLE t (k INTEGER PRIMARY KEY, v INTEGER); INSERT INTO t VALUES (1, 0)"))
            std::abort();
    }
    ~Stage() {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string path;

  private:
    std::filesystem::path m_folder;
};

const char* NameOf(std::int64_t kind) {
    return kind == 1 ? "machine.db" : "plain.db";
}

void BM_Commit(benchmark::State& state) {
    Stage stage(NameOf(state.range(0)));
    Database db(stage.path, false);
    std::int64_t n = 0;
    for (auto _ : state) {
        Transaction tx(db);
        if (!db.Prepare("UPDATE t SET v = ? WHERE k = 1").Bind(1, ++n).Run() || !tx.Commit())
            state.SkipWithError("the commit failed");
    }
}
BENCHMARK(BM_Commit)->ArgName("writers_lock")->Arg(0)->Arg(1);

void BM_ReadAfterAnotherCommit(benchmark::State& state) {
    Stage stage(NameOf(state.range(0)));
    Database writer(stage.path, false);
    Database reader(stage.path, false);
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!writer.Prepare("UPDATE t SET v = ? WHERE k = 1").Bind(1, ++n).Run())
            state.SkipWithError("the commit failed");
        state.ResumeTiming();
        auto read = reader.Prepare("SELECT v FROM t WHERE k = 1");
        if (!read.Step() || read.Int(0) != n)
            state.SkipWithError("the read missed the commit");
    }
}
BENCHMARK(BM_ReadAfterAnotherCommit)->ArgName("writers_lock")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
