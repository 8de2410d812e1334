#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// What a reader makes of a document, before any output is written: its pages
// and what the file says about itself. The text and JSON outputs are writers
// that walk it, so every output shows the same reading of the file.
struct Document
{
    struct Page
    {
        // Its number in the document, from 1; 0: its place in `pages`.
        int number = 0;
        // The page's text as the text output holds it. Blocks (paragraphs,
        // headings, list items, tables, notes) will sit beside it for writers
        // that keep structure.
        QString text;
    };

    // What the file declares; a field it lacks, or gives empty, stays empty
    // (JSON null), never made up. Dates are ISO 8601, with the offset when the
    // file gives one.
    struct Metadata
    {
        QString title;
        QString author;
        QString subject;
        QString keywords;
        QString creator;
        QString producer;
        QString created;
        QString modified;
        QString language; // declared by the file, else detected
        // Values as the file wrote them where they could not be read (a date
        // that does not parse), by field name: "created".
        QMap<QString, QString> raw;
    };

    QString format; // as read: "pdf", "docx"
    // In order. None when the document holds no text at all (blank or
    // scanned pages that OCR could not read).
    std::vector<Page> pages;
    Metadata metadata;
};

// "1-5,9" as ranges of page numbers (from 1, in the order given); nothing
// when the text is not such a list.
std::optional<std::vector<std::pair<int, int>>> parsePageRanges(const QString& text);

// A reader that gives its text as one string: no text is a document without
// pages; with `paged`, the text is split at form feeds into pages, otherwise
// it is one page.
Document documentFromText(const QString& format, std::optional<QString> text, bool paged);

// The text output: the pages joined by form feeds. Pages left empty at the
// end (a PDF's blank last pages) add nothing.
QString documentText(const Document& document);

// The text output, or nothing for a document without pages (no text at all).
std::optional<QString> documentTextIfAny(const Document& document);

// The JSON output: one object on one line, without a line end. `source` is
// the input as the user gave it.
QByteArray documentJson(const Document& document, const QString& source);
