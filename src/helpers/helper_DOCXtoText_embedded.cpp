/*
 * Turns content embedded in a document into lists of text lines: HTML, MIME web archives, plain
 * text, and the drawing parts of charts and diagrams. HTML bytes are first decoded, then scanned
 * once by htmlLines(), which passes text to HtmlLines for spacing and line breaks. When the caller
 * wants blocks, HtmlLines hands its characters and finished lines on to HtmlStructure, and the
 * scanner tells that same object of each tag after the line before it has ended. A web archive is
 * searched for its first HTML part, which then takes the same path without blocks. Chart and
 * diagram parts are streamed as XML, with a stack of element roles deciding which text becomes a
 * line.
 */
#include "helper_DOCXtoText_embedded.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText_package.h"

#include <QHash>
#include <QSet>
#include <QTextCodec>

#include <optional>
#include <vector>

namespace {

// A chunk's bytes as text: UTF-16 or UTF-8 by their byte-order mark, else
// UTF-8 when they are valid UTF-8, else Windows-1252 (what Word writes).
QString decodeChunk(const QByteArray& bytes)
{
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    if (littleEndian || bytes.startsWith("\xFE\xFF")) {
        QString text;
        text.reserve(bytes.size() / 2);
        // Starts past the two bytes of the mark and takes whole pairs, so an odd last byte is
        // dropped. After FF FE the pair 41 00 gives 0x41 | 0x00 << 8, the letter A; after FE FF
        // the same letter is written 00 41.
        for (int i = 2; i + 1 < bytes.size(); i += 2) {
            const auto first = quint8(bytes.at(i));
            const auto second = quint8(bytes.at(i + 1));
            text += QChar(littleEndian ? ushort(first | second << 8) : ushort(second | first << 8));
        }
        return text;
    }
    const QByteArray utf8 = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const QString text = QString::fromUtf8(utf8);
    // fromUtf8() puts U+FFFD where bytes are invalid, so finding one means the guess failed,
    // unless the input itself spells that character as EF BF BD. In that case the UTF-8 reading
    // stands.
    if (!text.contains(QChar::ReplacementCharacter) || utf8.contains("\xEF\xBF\xBD"))
        return text;
    QString latin;
    latin.reserve(bytes.size());
    for (const char byte : bytes)
        latin += windows1252(quint8(byte));
    return latin;
}

// HTML's named characters that documents use; Latin-1's in code order.
const QHash<QString, QChar>& namedCharacters()
{
    // Built on the first call and shared afterwards; C++ runs the initialisation of a function's
    // static once even when several threads arrive together. Keys keep their case, since "dagger"
    // and "Dagger" are different characters.
    static const QHash<QString, QChar> kNames = [] {
        static const char* const kLatin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
            "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
            "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
            "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
            "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
            "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
            "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        static_assert(sizeof(kLatin1) / sizeof(kLatin1[0]) == 96, "Latin-1 names 0xA0..0xFF");
        static const struct
        {
            const char* name;
            char16_t code;
        } kOthers[] = {
            {"amp", u'&'},       {"lt", u'<'},        {"gt", u'>'},          {"quot", u'"'},      {"apos", u'\''},
            {"ndash", u'–'},     {"mdash", u'—'},     {"lsquo", u'‘'},       {"rsquo", u'’'},     {"sbquo", u'‚'},
            {"ldquo", u'“'},     {"rdquo", u'”'},     {"bdquo", u'„'},       {"bull", u'•'},      {"hellip", u'…'},
            {"euro", u'€'},      {"trade", u'™'},     {"dagger", u'†'},      {"Dagger", u'‡'},    {"permil", u'‰'},
            {"lsaquo", u'‹'},    {"rsaquo", u'›'},    {"OElig", u'Œ'},       {"oelig", u'œ'},     {"Scaron", u'Š'},
            {"scaron", u'š'},    {"Yuml", u'Ÿ'},      {"fnof", u'ƒ'},        {"circ", u'ˆ'},      {"tilde", u'˜'},
            {"ensp", u'\u2002'}, {"emsp", u'\u2003'}, {"thinsp", u'\u2009'}, {"zwnj", u'\u200C'}, {"zwj", u'\u200D'},
            {"lrm", u'\u200E'},  {"rlm", u'\u200F'},  {"prime", u'′'},       {"Prime", u'″'},     {"larr", u'←'},
            {"rarr", u'→'},      {"uarr", u'↑'},      {"darr", u'↓'},        {"harr", u'↔'}};
        QHash<QString, QChar> names;
        // A name's position is its code, so the order of the table must not change: "eacute"
        // stands at index 73, and 0xA0 + 73 is 0xE9.
        for (int i = 0; i < 96; ++i)
            names.insert(QLatin1String(kLatin1[i]), QChar(ushort(0xA0 + i)));
        for (const auto& other : kOthers)
            names.insert(QLatin1String(other.name), QChar(other.code));
        return names;
    }();
    return kNames;
}

// `text` with its character references decoded; unknown ones stay as written.
QString decodeEntities(QStringView text)
{
    QString decoded;
    decoded.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // References are short: the search for their end stops soon, so a
        // text full of ampersands stays linear.
        const int end = text.at(i) == QLatin1Char('&') ? text.mid(i + 1, 33).indexOf(QLatin1Char(';')) : -1;
        // `end` counts from the character after the ampersand, so it is moved back to a position
        // in `text`. In "a&lt;b" i is 1 and end is 2, so the semicolon is at 4 and the name is the
        // 2 characters from position 2.
        const int semicolon = end < 0 ? -1 : i + 1 + end;
        if (semicolon < 0) {
            decoded += text.at(i);
            continue;
        }
        const QStringView name = text.mid(i + 1, semicolon - i - 1);
        if (name.startsWith(QLatin1Char('#'))) {
            // The prefix is cut off before parsing: "#x41" is read as 41 in base 16 and "#65" as
            // 65 in base 10, both the letter A.
            const bool hex = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive);
            bool ok = false;
            uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // Only the ampersand is copied here; the loop goes on with the character after it, so
            // the rest of the failed reference comes out as written.
            if (!ok) {
                decoded += text.at(i);
                continue;
            }
            // Zero, lone surrogates and codes beyond Unicode's last one are no characters and
            // become U+FFFD. Codes above 0xFFFF are valid, and fromUcs4() writes them as a
            // surrogate pair.
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                code = QChar::ReplacementCharacter;
            decoded += QString::fromUcs4(&code, 1);
        } else {
            const auto found = namedCharacters().constFind(name.toString());
            if (found == namedCharacters().constEnd()) {
                decoded += text.at(i);
                continue;
            }
            decoded += *found;
        }
        // The loop's own step then passes the semicolon. Decoded characters are not read again, so
        // "&amp;lt;" gives "&lt;" and not "<".
        i = semicolon;
    }
    return decoded;
}

// The no-break space is left out on purpose of the collapsing rule: a decoded "&nbsp;" is kept as
// a character of the line instead of merging with its neighbours.
bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
           || c == QLatin1Char('\f');
}

// Expects the name in lower case, as htmlLines() passes it. Table cells are in the set, so each
// cell's text ends up on a line of its own; "br" is not, because it breaks a line even when that
// line is empty.
bool isBlock(const QString& tag)
{
    static const QSet<QString> kBlocks = [] {
        QSet<QString> blocks;
        for (const char* name :
             {"address", "article", "aside", "blockquote", "body",       "caption", "center",  "dd",      "details",
              "div",     "dl",      "dt",    "fieldset",   "figcaption", "figure",  "footer",  "form",    "h1",
              "h2",      "h3",      "h4",    "h5",         "h6",         "header",  "hr",      "html",    "legend",
              "li",      "main",    "nav",   "ol",         "p",          "pre",     "section", "summary", "table",
              "tbody",   "td",      "tfoot", "th",         "thead",      "tr",      "ul"})
            blocks.insert(QLatin1String(name));
        return blocks;
    }();
    return kBlocks.contains(tag);
}

// The structure of HTML text beside its lines: each line a block whose kind
// the elements around it give (headings, list items, table cells), its runs
// the emphasis and links of its words.
class HtmlStructure
{
public:
    // The first target is the caller's own vector, to which blocks are appended and which must
    // outlive this object. Its kind, Paragraph, matches no search for a table, row or cell, and
    // those searches stop above index 0, so the stack is never empty and back() is valid.
    explicit HtmlStructure(std::vector<Document::Block>& blocks)
        : m_targets{{&blocks, Document::Block::Kind::Paragraph}}
    {}

    // Characters added to the line in hand.
    void text(QStringView shown)
    {
        // Emphasis and link are read at the moment the text arrives, so text must be handed over
        // before the tag that follows it is reported.
        if (!shown.isEmpty())
            appendRunText(m_runs, shown, style(), m_links.empty() ? QString() : m_links.back());
    }

    // The line in hand is done, as `line` (its trailing space dropped).
    void line(const QString& line)
    {
        qsizetype length = 0;
        for (const Document::Run& run : m_runs)
            length += run.text.size();
        // Takes the surplus off the end of the runs, going back over several if need be. With the
        // runs holding "Hello " and the line "Hello", the length is 6 against 5, so one character
        // is cut; a run left empty is removed.
        while (length > line.size() && !m_runs.empty()) {
            const qsizetype cut = qMin(length - line.size(), qsizetype(m_runs.back().text.size()));
            m_runs.back().text.chop(int(cut));
            length -= cut;
            if (m_runs.back().text.isEmpty())
                m_runs.pop_back();
        }
        // A blank line makes no block and leaves an open list item open, so the item's label goes
        // to the first line that has text.
        if (line.trimmed().isEmpty()) {
            m_runs.clear();
            return;
        }
        Document::Block block;
        block.runs = std::move(m_runs);
        // A vector that was moved from is in no specified state; clearing it gives the next line
        // an empty start.
        m_runs.clear();
        // The heading is tested first, so a heading inside a list item becomes a Heading block.
        // The item stays open then, and the next line with text takes its label.
        if (m_heading > 0) {
            block.kind = Document::Block::Kind::Heading;
            block.level = m_heading;
        } else if (!m_lists.empty() && m_lists.back().itemOpen) {
            List& list = m_lists.back();
            block.kind = Document::Block::Kind::ListItem;
            // The outermost list has level 0: with two lists open, the item gets level 1.
            block.level = int(m_lists.size()) - 1;
            block.numbered = list.numbered;
            if (list.numbered)
                block.label = QString::number(list.counter) + QLatin1Char('.');
            list.itemOpen = false; // the item's further lines are paragraphs of it
        }
        target(true).push_back(std::move(block));
    }

    // An element begins or ends; `attributes` is what its tag holds after its name.
    void tag(const QString& name, bool closing, QStringView attributes)
    {
        // A self-closed tag such as <b/> is ignored, since no end tag would follow to take its
        // effect back.
        const bool empty = attributes.trimmed().endsWith(QLatin1Char('/'));
        if (empty && !closing)
            return;
        if (name.size() == 2 && name.at(0) == QLatin1Char('h') && name.at(1) >= QLatin1Char('1')
            && name.at(1) <= QLatin1Char('6')) {
            m_heading = closing ? 0 : name.at(1).digitValue();
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            if (closing && !m_lists.empty())
                m_lists.pop_back();
            else if (!closing && m_lists.size() < std::size_t(Document::maxBlockDepth))
                m_lists.push_back({name == QLatin1String("ol"), startOf(attributes) - 1, false});
        } else if (name == QLatin1String("li")) {
            if (!m_lists.empty()) {
                // A new item simply reopens the flag, so items whose end tags were left out still
                // each get a block of their own kind.
                m_lists.back().itemOpen = !closing;
                // The counter was set to one less than the list's start, so the first item raises
                // it to the start itself: with start="3" it goes from 2 to 3 and the label reads
                // "3.".
                if (!closing)
                    ++m_lists.back().counter;
            }
        } else if (name == QLatin1String("table")) {
            if (!closing)
                open(Document::Block::Kind::Table);
            else
                close(Document::Block::Kind::Table);
        } else if (name == QLatin1String("tr")) {
            if (!closing)
                openIn(Document::Block::Kind::Row, Document::Block::Kind::Table);
            else
                close(Document::Block::Kind::Row);
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (!closing)
                openIn(Document::Block::Kind::Cell, Document::Block::Kind::Row);
            else
                close(Document::Block::Kind::Cell);
        } else if (name == QLatin1String("b") || name == QLatin1String("strong")) {
            count(m_bold, closing);
        } else if (name == QLatin1String("i") || name == QLatin1String("em")) {
            count(m_italic, closing);
        } else if (name == QLatin1String("s") || name == QLatin1String("del") || name == QLatin1String("strike")) {
            count(m_strike, closing);
        } else if (name == QLatin1String("a")) {
            if (closing && !m_links.empty())
                m_links.pop_back();
            else if (!closing && m_links.size() < 64)
                m_links.push_back(attribute(attributes, QLatin1String("href")));
        }
    }

private:
    struct List
    {
        bool numbered = false;
        // The number of the latest item; one below the list's start until the first item begins.
        int counter = 0;
        // Set when an item begins and cleared by the first line with text, which thereby becomes
        // the ListItem block.
        bool itemOpen = false;
    };
    struct Target
    {
        // Points at the children of the last block in the target below. Blocks are added only to
        // the innermost target, so a vector never grows, and never moves its blocks, while
        // something inside it is still open. Adding to an outer one would leave this pointer
        // dangling.
        std::vector<Document::Block>* blocks;
        Document::Block::Kind kind; // of the block that holds them; Paragraph: the chapter
    };

    quint8 style() const
    {
        return quint8((m_bold > 0 ? Document::Run::Bold : 0) | (m_italic > 0 ? Document::Run::Italic : 0)
                      | (m_strike > 0 ? Document::Run::Strike : 0));
    }

    // The depth stops at 0, so a stray end tag does no harm later: after a lone </b>, the next <b>
    // brings the count to 1 and the text is bold.
    static void count(int& depth, bool closing) { depth = qMax(0, depth + (closing ? -1 : 1)); }

    // Where blocks go; text a table holds outside its cells gets a cell of
    // its own when `forText`.
    std::vector<Document::Block>& target(bool forText)
    {
        // Two separate tests, not alternatives: opening the row makes it the innermost target, so
        // the second test then opens a cell in it. Text placed straight in a table thus gets both.
        if (forText && m_targets.back().kind == Document::Block::Kind::Table)
            push(Document::Block::Kind::Row);
        if (forText && m_targets.back().kind == Document::Block::Kind::Row)
            push(Document::Block::Kind::Cell);
        return *m_targets.back().blocks;
    }

    void push(Document::Block::Kind kind)
    {
        // Appends an empty block of the given kind and makes its children the innermost target.
        // The address of the children is taken after the append, because the append may move the
        // vector's blocks.
        std::vector<Document::Block>& to = *m_targets.back().blocks;
        to.emplace_back();
        to.back().kind = kind;
        m_targets.push_back({&to.back().children, kind});
    }

    void open(Document::Block::Kind kind)
    {
        // Tables nested past the blocks' depth are read as the cell's lines.
        if (m_targets.size() + 3 > std::size_t(Document::maxBlockDepth)) {
            // Counted rather than forgotten, so that close() can match the end tags of these
            // tables without closing an outer table that does have a block.
            ++m_flattened;
            return;
        }
        // Called for its effect alone: a table that begins directly inside another table or row is
        // first given a cell to stand in.
        target(true);
        push(kind);
    }

    // A row opens in its table, a cell in its row: an unclosed row or cell
    // before it ends there.
    void openIn(Document::Block::Kind kind, Document::Block::Kind parent)
    {
        if (m_flattened > 0)
            return;
        // Looks outwards for the nearest parent and drops what is still open inside it. With a
        // table, row and cell open, a new "tr" finds the table, discards the targets of the old
        // row and cell, and opens its row beside the old one.
        for (std::size_t i = m_targets.size(); i-- > 1;) {
            if (m_targets[i].kind == parent) {
                m_targets.resize(i + 1);
                push(kind);
                return;
            }
            // The search does not leave the innermost table, or a "td" in a nested table without a
            // row would open in the outer table's row. Nothing is opened then; target() supplies
            // row and cell when text comes.
            if (m_targets[i].kind == Document::Block::Kind::Table)
                return;
        }
    }

    void close(Document::Block::Kind kind)
    {
        // The innermost open table is a flattened one as long as the count is above 0, so an end
        // tag belongs to it first.
        if (kind == Document::Block::Kind::Table && m_flattened > 0) {
            --m_flattened;
            return;
        }
        // Removes the matching target together with all that is open inside it, so </table> also
        // ends a row and a cell that were never closed. An end tag without a match changes
        // nothing.
        for (std::size_t i = m_targets.size(); i-- > 1;) {
            if (m_targets[i].kind == kind) {
                m_targets.resize(i);
                return;
            }
            // Tested after the match, so a table can be closed, but a stray </td> in a nested
            // table cannot close the cell that holds this table.
            if (m_targets[i].kind == Document::Block::Kind::Table)
                return;
        }
    }

    // An attribute's value as the tag writes it, entities decoded.
    static QString attribute(QStringView attributes, QLatin1String name)
    {
        for (int at = 0; (at = attributes.indexOf(name, at, Qt::CaseInsensitive)) >= 0; at += name.size()) {
            // The name must begin the attributes or follow a space, which rules out "data-href" in
            // a search for "href". A longer name such as "hreflang" fails further down, where "="
            // has to follow.
            if (at > 0 && !isHtmlSpace(attributes.at(at - 1)))
                continue;
            int i = at + name.size();
            while (i < attributes.size() && isHtmlSpace(attributes.at(i)))
                ++i;
            if (i >= attributes.size() || attributes.at(i) != QLatin1Char('='))
                continue;
            ++i;
            while (i < attributes.size() && isHtmlSpace(attributes.at(i)))
                ++i;
            const QChar quote = i < attributes.size() ? attributes.at(i) : QChar();
            const bool quoted = quote == QLatin1Char('"') || quote == QLatin1Char('\'');
            // The value lies between the quotes, or runs to the next space when there are none.
            // For ` href="a b"` the opening quote is at 6 and the closing one at 10, so 3
            // characters are taken from position 7. A quote that is never closed extends the value
            // to the end of the tag.
            int end = quoted ? attributes.indexOf(quote, i + 1) : i;
            if (!quoted)
                while (end < attributes.size() && !isHtmlSpace(attributes.at(end))
                       && attributes.at(end) != QLatin1Char('>'))
                    ++end;
            if (end < 0)
                end = attributes.size();
            const int start = quoted ? i + 1 : i;
            return decodeEntities(attributes.mid(start, end - start)).trimmed();
        }
        return QString();
    }

    static int startOf(QStringView attributes)
    {
        bool ok = false;
        const int start = attribute(attributes, QLatin1String("start")).toInt(&ok);
        // A missing, unreadable, negative or huge start counts as 1. The upper bound of 2^30
        // leaves the counter room to be raised for each item without overflowing an int; 0 is
        // accepted and labels the first item "0.".
        return ok && start >= 0 && start < (1 << 30) ? start : 1;
    }

    std::vector<Target> m_targets; // innermost last
    std::vector<List> m_lists;
    // Of the open links, innermost last; the writer keeps external ones.
    std::vector<QString> m_links;
    // The line in hand, split by style and link; line() moves it into a block or drops it.
    std::vector<Document::Run> m_runs;
    // 1 to 6 inside a heading, 0 outside.
    int m_heading = 0;
    // Emphasis is a count of open elements, not a flag: in <b><strong>x</strong>y</b> the inner
    // end tag lowers it from 2 to 1, and y is still bold.
    int m_bold = 0;
    int m_italic = 0;
    int m_strike = 0;
    int m_flattened = 0; // tables opened past the depth, read as lines
};

// Lines of HTML text: spaces collapse as a browser collapses them, except in
// preformatted text.
class HtmlLines
{
public:
    // The structure is not owned and may be null; then only the lines are collected.
    explicit HtmlLines(HtmlStructure* structure)
        : m_structure(structure)
    {}

    void text(const QString& text, bool preformatted)
    {
        ensureRoom(m_line, text.size());
        const int before = m_line.size();
        // Whether a space is kept depends on the end of the line so far, not on this call's text,
        // so spaces on both sides of a tag collapse too: "a " followed by " b" gives "a b".
        // Leading space is dropped because the line is still empty.
        for (const QChar c : text) {
            if (preformatted && c == QLatin1Char('\n'))
                breakLine();
            else if (preformatted || !isHtmlSpace(c))
                m_line += c;
            else if (!m_line.isEmpty() && !m_line.endsWith(QLatin1Char(' ')))
                m_line += QLatin1Char(' ');
        }
        // Spaces dropped above are not passed on: when " b" follows "a ", the structure receives
        // just "b".
        if (m_structure && m_line.size() > before)
            m_structure->text(QStringView(m_line).mid(before));
    }
    // Adds the line even when it is empty, so two breaks in a row leave an empty line in the text.
    void breakLine()
    {
        m_lines.append(trimmedEnd());
        if (m_structure)
            m_structure->line(m_lines.constLast());
        m_line.clear();
    }
    // Adds nothing for an empty line, so the run of tags in </p></div><div><p> ends one line and
    // leaves no blank ones.
    void endBlock()
    {
        if (!trimmedEnd().isEmpty()) {
            m_lines.append(trimmedEnd());
            if (m_structure)
                m_structure->line(m_lines.constLast());
        }
        m_line.clear();
    }
    // Ends the last line, which no tag may have closed, and moves the list out; call it once, when
    // all the text has been given.
    QStringList take()
    {
        endBlock();
        return std::move(m_lines);
    }

private:
    // One space is enough for collapsed text, which never ends in two. Preformatted text loses
    // just the last of its trailing spaces.
    QString trimmedEnd() const { return m_line.endsWith(QLatin1Char(' ')) ? m_line.chopped(1) : m_line; }

    QString m_line;
    QStringList m_lines;
    HtmlStructure* m_structure;
};

// With `blocks`, the lines' structure is added to them.
QStringList htmlLines(const QString& html, std::vector<Document::Block>* blocks = nullptr)
{
    // Exists only when blocks are wanted. It is declared before `lines`, which keeps a pointer to
    // it, and so is destroyed after it.
    std::optional<HtmlStructure> structure;
    if (blocks)
        structure.emplace(*blocks);
    HtmlLines lines(structure ? &*structure : nullptr);
    bool inHead = false;
    int preformatted = 0;
    int i = 0;
    while (i < html.size()) {
        if (html.at(i) != QLatin1Char('<')) {
            int end = html.indexOf(QLatin1Char('<'), i);
            if (end < 0)
                end = html.size();
            if (!inHead)
                lines.text(decodeEntities(QStringView(html).mid(i, end - i)), preformatted > 0);
            i = end;
            continue;
        }
        if (QStringView(html).mid(i).startsWith(QLatin1String("<!--"))) {
            // The search begins behind the opening "<!--", so its own dashes cannot end the
            // comment. A comment that is never closed takes the rest of the text with it.
            const int end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        const bool closing = i + 1 < html.size() && html.at(i + 1) == QLatin1Char('/');
        const int nameStart = i + (closing ? 2 : 1);
        int nameEnd = nameStart;
        while (nameEnd < html.size() && html.at(nameEnd).isLetterOrNumber() && html.at(nameEnd).unicode() < 0x80)
            ++nameEnd;
        const bool declaration = !closing && nameStart < html.size()
                                 && (html.at(nameStart) == QLatin1Char('!') || html.at(nameStart) == QLatin1Char('?'));
        // A "<" that neither a name nor a declaration follows, as in "a < b", is text. Only that
        // one character is consumed, and the scan goes on behind it.
        if (nameEnd == nameStart && !declaration) {
            if (!inHead)
                lines.text(QStringLiteral("<"), preformatted > 0);
            ++i;
            continue;
        }
        // Past the attributes; '>' inside a quoted value does not end the tag.
        int end = nameEnd;
        // Null outside quotes, else the quote character that must come again. In <a title="x>y">
        // the first ">" is passed over and the second ends the tag. Declarations disregard quotes
        // and end at the first ">".
        QChar quote;
        for (; end < html.size(); ++end) {
            const QChar c = html.at(end);
            if (!quote.isNull())
                quote = c == quote ? QChar() : quote;
            else if (!declaration && (c == QLatin1Char('"') || c == QLatin1Char('\'')))
                quote = c;
            else if (c == QLatin1Char('>'))
                break;
        }
        // For a tag that is never closed, `end` is the text's length and this goes one past it,
        // which ends the loop after the tag has been handled.
        i = end + 1;
        if (declaration)
            continue;
        const QString tag = html.mid(nameStart, nameEnd - nameStart).toLower();
        if (!closing
            && (tag == QLatin1String("script") || tag == QLatin1String("style") || tag == QLatin1String("title"))) {
            // Raw text up to the element's end tag.
            const int close = html.indexOf(QLatin1String("</") + tag, i, Qt::CaseInsensitive);
            // Stops at the end tag, not behind it, so the next round reads it as an ordinary tag.
            // Without an end tag the rest of the text is dropped.
            i = close < 0 ? html.size() : close;
        } else if (tag == QLatin1String("head"))
            inHead = !closing;
        else if (tag == QLatin1String("br"))
            lines.breakLine();
        else if (isBlock(tag)) {
            // The body's tag ends the head even when </head> was left out; otherwise all of the
            // document's text would be discarded.
            inHead = inHead && tag != QLatin1String("body");
            if (tag == QLatin1String("pre"))
                preformatted = qMax(0, preformatted + (closing ? -1 : 1));
            lines.endBlock();
        }
        // Comes after endBlock(), so a finished line is still judged by the state before the tag:
        // at </h1> the line becomes a Heading first, and only then is the heading level reset.
        if (structure)
            structure->tag(tag, closing, QStringView(html).mid(nameEnd, end - nameEnd));
    }
    return lines.take();
}

// MIME (an MHT web archive): multiparts nest this deep at most. Word writes
// one level; mail clients two or three.
constexpr int kMaxMimeDepth = 8;

// One MIME entity: its headers' values that matter, in lower case, and its body.
struct MimeEntity
{
    QByteArray type; // "multipart/related"; empty when not given
    // Kept in its original case, since the delimiter lines are compared with it byte for byte.
    QByteArray boundary;
    QByteArray charset;
    QByteArray transferEncoding;
    QByteArray body;
};

// A header's parameter ("charset", "boundary"), quotes removed.
QByteArray mimeParameter(const QByteArray& value, const QByteArray& name)
{
    for (const QByteArray& parameter : value.split(';')) {
        // Only the first "=" separates name and value, so a boundary that contains "=" itself
        // stays whole. The name is compared in lower case, and `name` must be given so.
        const int equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray given = parameter.mid(equals + 1).trimmed();
        if (given.size() >= 2 && given.startsWith('"') && given.endsWith('"'))
            given = given.mid(1, given.size() - 2);
        return given;
    }
    return QByteArray();
}

// Headers up to the first empty line, lines folded onto the next joined.
MimeEntity parseMimeEntity(const QByteArray& bytes)
{
    MimeEntity entity;
    QByteArray type;
    int at = 0;
    QByteArray header;
    // Stores the header collected so far. A header is known to be complete only when the next one
    // begins or the headers end, hence the further call after the loop. The first call finds an
    // empty header without a colon and does nothing.
    auto take = [&]() {
        const int colon = header.indexOf(':');
        if (colon < 0)
            return;
        const QByteArray name = header.left(colon).trimmed().toLower();
        const QByteArray value = header.mid(colon + 1).trimmed();
        if (name == "content-type") {
            type = value;
            entity.type = value.left(value.indexOf(';')).trimmed().toLower();
        } else if (name == "content-transfer-encoding")
            entity.transferEncoding = value.toLower();
    };
    while (at < bytes.size()) {
        int end = bytes.indexOf('\n', at);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(at, end - at);
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // `at` already points behind the empty line here, which is where the body begins.
        if (line.isEmpty())
            break;
        if (line.startsWith(' ') || line.startsWith('\t')) {
            header += ' ' + line.trimmed();
            continue;
        }
        take();
        header = line;
    }
    take();
    entity.boundary = mimeParameter(type, "boundary");
    entity.charset = mimeParameter(type, "charset").toLower();
    entity.body = bytes.mid(at); // empty when the headers end the entity
    return entity;
}

// A hexadecimal digit's value; -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Yields bytes, not characters: "=C3=A9" becomes the two bytes C3 and A9, and the charset is
// applied to them afterwards by the caller.
QByteArray decodeQuotedPrintable(const QByteArray& bytes)
{
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '=') {
            decoded += c;
            continue;
        }
        // A soft line break joins two lines of one.
        if (bytes.mid(i + 1, 2) == "\r\n") {
            i += 2;
            continue;
        }
        if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n') {
            i += 1;
            continue;
        }
        // The first digit is looked at only when two characters follow, and the second only when
        // the first is valid, so neither read passes the end. "=41" gives 4 * 16 + 1 = 65; an "="
        // without two digits stays as written.
        const int high = i + 2 < bytes.size() ? hexValue(bytes.at(i + 1)) : -1;
        const int low = high < 0 ? -1 : hexValue(bytes.at(i + 2));
        if (low >= 0) {
            decoded += char(high * 16 + low);
            i += 2;
        } else
            decoded += c;
    }
    return decoded;
}

// The first HTML part of a MIME entity, decoded to text.
std::optional<QString> mimeHtml(const QByteArray& bytes, int depth)
{
    const MimeEntity entity = parseMimeEntity(bytes);
    if (entity.type.startsWith("multipart/")) {
        // With an empty boundary, every line that begins with "--" would count as a delimiter. The
        // depth bounds the recursion for nested multiparts.
        if (entity.boundary.isEmpty() || depth >= kMaxMimeDepth)
            return std::nullopt;
        // Each part lies between two lines that begin with "--" and the boundary.
        const QByteArray delimiter = "--" + entity.boundary;
        const QByteArray lineDelimiter = '\n' + delimiter;
        const QByteArray& body = entity.body;
        // From here on `start` is 0 when the body opens with the delimiter, else the position of
        // the newline before one; a negative value means there is none and ends the loop. Text
        // before the first delimiter is skipped.
        int start = body.startsWith(delimiter) ? 0 : body.indexOf(lineDelimiter);
        while (start >= 0) {
            const int lineStart = body.at(start) == '\n' ? start + 1 : start;
            if (body.mid(lineStart + delimiter.size(), 2) == "--")
                break; // the closing delimiter
            const int partStart = body.indexOf('\n', lineStart);
            if (partStart < 0)
                break;
            // The search starts at the newline that ends the delimiter line, as that newline may
            // also open the next delimiter when the part is empty. In "--b\nX\n--b--" partStart is
            // 3 and next is 5, so the part is 5 - 3 - 1 = 1 byte from position 4: "X".
            const int next = body.indexOf(lineDelimiter, partStart);
            int partEnd = next < 0 ? body.size() : next;
            // The line break before a delimiter belongs to the delimiter, so the carriage return
            // of a CRLF is left out of the part as well.
            if (partEnd > partStart + 1 && body.at(partEnd - 1) == '\r')
                --partEnd;
            std::optional<QString> html =
                mimeHtml(body.mid(partStart + 1, qMax(0, partEnd - partStart - 1)), depth + 1);
            if (html)
                return html;
            start = next;
        }
        return std::nullopt;
    }
    // Any other type gives no result, and the loop of the enclosing multipart goes on to its next
    // part.
    if (entity.type != "text/html")
        return std::nullopt;
    // The transfer encoding is undone first, because the charset describes the bytes it carries.
    // When the charset is absent or unknown to Qt, decodeChunk() judges the bytes themselves.
    QByteArray content = entity.body;
    if (entity.transferEncoding == "quoted-printable")
        content = decodeQuotedPrintable(content);
    else if (entity.transferEncoding == "base64")
        content = QByteArray::fromBase64(content);
    QTextCodec* const codec = entity.charset.isEmpty() ? nullptr : QTextCodec::codecForName(entity.charset);
    return codec ? codec->toUnicode(content) : decodeChunk(content);
}

} // namespace

// `blocks` may be null; given, it receives the structure of the same lines.
QStringList htmlChunkLines(const QByteArray& bytes, std::vector<Document::Block>* blocks)
{
    return htmlLines(decodeChunk(bytes), blocks);
}

bool isMimeChunk(const QByteArray& head)
{
    // Headers first: the first line is one, and a Content-Type comes before
    // the first empty line.
    const int firstLineEnd = head.indexOf('\n');
    const QByteArray firstLine = head.left(firstLineEnd < 0 ? head.size() : firstLineEnd);
    const int colon = firstLine.indexOf(':');
    if (colon <= 0)
        return false;
    // Header names are letters, digits and hyphens here, so markup whose first line happens to
    // hold a colon, as in a style attribute, is turned down at its "<".
    for (const char c : firstLine.left(colon)) {
        if (!(QChar::fromLatin1(c).isLetterOrNumber() || c == '-'))
            return false;
    }
    const QByteArray lower = head.toLower();
    int headersEnd = lower.indexOf("\n\n");
    const int crlfEnd = lower.indexOf("\r\n\r\n");
    // Takes whichever kind of empty line comes first. If `head` ends before one, headersEnd stays
    // -1 and a Content-Type anywhere in it is accepted.
    if (headersEnd < 0 || (crlfEnd >= 0 && crlfEnd < headersEnd))
        headersEnd = crlfEnd;
    const int type = lower.indexOf("content-type:");
    return type >= 0 && (headersEnd < 0 || type < headersEnd);
}

// Gives no lines when the archive holds no HTML part.
QStringList mhtChunkLines(const QByteArray& bytes)
{
    const std::optional<QString> html = mimeHtml(bytes, 0);
    return html ? htmlLines(*html) : QStringList();
}

QStringList plainChunkLines(const QByteArray& bytes)
{
    QString text = decodeChunk(bytes);
    // The pair is replaced before the single carriage return; the other way round each CRLF would
    // turn into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A final newline ends the last line and does not begin another: "a\n\nb\n" gives "a", "" and
    // "b".
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Splitting an empty text would give one empty line, so it is answered with no lines.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

namespace {

// Office Open XML has a transitional and a strict form, which name the same elements by different
// namespaces; both are accepted here and for drawings.
bool isChartNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/chart")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/drawingml/chart");
}

bool isDrawingNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/main")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/drawingml/main");
}

// The text of a DrawingML part: paragraphs of rich text (a:p), and in a chart
// the cached values of titles, series names and categories (c:v).
QStringList drawingPartLines(XmlPart& part, bool chart)
{
    // The last entry is no role but their number, which sizes the counters below; new roles go
    // before it.
    enum Role : quint8 { None, Title, Series, SeriesName, Categories, TextCache, Value, Paragraph, Run, kRoles };
    // One entry for each open element that is read, None included, so that the last entry is the
    // direct parent of an element about to be added.
    std::vector<Role> roles;
    // How many open elements have each role. This tells whether the reader is anywhere inside a
    // title or a category list without searching the stack.
    int open[kRoles] = {};
    QStringList lines;
    QString text; // of the value or paragraph in hand
    QStringList categories;
    QSet<QString> categoriesShown;
    AlternateContent alternatives;
    // Depth inside a skipped alternative, whose own element counts as 1; reading resumes when its
    // end brings this back to 0.
    int skipDepth = 0;
    qint64 total = 0;
    auto add = [&](const QString& line) {
        if (line.trimmed().isEmpty())
            return;
        // The extra 1 stands for the line break that joins the lines; the limit holds for the sum
        // over the part.
        total += line.size() + 1;
        if (total > kMaxTextLength)
            throw ConversionError(QStringLiteral("document too large"));
        lines.append(line);
    };
    while (part.next()) {
        QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement()) {
            if (skipDepth > 0) {
                ++skipDepth;
                continue;
            }
            const AlternateContent::Role alternative = alternatives.start(part);
            if (alternative == AlternateContent::Role::Skipped)
                skipDepth = 1;
            // Elements that belong to the alternatives' own markup get no role, so
            // alternatives.end() has to claim their end tags before the stack is popped, or the
            // two would fall out of step.
            if (alternative != AlternateContent::Role::Content)
                continue;
            const QStringView name = xml.name();
            Role role = None;
            if (chart && isChartNamespace(xml.namespaceUri())) {
                if (name == QLatin1String("title"))
                    role = Title;
                else if (name == QLatin1String("ser"))
                    role = Series;
                else if (name == QLatin1String("tx") && !roles.empty() && roles.back() == Series)
                    role = SeriesName;
                else if (name == QLatin1String("cat")) {
                    role = Categories;
                    categories.clear();
                } else if (name == QLatin1String("strCache") || name == QLatin1String("multiLvlStrCache")
                           || name == QLatin1String("strLit"))
                    role = TextCache;
                else if (name == QLatin1String("v"))
                    role = Value;
            } else if (isDrawingNamespace(xml.namespaceUri())) {
                if (name == QLatin1String("p"))
                    role = Paragraph;
                else if (name == QLatin1String("t"))
                    role = Run;
            }
            // Cleared at the start of each value or paragraph, not of each run, so the runs of one
            // paragraph join into one line.
            if (role == Value || role == Paragraph)
                text.clear();
            roles.push_back(role);
            ++open[role];
        } else if (xml.isEndElement()) {
            if (skipDepth > 0) {
                --skipDepth;
                continue;
            }
            if (alternatives.end(xml) || roles.empty())
                continue;
            const Role role = roles.back();
            roles.pop_back();
            // The element's own role is taken off before the tests, which therefore ask only about
            // the elements around it.
            --open[role];
            if (role == Value && open[Title] > 0)
                add(text);
            else if (role == Value && open[Categories] > 0 && open[TextCache] > 0)
                categories.append(text);
            else if (role == Value && open[SeriesName] > 0)
                add(text);
            else if (role == Categories && !categoriesShown.contains(categories.join(QLatin1Char('\n')))) {
                // Each series of a chart usually repeats the same categories, so a list already
                // shown is not added again. Joining the names gives one key for the whole list;
                // lists that differ in a single name are both shown.
                categoriesShown.insert(categories.join(QLatin1Char('\n')));
                for (const QString& category : qAsConst(categories))
                    add(category);
            } else if (role == Paragraph && (!chart || open[Title] > 0))
                add(text);
        } else if (xml.isCharacters() && skipDepth == 0 && !roles.empty()
                   && (roles.back() == Value || roles.back() == Run)) {
            // The reader may deliver one element's characters in several pieces, so they are
            // appended.
            ensureRoom(text, xml.text().size());
            text += xml.text();
        }
    }
    return lines;
}

} // namespace

QStringList chartLines(XmlPart& part)
{
    return drawingPartLines(part, true);
}

// Without the chart flag no chart element gets a role, and every drawing paragraph with text
// becomes a line, not just those in titles.
QStringList diagramLines(XmlPart& part)
{
    return drawingPartLines(part, false);
}
