// Writes the hostile documents that used to take a whole batch down (a crash,
// a memory bomb, a document that never ends) into FOLDER, for
// bench_isolation.sh, which measures the program and its worker on each.
//
// Usage: bench_hostile FOLDER

#include "DocxFixtures.h"
#include "PdfFixtures.h"

#include <QDir>
#include <QGuiApplication>

#include <sys/stat.h>

#include <cstdio>

namespace {

// Numbering from the largest int, labelled with letters: a label that long
// is what the reader must refuse to build.
bool writeHugeNumbering(const QString& path)
{
    const QByteArray numbering =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"2147483647\"/>"
        "<w:numFmt w:val=\"upperLetter\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
    const QByteArray item = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                            "<w:r><w:t>item</w:t></w:r></w:p>";
    return DocxFixtures::writeDocx(path, DocxFixtures::wrapBody(item.repeated(3)),
                                   {{QStringLiteral("word/numbering.xml"), numbering}});
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("Usage: bench_hostile FOLDER\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const auto at = [&](const char* name) { return folder.filePath(QLatin1String(name)); };
    const bool written = PdfFixtures::writeNestedForms(at("nested-forms-100000.pdf"), 100000)
                         && ::mkfifo(QFile::encodeName(at("fifo.pdf")).constData(), 0644) == 0
                         && PdfFixtures::writeInflatingString(at("string-512MiB.pdf"), qint64(512) << 20)
                         && writeHugeNumbering(at("numbering-from-2147483647.docx"))
                         && PdfFixtures::writeManyFonts(at("fonts-50000.pdf"), 50000)
                         && PdfFixtures::writeInflatingString(at("glyphs-10M.pdf"), 10000000)
                         && PdfFixtures::writeNestedSaves(at("nested-q-1M.pdf"), 1000000)
                         && PdfFixtures::writeManyPages(at("pages-200000.pdf"), 200000)
                         && PdfFixtures::writeImagePages(at("image-pages-20000.pdf"), 20000);
    return written ? 0 : 1;
}
