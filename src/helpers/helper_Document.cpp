/*
 * Carries what a reader found from raw text to output. Text is cut into pages at form feeds or at
 * given line ends, and paragraphs, runs and table cells are added to vectors the caller holds. The
 * writers then walk the finished Document without changing it, one joining headers, pages and
 * footers as plain text, the other writing JSON. The functions share no state; CellBlocks alone
 * remembers between calls which table, row and cell are open, so its calls must follow the order
 * of the source.
 */
#include "helper_Document.h"

#include "helper_BatchReport.h"

#include <QStringList>

#include <algorithm>

namespace {

// An empty field becomes null, so a reader need not tell a missing value from an empty one.
QByteArray jsonValue(const QString& value)
{
    return value.isEmpty() ? QByteArrayLiteral("null") : jsonString(value);
}

} // namespace

// "1-5,9" gives {1,5} and {9,9}. One bad part rejects the whole list: an empty part ("1,"), an
// open end ("-5", "3-"), a zero or a falling range ("5-1"). Overlaps and repeats are kept as
// given.
std::optional<std::vector<std::pair<int, int>>> parsePageRanges(const QString& text)
{
    std::vector<std::pair<int, int>> ranges;
    const QStringList parts = text.split(QLatin1Char(','));
    // More ranges than any command line holds are a mistake, not a request.
    if (text.isEmpty() || parts.size() > 10000)
        return std::nullopt;
    for (const QString& part : parts) {
        const int dash = part.indexOf(QLatin1Char('-'));
        bool firstOk = false;
        bool lastOk = false;
        const int first = (dash < 0 ? part : part.left(dash)).toInt(&firstOk);
        // A single page is its own end; lastOk then stays false, which is why the check below asks
        // for it only after a dash.
        const int last = dash < 0 ? first : part.mid(dash + 1).toInt(&lastOk);
        if (!firstOk || (dash >= 0 && !lastOk) || first < 1 || last < first)
            return std::nullopt;
        ranges.emplace_back(first, last);
    }
    return ranges;
}

Document documentFromText(const QString& format, std::optional<QString> text, bool paged)
{
    Document document;
    document.format = format;
    if (!text)
        return document;
    if (!paged) {
        document.pages.push_back({0, std::move(*text)});
        return document;
    }
    int start = 0;
    // n form feeds give n + 1 pages, empty ones included: "a\f\fb" is "a", "" and "b". Empty text
    // is still one page.
    for (;;) {
        const int end = text->indexOf(QLatin1Char('\f'), start);
        document.pages.push_back({0, text->mid(start, end < 0 ? -1 : end - start)});
        if (end < 0)
            break;
        start = end + 1;
    }
    return document;
}

std::vector<Document::Page> pagesAtLineEnds(const QString& text, std::vector<qsizetype> ends)
{
    const auto blank = [](QChar c) { return c.isSpace(); };
    const auto lastText = std::find_if_not(text.crbegin(), text.crend(), blank);
    // Text of blanks alone gives 0 here, so no break is accepted and it stays one page.
    const qsizetype textEnd = text.size() - (lastText - text.crbegin()); // after the last non-blank character
    // The loop moves `start` only forwards, so the breaks must ascend.
    std::sort(ends.begin(), ends.end());
    std::vector<Document::Page> pages;
    qsizetype start = 0;
    qsizetype firstText = std::find_if_not(text.cbegin(), text.cend(), blank) - text.cbegin();
    for (const qsizetype end : ends) {
        // The order matters: the first two tests keep the offset within the text before at() reads
        // it, and also drop repeats and breaks with only blanks after them. The last drops a break
        // with only blanks before it: "a\n\n\nb" with breaks at 1 and 2 is cut at 1 alone, giving
        // "a" and "\n\nb".
        if (end < start || end >= textEnd || text.at(end) != QLatin1Char('\n') || firstText >= end)
            continue;
        pages.push_back({0, text.mid(start, end - start)});
        start = end + 1;
        firstText = std::find_if_not(text.cbegin() + start, text.cend(), blank) - text.cbegin();
    }
    pages.push_back({0, text.mid(start)});
    return pages;
}

void addParagraphs(std::vector<Document::Block>& blocks, const QString& text)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Blank lines are skipped, but a kept line goes in untrimmed, with its indent.
        if (line.trimmed().isEmpty())
            continue;
        blocks.emplace_back();
        blocks.back().runs.push_back({Document::Run::Kind::Text, 0, line, QString()});
    }
}

QString documentText(const Document& document)
{
    // Empty pages are dropped from the end only; those before a page with text keep their
    // separators, so its position can still be counted.
    std::size_t count = document.pages.size();
    while (count > 1 && document.pages[count - 1].text.isEmpty())
        --count;
    // An upper bound for both reserves: it counts a separator for each page, one more than is
    // written.
    qsizetype size = 0;
    for (std::size_t i = 0; i < count; ++i)
        size += document.pages[i].text.size() + document.pageSeparator.size();
    for (const QStringList* running : {&document.headers, &document.footers}) {
        for (const QString& line : *running)
            size += line.size() + 1;
    }
    QString pages;
    pages.reserve(size);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            pages += document.pageSeparator;
        pages += document.pages[i].text;
    }
    if (document.headers.isEmpty() && document.footers.isEmpty())
        return pages;
    // Headers, pages and footers a line each; pages without text add none
    // unless the reader gives them their line.
    QString text;
    text.reserve(size + 1);
    // Tested instead of `text` being empty, so that an empty first part still gets its line end.
    bool any = false;
    const auto add = [&text, &any](const QString& part) {
        if (any)
            text += QLatin1Char('\n');
        text += part;
        any = true;
    };
    for (const QString& header : document.headers)
        add(header);
    // With header "H", footer "F" and one empty page this gives "H\nF", or "H\n\nF" when bodyLine
    // is set.
    if (!pages.isEmpty() || (document.bodyLine && !document.pages.empty()))
        add(pages);
    for (const QString& footer : document.footers)
        add(footer);
    return text;
}

QByteArray documentJson(const Document& document, const QString& source)
{
    const Document::Metadata& meta = document.metadata;
    QByteArray json =
        "{\"source\":" + jsonString(source) + ",\"format\":" + jsonString(document.format) + ",\"pages\":[";
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (i > 0)
            json += ',';
        // Pages without a number of their own are counted from 1 by their place.
        const int number = document.pages[i].number;
        json += "{\"number\":" + QByteArray::number(number > 0 ? qulonglong(number) : qulonglong(i + 1))
                + ",\"text\":" + jsonString(document.pages[i].text) + '}';
    }
    // Counts empty pages at the end too, which the text output leaves out.
    json += "],\"page_count\":" + QByteArray::number(qulonglong(document.pages.size()));
    for (const auto& [name, running] :
         {std::pair{"headers", &document.headers}, std::pair{"footers", &document.footers}}) {
        json += QByteArrayLiteral(",\"") + name + "\":[";
        for (int i = 0; i < running->size(); ++i) {
            if (i > 0)
                json += ',';
            json += jsonString(running->at(i));
        }
        json += ']';
    }
    json += ",\"metadata\":{\"title\":" + jsonValue(meta.title) + ",\"author\":" + jsonValue(meta.author)
            + ",\"subject\":" + jsonValue(meta.subject) + ",\"keywords\":" + jsonValue(meta.keywords)
            + ",\"creator\":" + jsonValue(meta.creator) + ",\"producer\":" + jsonValue(meta.producer)
            + ",\"created\":" + jsonValue(meta.created) + ",\"modified\":" + jsonValue(meta.modified)
            + ",\"language\":" + jsonValue(meta.language);
    // Present only when some value could not be read, unlike the fields above, which are written
    // as null when empty.
    if (!meta.raw.isEmpty()) {
        json += ",\"raw\":{";
        bool first = true;
        for (auto field = meta.raw.cbegin(); field != meta.raw.cend(); ++field) {
            if (!first)
                json += ',';
            first = false;
            json += jsonString(field.key()) + ':' + jsonString(field.value());
        }
        json += '}';
    }
    json += "}}";
    return json;
}

// Pages decide, not text: one empty page gives an empty string, while headers without a page give
// nothing.
std::optional<QString> documentTextIfAny(const Document& document)
{
    if (document.pages.empty())
        return std::nullopt;
    return documentText(document);
}

void appendRunText(std::vector<Document::Run>& runs, QStringView text, quint8 style, const QString& link)
{
    // An image or note reference in between also starts a new run, so text never joins across it.
    if (runs.empty() || runs.back().kind != Document::Run::Kind::Text || runs.back().style != style
        || runs.back().link != link)
        runs.push_back({Document::Run::Kind::Text, style, QString(), link});
    runs.back().text.append(text.data(), int(text.size()));
}

// Use the returned reference before the next call: opening a table, row or cell can move the
// blocks it points into.
std::vector<Document::Block>& CellBlocks::here(bool inTable)
{
    if (!inTable) {
        m_tableOpen = m_rowOpen = m_cellOpen = false;
        return m_blocks;
    }
    const auto open = [](std::vector<Document::Block>& in, bool& isOpen, Document::Block::Kind kind) {
        // The flag alone is not enough: after take(), or in a table just opened, it may still be
        // set while the vector holds nothing to go on with.
        if (!isOpen || in.empty()) {
            in.emplace_back();
            in.back().kind = kind;
            isOpen = true;
        }
        return &in.back().children;
    };
    std::vector<Document::Block>* rows = open(m_blocks, m_tableOpen, Document::Block::Kind::Table);
    std::vector<Document::Block>* cells = open(*rows, m_rowOpen, Document::Block::Kind::Row);
    return *open(*cells, m_cellOpen, Document::Block::Kind::Cell);
}

void CellBlocks::endCell()
{
    // Opens the cell if nothing was written to it, so an empty cell keeps its column.
    here(true);
    m_cellOpen = false;
}

// The table stays open, so the next cell begins a new row in it; here(false) is what ends the
// table.
void CellBlocks::endRow()
{
    m_rowOpen = false;
    m_cellOpen = false;
}

QString hyperlinkFieldTarget(const QString& code)
{
    const QString trimmed = code.trimmed();
    if (!trimmed.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return QString();
    // 9 is the length of "HYPERLINK". A backslash straight after it is a switch, so no outside
    // target comes first.
    QString rest = trimmed.mid(9).trimmed();
    if (rest.startsWith(QLatin1Char('\\')))
        return QString();
    const bool quoted = rest.startsWith(QLatin1Char('"'));
    // For HYPERLINK "a b" \o "tip" the closing quote is at 4, and mid(1, 3) gives a b; the
    // switches after it are dropped. Without a closing quote the rest is taken; an unquoted target
    // ends at the first space.
    const int end = quoted ? rest.indexOf(QLatin1Char('"'), 1) : rest.indexOf(QLatin1Char(' '));
    rest = quoted ? rest.mid(1, end < 0 ? -1 : end - 1) : rest.left(end < 0 ? rest.size() : end);
    return rest.trimmed();
}
