// Times FileIOGUI::openDir on a folder given on the command line, the folder
// dialog answered without a person. Prints one line per run and, last,
// "best_ms=<ms> files=<accepted files>".
#include "FakeDialogProvider.h"
#include "helper_FileIOGUI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

// Times repeated openDir calls on one FileIOGUI, with a queued answer standing in for the folder
// dialog. Each run queues its answer before its clock starts, and a run without a result ends the
// program with status 1. The closing line gives the fastest run and the last run's file count.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_opendir FOLDER [RUNS]\n");
        return 2;
    }
    const QString folder = args.at(1);
    // Zero, a negative number or text that is no number gives 1 run, a missing argument 3.
    const int runs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;

    FileIOGUI gui(nullptr, {QStringLiteral(".txt"), QStringLiteral(".docx"), QStringLiteral(".pdf")});
    auto dialogs = std::make_unique<FakeDialogProvider>();
    // Taken before the move below empties dialogs; main queues later answers through this pointer,
    // which owns nothing.
    FakeDialogProvider* answers = dialogs.get();
    gui.setDialogProvider(std::move(dialogs));

    QTextStream out(stdout);
    qint64 best = -1;
    int accepted = 0;
    for (int run = 1; run <= runs; ++run) {
        answers->queueAnswer(folder);
        QElapsedTimer clock;
        clock.start();
        const std::optional<QStringList> files = gui.openDir(nullptr);
        const qint64 ms = clock.elapsed();
        if (!files) {
            std::fprintf(stderr, "no such folder\n");
            return 1;
        }
        accepted = files->size();
        // Below zero means no run yet: times of 12, 9 and 11 ms leave 9.
        best = best < 0 ? ms : std::min(best, ms);
        out << "run " << run << ": " << ms << " ms, " << accepted << " files" << Qt::endl;
    }
    out << "best_ms=" << best << " files=" << accepted << Qt::endl;
    return 0;
}
