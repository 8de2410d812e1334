#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <functional>

// Every limit a conversion runs under, in one place. Each one ends a file with
// a reason a person can act on; none ends the batch.
struct ConversionLimits
{
    // The worker's memory: "needs more than 2048 MiB of memory". Six times
    // what the longest sound document we tried needs (200,000 pages peak at
    // about 315 MiB), and low enough that a bomb fails on an ordinary 4 GiB
    // machine before it starts swapping.
    qint64 memoryBytes = qint64(2048) << 20;

    // "took too long (no progress for 120 s)". Every page (PDF) or part
    // (DOCX) is a sign of life, so this bounds one page, not a document: a
    // long document that keeps going is never cut. OCR of one dense page takes
    // seconds; two minutes without a page is a trap, not a page.
    int noProgressSeconds = 120;

    // Added to the worker's scheduling niceness. The window raises it, so on
    // a machine whose every core reads documents its own thread still runs
    // when the user moves the mouse; the command line leaves it.
    int workerNiceness = 0;

    // Scanned pages read at once within `memoryBytes`: one per core, as far
    // as the memory goes. Tesseract took up to 290 MiB for the largest page
    // we render (40 megapixels of dense marks), so each counts on 320 MiB;
    // a thread per core on a many-core machine would break the limit with
    // pages a smaller machine reads.
    int ocrThreads(int cores) const
    {
        return std::max(1, int(std::min<qint64>(cores, memoryBytes / (qint64(320) << 20))));
    }
};

// What the worker is asked to do besides reading the file.
struct ExtractOptions
{
    bool ocr = true;
    QString ocrLanguages;  // "eng+deu"; empty: English plus every installed pack
    int ocrThreads = 0;    // scanned pages recognised at once; 0: one per core
    bool comments = false; // a word processor's comments follow the text
    // Tell the text's language when the file does not declare it: only the
    // JSON output shows it, and guessing costs time.
    bool guessLanguage = false;
    // Rejoin words hyphenated at line ends.
    bool joinHyphens = false;
    // Give each page's structure (headings, lists, tables) beside its text:
    // only the Markdown output shows it, and it doubles what a page holds.
    bool blocks = false;
    // Only these pages of a paged format ("1-5,9"); empty: every page.
    QString pages;
    // Read a PDF whose permissions forbid copying its text, for an owner of
    // the documents who asks; the file's report says it carried the restriction.
    bool ignoreCopyPermission = false;
    // Where a reader tells of what a file carried that did not stop its
    // conversion ("copying forbidden by the file; converted on request"). The
    // worker sends it on to the file's report; it is not part of a request.
    std::function<void(const QString& note)> note;

    // Tried in order on each encrypted document, after the empty one. Held
    // only in memory: never printed, never part of a reason. Bounded so a
    // request stays small: no real list needs more, and PDF and Office
    // passwords are far shorter.
    static constexpr int maxPasswords = 64;
    static constexpr int maxPasswordBytes = 1024;
    QList<QByteArray> passwords; // UTF-8
};
