/*
 * Turns a Document into Markdown in two passes: constructing a MarkdownWriter gathers and numbers
 * the notes, then write() renders page after page and puts the notes behind them. blocks() picks
 * the form of a block and hands its runs to inlines(), which groups them into links, while runs()
 * joins pieces of equal style and sets the markers around them. Document text passes through an
 * InlineWriter, whose state lasts from one call to the next and decides what needs a backslash and
 * when a line break is due. Tables take their own path through table() and cell(), which flatten
 * what a cell holds to one line.
 */
#include "helper_Markdown.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

using Block = Document::Block;
using Run = Document::Run;

// Where inline text goes: a block of its own (lines may break), a heading
// (one line) or a table cell (one line, where a pipe ends the cell).
enum class Place { Body, Heading, Cell };

// Only these four ASCII characters count; a no-break space is text here and is written as it is.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Percent-encodes what would end or bend a link destination; targets other
// than the web and mail give no link, so a document cannot plant a script
// or a local file behind its text.
QString linkTarget(const QString& link)
{
    static const char* const schemes[] = {"http://", "https://", "ftp://", "mailto:"};
    const bool allowed = std::any_of(std::begin(schemes), std::end(schemes), [&](const char* scheme) {
        // A scheme with nothing after it is refused too, hence "greater than" on the size.
        return link.startsWith(QLatin1String(scheme), Qt::CaseInsensitive) && link.size() > int(qstrlen(scheme));
    });
    if (!allowed)
        return {};
    QString target;
    target.reserve(link.size());
    for (const QChar c : link) {
        // A space becomes %20 and "(" becomes %28. Every character caught here is below 0x80, so
        // two hex digits suffice; a tab needs the padding to give %09. "%" is left alone, so a
        // target that is already encoded is not encoded twice.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || QStringLiteral("()<>\\").contains(c))
            target += QLatin1Char('%') + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            target += c;
    }
    return target;
}

// Writes inline text into `out`, escaping what would read as markup and
// turning line breaks into what `place` allows. Leading blanks of a line
// and breaks at the end are dropped (a trailing break would show as "\").
class InlineWriter
{
public:
    // Keeps a reference to `out`, which must outlive the writer. The state starts at a line start,
    // so a new piece of text needs a new writer.
    InlineWriter(QString& out, Place place)
        : out(out)
        , place(place)
    {}

    void text(const QString& text)
    {
        const int size = text.size();
        int escapeAt = -1; // the dot of "1." that begins a line
        for (int i = 0; i < size; ++i) {
            const QChar c = text.at(i);
            // A break is only noted here, and only when the line already holds something, so
            // several line ends in a row give one break and leading ones give none. In a heading
            // the line end falls through to the blank case below and becomes a space.
            if (c == QLatin1Char('\n') && place != Place::Heading) {
                breakPending = breakPending || !lineStart;
                if (place == Place::Body)
                    lineStart = true;
                continue;
            }
            if (isBlank(c)) {
                // Blanks at a line start are dropped, so an indented line cannot turn into a code
                // block. A tab inside a line becomes one space.
                if (!lineStart && !breakPending)
                    out += QLatin1Char(' ');
                continue;
            }
            // The first visible character after a line end is what writes the break, so one with
            // nothing after it is never written.
            flushBreak();
            const ushort u = c.unicode();
            // These characters can be markup anywhere in a line. "&" matters only where an entity
            // could begin: "AT&T" becomes "AT\&T", while "a & b" stays as it is.
            bool escape =
                u == '\\' || u == '`' || u == '*' || u == '_' || u == '[' || u == ']' || u == '<' || u == '~'
                || (u == '|' && place == Place::Cell) || i == escapeAt
                || (u == '&' && i + 1 < size && (text.at(i + 1).isLetter() || text.at(i + 1) == QLatin1Char('#')));
            // These begin a heading, a quote, a list or an underline only as the first character
            // of a line, so elsewhere they stay bare. Headings and cells have no such line starts.
            if (lineStart && place == Place::Body) {
                escape = escape || u == '#' || u == '>' || u == '-' || u == '+' || u == '=';
                // Looks ahead for a list number: in "12. May" the dot at index 2 is marked and the
                // result is "12\. May", while "3.5" stays, as no blank follows its dot. CommonMark
                // reads at most nine digits as a list number, so longer ones need no escape.
                if (c.isDigit()) {
                    int end = i;
                    while (end < size && text.at(end).isDigit())
                        ++end;
                    if (end - i <= 9 && end < size
                        && (text.at(end) == QLatin1Char('.') || text.at(end) == QLatin1Char(')'))
                        && (end + 1 == size || isBlank(text.at(end + 1))))
                        escapeAt = end;
                }
            }
            if (escape)
                out += QLatin1Char('\\');
            out += c;
            lineStart = false;
        }
    }

    // Writes `markup` without escaping. A pending break goes out first, so an opening marker lands
    // on the new line; the text after it no longer stands at a line start and needs no escapes for
    // one.
    void markup(const QString& markup)
    {
        flushBreak();
        out += markup;
        lineStart = false;
    }

    // Ends the text: blanks at its end would be a line break.
    void finish()
    {
        while (!out.isEmpty() && isBlank(out.back()))
            out.chop(1);
    }

private:
    void flushBreak()
    {
        if (!breakPending)
            return;
        breakPending = false;
        // Spaces left before the break would stand at the end of a line, where they carry no text.
        while (!out.isEmpty() && out.back() == QLatin1Char(' '))
            out.chop(1);
        // A table row must stay on one source line, so a cell takes <br>; in a body a backslash
        // before the line end makes a hard break.
        out += place == Place::Cell ? QStringLiteral("<br>") : QStringLiteral("\\\n");
    }

    QString& out;
    const Place place;
    // True until something visible is written on the current line.
    bool lineStart = true;
    bool breakPending = false;
};

// Holds pointers into the document it was built from, so that document must stay alive and
// unchanged until write() returns, and write() must be given the same one.
class MarkdownWriter
{
public:
    explicit MarkdownWriter(const Document& document)
    {
        // Done before any text is written, because a reference usually comes before its note and
        // needs the number by then.
        for (const Document::Page& page : document.pages)
            collectNotes(page.blocks, 0);
    }

    QString write(const Document& document) const
    {
        QStringList parts;
        for (const Document::Page& page : document.pages) {
            const QString part = page.blocks.empty() ? fromText(page.text) : blocks(page.blocks, 0);
            if (!part.isEmpty())
                parts += part;
        }
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // Continuation lines are indented by four spaces to stay inside the footnote, and
            // empty lines stay empty: note 2 with the paragraphs "a" and "b" gives "[^2]: a", an
            // empty line, then "    b". A note without content still gets its "[^2]:", so no
            // reference is left without a target.
            const QStringList lines = blocks(notes[i]->children, 1).split(QLatin1Char('\n'));
            QString note = QStringLiteral("[^%1]:").arg(i + 1);
            for (int line = 0; line < lines.size(); ++line) {
                if (!lines[line].isEmpty())
                    note += (line == 0 ? QStringLiteral(" ") : QStringLiteral("    ")) + lines[line];
                if (line + 1 < lines.size())
                    note += QLatin1Char('\n');
            }
            parts += note;
        }
        return parts.join(QStringLiteral("\n\n"));
    }

private:
    void collectNotes(const std::vector<Block>& blocks, int depth)
    {
        // The same depth limit as in blocks(), which bounds the recursion on deeply nested input.
        if (depth > Document::maxBlockDepth)
            return;
        for (const Block& block : blocks) {
            if (block.kind == Block::Kind::Note) {
                // Numbers count from 1 and match the position in `notes`, which write() relies on.
                // When two notes share a label both are written, but references lead to the first.
                // The children of a note are not searched for further notes.
                notes.push_back(&block);
                if (!numbers.contains(block.label))
                    numbers.insert(block.label, int(notes.size()));
            } else {
                collectNotes(block.children, depth + 1);
            }
        }
    }

    // A reader that gave no structure: each line of the text a paragraph.
    static QString fromText(const QString& text)
    {
        QString markdown;
        markdown.reserve(text.size() + text.size() / 8);
        QString line;
        // "<=" lets the last line through when no line end follows it. After a final line end it
        // adds one empty round, which writes nothing, as empty lines do.
        for (int start = 0; start <= text.size();) {
            int end = text.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = text.size();
            line.clear();
            // A new writer per line, so that each paragraph begins at a line start and gets the
            // escapes for it.
            InlineWriter writer(line, Place::Body);
            writer.text(text.mid(start, end - start));
            writer.finish();
            if (!line.isEmpty())
                markdown += (markdown.isEmpty() ? QString() : QStringLiteral("\n\n")) + line;
            start = end + 1;
        }
        return markdown;
    }

    void runs(InlineWriter& writer, const std::vector<Run>& runs, std::size_t from, std::size_t to) const
    {
        // Pieces of one style are joined first: a reader may split a word
        // into several runs of the same look.
        QString pending;
        quint8 pendingStyle = 0;
        const auto flush = [&] {
            // Emphasis markers must touch the text they enclose, or CommonMark shows them as
            // asterisks. Blanks at the edges are therefore moved outside: a bold "word " becomes
            // "**word** ". A piece of blanks alone gets no markers.
            const int start = int(std::find_if_not(pending.cbegin(), pending.cend(), isBlank) - pending.cbegin());
            int end = pending.size();
            while (end > start && isBlank(pending.at(end - 1)))
                --end;
            if (pendingStyle == 0 || start == end) {
                writer.text(pending);
            } else {
                QString open;
                if (pendingStyle & Run::Strike)
                    open += QStringLiteral("~~");
                if (pendingStyle & Run::Bold)
                    open += QStringLiteral("**");
                if (pendingStyle & Run::Italic)
                    open += QLatin1Char('*');
                QString close = open;
                // Reversing mirrors the markers so that they nest: "~~***" closes with "***~~".
                std::reverse(close.begin(), close.end());
                writer.text(pending.left(start));
                writer.markup(open);
                writer.text(pending.mid(start, end - start));
                writer.markup(close);
                writer.text(pending.mid(end));
            }
            pending.clear();
        };
        for (std::size_t i = from; i < to; ++i) {
            const Run& run = runs[i];
            if (run.kind == Run::Kind::Text) {
                // Must run before `pendingStyle` changes, since flush() writes the collected text
                // in the old style.
                if (run.style != pendingStyle)
                    flush();
                pendingStyle = run.style;
                pending += run.text;
                continue;
            }
            flush();
            // The picture itself is not written, only its description with an empty target;
            // without a description nothing appears. simplified() keeps the description on one
            // line.
            if (run.kind == Run::Kind::Image && !run.text.trimmed().isEmpty()) {
                writer.markup(QStringLiteral("!["));
                writer.text(run.text.simplified());
                writer.markup(QStringLiteral("]()"));
            } else if (run.kind == Run::Kind::NoteReference && numbers.contains(run.text)) {
                // A reference whose label belongs to no collected note is dropped.
                writer.markup(QStringLiteral("[^%1]").arg(numbers.value(run.text)));
            }
        }
        flush();
    }

    // Renders one block's runs. A `label` goes in front as ordinary text through the same writer,
    // so it is escaped as the start of the line.
    QString inlines(const std::vector<Run>& all, Place place, const QString& label = QString()) const
    {
        QString out;
        InlineWriter writer(out, place);
        if (!label.isEmpty())
            writer.text(label + QLatin1Char(' '));
        // Runs with one target make one link.
        for (std::size_t i = 0; i < all.size();) {
            // Runs without a link form a group as well, which is then written as plain text.
            std::size_t end = i + 1;
            while (end < all.size() && all[end].link == all[i].link)
                ++end;
            const QString target = all[i].link.isEmpty() ? QString() : linkTarget(all[i].link);
            const bool hasText = std::any_of(all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(end),
                                             [](const Run& run) { return !run.text.trimmed().isEmpty(); });
            // When linkTarget() refuses the target, the words are kept without a link. A link
            // around nothing visible is not written either, as it would show as empty brackets.
            if (target.isEmpty() || !hasText) {
                runs(writer, all, i, end);
            } else {
                writer.markup(QStringLiteral("["));
                runs(writer, all, i, end);
                writer.markup(QStringLiteral("](") + target + QLatin1Char(')'));
            }
            i = end;
        }
        writer.finish();
        return out;
    }

    // A cell's blocks on one line: each block, and each cell of a table
    // inside it, after a <br>.
    QString cell(const Block& holder, int depth) const
    {
        QStringList parts;
        parts += inlines(holder.runs, Place::Cell);
        // Past the limit the cell's own runs are still written, but nothing nested in it.
        if (depth <= Document::maxBlockDepth) {
            for (const Block& block : holder.children) {
                if (block.kind == Block::Kind::Table || block.kind == Block::Kind::Row
                    || block.kind == Block::Kind::Cell) {
                    for (const Block& row : block.children)
                        for (const Block& inner : row.children)
                            parts += cell(inner, depth + 2);
                } else if (block.kind != Block::Kind::Note) {
                    // A cell cannot hold a Markdown list or heading, so only the text is kept,
                    // with a list item's label before it as plain text. Notes are left to write().
                    parts += inlines(block.runs, Place::Cell,
                                     block.kind == Block::Kind::ListItem ? block.label.trimmed() : QString());
                }
            }
        }
        // Empty pieces would otherwise leave stray <br> marks.
        parts.removeAll(QString());
        return parts.join(QStringLiteral("<br>"));
    }

    QString table(const Block& table, int depth) const
    {
        std::size_t columns = 0;
        // The widest row sets the width and shorter rows are filled with empty cells, so no cell
        // is lost.
        for (const Block& row : table.children)
            columns = std::max(columns, row.children.size());
        if (columns == 0)
            return {};
        QString out;
        for (std::size_t r = 0; r < table.children.size(); ++r) {
            const std::vector<Block>& cells = table.children[r].children;
            out += QLatin1Char('|');
            for (std::size_t c = 0; c < columns; ++c)
                out += QLatin1Char(' ') + (c < cells.size() ? cell(cells[c], depth + 2) : QString())
                       + QStringLiteral(" |");
            out += QLatin1Char('\n');
            // A pipe table needs a delimiter row below its first row, so the first row always
            // becomes the header.
            if (r == 0) {
                out += QLatin1Char('|');
                for (std::size_t c = 0; c < columns; ++c)
                    out += QStringLiteral(" --- |");
                out += QLatin1Char('\n');
            }
        }
        out.chop(1);
        return out;
    }

    // Blocks one after another with a blank line between them; list items
    // of one list on lines of their own, nested by depth.
    QString blocks(const std::vector<Block>& list, int depth) const
    {
        struct OpenItem
        {
            // Where the item's text begins, and so the indent of items nested in it: 2 after "- ",
            // 3 after "1. ".
            int contentColumn;
            QChar delimiter; // '-', '.' or ')': another starts a new list
        };
        // The chain of items the next one can nest in: open[n] is the latest item at level n.
        std::vector<OpenItem> open;
        QString out;
        bool afterItem = false;
        if (depth > Document::maxBlockDepth)
            return out;
        for (const Block& block : list) {
            QString piece;
            bool item = false;
            bool blankBefore = true;
            switch (block.kind) {
            case Block::Kind::Paragraph:
                piece = inlines(block.runs, Place::Body);
                break;
            case Block::Kind::Heading: {
                piece = inlines(block.runs, Place::Heading);
                if (piece.isEmpty())
                    break;
                // Closing hashes would be taken off the heading.
                int hashes = piece.size();
                // Only the first hash of a closing series needs the backslash: "C #" at level 2
                // becomes "## C \#".
                while (hashes > 0 && piece.at(hashes - 1) == QLatin1Char('#'))
                    --hashes;
                if (hashes < piece.size())
                    piece.insert(hashes, QLatin1Char('\\'));
                piece.prepend(QString(qBound(1, block.level, 6), QLatin1Char('#')) + QLatin1Char(' '));
                break;
            }
            case Block::Kind::ListItem: {
                // An item can go at most one level below the one before it: level 3 straight after
                // a level 0 item is written at level 1, since deeper indents would have no parent.
                const int level = qBound(0, block.level, int(open.size()));
                // Read before the resize, which discards the item this one follows at its level.
                const QChar previous = int(open.size()) > level ? open[level].delimiter : QChar();
                open.resize(level);
                const int indent = level > 0 ? open[level - 1].contentColumn : 0;
                const QString label = block.label.trimmed();
                // Only digits with "." or ")" are a Markdown list number, at most nine of them.
                // Other labels stay visible as text behind a bullet: "iv." gives "- iv. text".
                bool arabic = block.numbered && label.size() >= 2 && label.size() <= 10
                              && (label.back() == QLatin1Char('.') || label.back() == QLatin1Char(')'));
                for (int i = 0; arabic && i + 1 < label.size(); ++i)
                    arabic = label.at(i) >= QLatin1Char('0') && label.at(i) <= QLatin1Char('9');
                const QString marker = arabic ? label : QStringLiteral("-");
                const QString content = inlines(block.runs, Place::Body, block.numbered && !arabic ? label : QString());
                // An empty bullet is dropped, while an empty numbered item keeps its number.
                if (content.isEmpty() && !arabic)
                    break;
                item = true;
                // A list numbered from other than 1 cannot follow a line of
                // text directly: it would join that text.
                blankBefore = !afterItem || (arabic && previous != marker.back() && label.chopped(1).toInt() != 1);
                open.push_back({indent + int(marker.size()) + 1, marker.back()});
                // Lines after a hard break are indented to the item's text so that they stay in
                // it: "10." at indent 2 puts them at column 2 + 3 + 1 = 6.
                const QString margin(open.back().contentColumn, QLatin1Char(' '));
                piece = QString(indent, QLatin1Char(' ')) + marker + QLatin1Char(' ')
                        + QString(content).replace(QLatin1Char('\n'), QLatin1Char('\n') + margin);
                break;
            }
            case Block::Kind::Table:
                piece = table(block, depth);
                break;
            case Block::Kind::Row:
            case Block::Kind::Cell:
                // Rows and cells met outside a table have no grid to go in, so their content is
                // written as ordinary blocks.
                piece = blocks(block.children, depth + 1);
                break;
            case Block::Kind::Note: // after the body
                break;
            }
            // A block that writes nothing also leaves `afterItem` alone, so an empty paragraph
            // between two items does not split their list.
            if (piece.isEmpty())
                continue;
            // Other content ends the list, so the next item starts again at level 0 without
            // indent.
            if (!item)
                open.clear();
            if (!out.isEmpty())
                out += blankBefore ? QStringLiteral("\n\n") : QStringLiteral("\n");
            out += piece;
            afterItem = item;
        }
        return out;
    }

    // In document order; the position plus one is the footnote's number.
    std::vector<const Block*> notes;
    QHash<QString, int> numbers; // a note's id: its number in the output
};

} // namespace

QString documentMarkdown(const Document& document)
{
    return MarkdownWriter(document).write(document);
}
