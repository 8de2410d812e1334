// Usage: bench_naturalorder [--benchmark_...] PATHS_FILE
// PATHS_FILE holds one path per line (UTF-8); bench_naturalorder.sh makes one.

#include "ListWidgetDragDrop.h"
#include "helper_NaturalOrder.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Times natural sorting, removal of duplicates and the filling of the file list widget, all on one
// set of paths. main reads the paths once and hands them to four registered benchmarks, and the
// library picks how often each loop runs. The two widget benchmarks process events inside the
// timed part, so layout and painting count, and they need the QApplication that main creates
// first.
QStringList readLines(const QString& fileName)
{
    QFile file(fileName);
    // A file that cannot be opened gives the same empty list as a file without lines; main stops
    // on both with one message.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QString line;
    while (in.readLineInto(&line))
        lines.append(line);
    return lines;
}

void naturalSort(benchmark::State& state, const QStringList& paths)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NaturalOrder::sorted(paths));
    // Makes the report show paths per second: 3 iterations over 1000 paths count as 3000 items.
    state.SetItemsProcessed(state.iterations() * paths.size());
}

void uniqueEntries(benchmark::State& state, const QStringList& paths)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NaturalOrder::uniqueEntries(paths));
    state.SetItemsProcessed(state.iterations() * paths.size());
}

// From an empty list to all rows laid out and painted.
void addFilesToEmptyList(benchmark::State& state, const QStringList& paths)
{
    ListWidgetDragDrop list;
    list.resize(400, 600);
    list.show();
    for (auto _ : state) {
        // Emptying the list, and the events that follow from it, stay off the clock, so each
        // iteration times the filling alone.
        state.PauseTiming();
        list.removeAllFiles();
        QApplication::processEvents();
        state.ResumeTiming();
        list.addFiles(paths);
        QApplication::processEvents();
    }
}

// One more file in a full list: the whole list is re-sorted and rebuilt.
void addOneFileToFullList(benchmark::State& state, const QStringList& paths)
{
    ListWidgetDragDrop list;
    list.resize(400, 600);
    list.show();
    list.addFiles(paths);
    QApplication::processEvents();
    for (auto _ : state) {
        list.addFiles({QStringLiteral("/tmp/one more.pdf")});
        QApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Takes the --benchmark_ flags it knows out of argv, so the argc check below counts just the
    // program and PATHS_FILE.
    benchmark::Initialize(&argc, argv);
    // Must come before QApplication, which picks its platform when constructed; a value already
    // set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [--benchmark_...] PATHS_FILE\n", argv[0]);
        return 2;
    }
    const QStringList paths = readLines(QFile::decodeName(argv[1]));
    if (paths.isEmpty()) {
        std::fprintf(stderr, "%s: no paths read from %s\n", argv[0], argv[1]);
        return 1;
    }

    benchmark::RegisterBenchmark("NaturalOrder_sorted", naturalSort, paths)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("NaturalOrder_uniqueEntries", uniqueEntries, paths)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ListWidget_addFiles_empty", addFilesToEmptyList, paths)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ListWidget_addFiles_oneMore", addOneFileToFullList, paths)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
