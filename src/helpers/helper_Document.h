#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// What a reader makes of a document, before any output is written: its pages
// and what the file says about itself. The text and JSON outputs are writers
// that walk it, so every output shows the same reading of the file.
struct Document
{
    // A piece of text inside a block, with its emphasis; an image's
    // alternative text; or the place a note is referred to.
    struct Run
    {
        enum class Kind : quint8 { Text, Image, NoteReference };
        enum Style : quint8 { Bold = 1, Italic = 2, Strike = 4 };
        Kind kind = Kind::Text;
        quint8 style = 0; // Style flags
        QString text;     // the words; an image's alt text; a note's id
        QString link;     // an external target the text links to; empty: none
    };

    // One node of a page's structure. Tables hold rows, rows hold cells, and
    // cells and notes hold blocks of their own.
    struct Block
    {
        enum class Kind : quint8 { Paragraph, Heading, ListItem, Table, Row, Cell, Note };
        Kind kind = Kind::Paragraph;
        // A heading's level (from 1; Markdown shows at most 6); a list
        // item's depth (from 0).
        int level = 0;
        bool numbered = false; // list item: numbered, not bulleted
        QString label;         // list item: "3.", "a)"; note: its id
        std::vector<Run> runs;
        std::vector<Block> children;
    };
    // How deep blocks nest (a table in a cell of a table is three levels
    // below the outer table): readers flatten anything deeper.
    static constexpr int maxBlockDepth = 24;

    struct Page
    {
        Page() = default;
        Page(int number, QString text)
            : number(number)
            , text(std::move(text))
        {}

        // Its number in the document, from 1; 0: its place in `pages`.
        int number = 0;
        // The page's text as the text output holds it.
        QString text;
        // The same page as structure, for writers that keep it; empty when
        // the reader was not asked for it or gives none, and the writer then
        // works from `text`.
        std::vector<Block> blocks;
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
    // Running heads of a word processor's pages, each distinct text once in
    // the order of the sections: they frame every page, so they stand beside
    // the pages, not in one. The text output writes the headers before the
    // pages and the footers after them, a line end between each.
    QStringList headers;
    QStringList footers;
    // What stands between two pages in the text output: a form feed where it
    // marks pages; a line end for a word processor's pages, whose text output
    // marks no page breaks.
    QString pageSeparator = QStringLiteral("\f");
    // Between headers and footers, pages without text still take a line of
    // their own in the text output: readers that write a body of one empty
    // line so.
    bool bodyLine = false;
    Metadata metadata;
    // The numbers of the pages whose text OCR gave, ascending.
    std::vector<int> ocrPages;
};

// "1-5,9" as ranges of page numbers (from 1, in the order given); nothing
// when the text is not such a list.
std::optional<std::vector<std::pair<int, int>>> parsePageRanges(const QString& text);

// A reader that gives its text as one string: no text is a document without
// pages; with `paged`, the text is split at form feeds into pages, otherwise
// it is one page.
Document documentFromText(const QString& format, std::optional<QString> text, bool paged);

// The pages of a word processor's text whose editor broke pages at `ends`:
// offsets of line ends in `text`, each the separator between two pages.
// Others (no line end there) are passed over, and so is a break that would
// leave a page of blank lines alone: those lines begin the next page.
std::vector<Document::Page> pagesAtLineEnds(const QString& text, std::vector<qsizetype> ends);

// Each line of `text` that holds anything as a paragraph after `blocks`: the
// structure of what a reader reads as text alone (headers, comments, charts).
void addParagraphs(std::vector<Document::Block>& blocks, const QString& text);

// Adds text to a block's runs: to the last run when it is text of the same
// style and link, so a paragraph holds as few runs as its styling needs.
void appendRunText(std::vector<Document::Run>& runs, QStringView text, quint8 style, const QString& link);

// Blocks as a reader meets them whose tables are paragraphs marked as being
// in a table, with marks where cells and rows end (Word 97-2003, RTF): each
// goes after the last, or into the open cell of the table last written,
// which is opened as far as needed.
class CellBlocks
{
public:
    // Where the next block goes: into the open cell with `inTable`, else
    // after the table, which it closes.
    std::vector<Document::Block>& here(bool inTable);
    void endCell();
    void endRow();
    std::vector<Document::Block> take() { return std::move(m_blocks); }

private:
    std::vector<Document::Block> m_blocks;
    bool m_tableOpen = false;
    bool m_rowOpen = false;
    bool m_cellOpen = false;
};

// The target of a word processor's HYPERLINK field code outside the
// document; empty for any other field and for a place within it (\l).
QString hyperlinkFieldTarget(const QString& code);

// The text output: the headers, the pages joined by their separator, then the
// footers, a line end between each. Pages left empty at the end (a PDF's
// blank last pages) add nothing.
QString documentText(const Document& document);

// The text output, or nothing for a document without pages (no text at all).
std::optional<QString> documentTextIfAny(const Document& document);

// The JSON output: one object on one line, without a line end. `source` is
// the input as the user gave it.
QByteArray documentJson(const Document& document, const QString& source);
