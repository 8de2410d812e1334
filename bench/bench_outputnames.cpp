// Usage: bench_outputnames [COUNT]
// Output names claimed for COUNT inputs (default 1,000,000) in a few thousand
// folders, a pdf and a docx of one stem side by side, against the plain way:
// a set of the full output paths. Prints time and heap per input and the
// ratios. bench_outputnames.sh builds and runs it.

#include "helpers/helper_OutputFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QStringList>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Inputs
{
    QStringList folders;
    QStringList names;
};

Inputs makeInputs(int count)
{
    Inputs inputs;
    inputs.folders.reserve(count);
    inputs.names.reserve(count);
    for (int i = 0; i < count; ++i) {
        inputs.folders << QStringLiteral("/home/user/Documents/Projects/%1/scans").arg(i / 300);
        inputs.names
            << QStringLiteral("report %1%2").arg(i / 2).arg(i % 2 ? QStringLiteral(".docx") : QStringLiteral(".pdf"));
    }
    return inputs;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Measure
{
    double nsPerInput;
    double bytesPerInput;
    int renamed;
};

template <typename Claims>
Measure measure(const Inputs& inputs, Claims claim)
{
    const std::size_t before = heapInUse();
    QElapsedTimer timer;
    timer.start();
    int renamed = 0;
    for (int i = 0; i < inputs.names.size(); ++i)
        renamed += claim(inputs.folders.at(i), inputs.names.at(i)).endsWith(QLatin1String("x.txt"));
    const double elapsed = double(timer.nsecsElapsed());
    const double count = double(inputs.names.size());
    return {elapsed / count, double(heapInUse() - before) / count, renamed};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const Inputs inputs = makeInputs(count);

    Measure ours{};
    {
        OutputNames names;
        ours = measure(inputs, [&](const QString& folder, const QString& name) { return names.claim(folder, name); });
    }

    // The peer: the full output path of every claim kept in a set.
    Measure peer{};
    {
        QSet<QString> taken;
        peer = measure(inputs, [&](const QString& folder, const QString& name) {
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            QString output = name.left(dot) + QStringLiteral(".txt");
            if (taken.contains(folder + QLatin1Char('/') + output))
                output = name + QStringLiteral(".txt");
            taken.insert(folder + QLatin1Char('/') + output);
            return output;
        });
    }

    std::printf("inputs: %d, renamed by OutputNames: %d, by the set: %d\n", count, ours.renamed, peer.renamed);
    std::printf("OutputNames:          %7.0f ns, %6.1f bytes per input\n", ours.nsPerInput, ours.bytesPerInput);
    std::printf("set of output paths:  %7.0f ns, %6.1f bytes per input\n", peer.nsPerInput, peer.bytesPerInput);
    std::printf("ratio OutputNames / set: %.2f time, %.2f memory\n", ours.nsPerInput / peer.nsPerInput,
                ours.bytesPerInput / peer.bytesPerInput);
    return ours.renamed == peer.renamed ? 0 : 1;
}
