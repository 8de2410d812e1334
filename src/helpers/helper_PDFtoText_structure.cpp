#include "helper_PDFtoText_structure.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <tuple>

namespace PdfStructure {

namespace {

using Block = Document::Block;

enum class Role : quint8 { Body, Heading, Item, Continued };

struct Line
{
    QString text; // trimmed
    const pdftext_line_style* style = nullptr;
    int block = 0; // its text block on the page
    bool dropped = false;
    Role role = Role::Body;
};

struct Page
{
    std::vector<Line> lines; // those holding anything
    bool styled = false;     // every line has its style
    float height = 0;
};

// The page's lines, each with its style when the look matches the text line
// for line: MuPDF prints every line followed by a line end and every block by
// a blank line. `afterFirst`: the text begins with the line end after the
// form feed.
Page pageOf(const QString& text, const PageLook& look, bool afterFirst)
{
    Page page;
    page.height = look.height;
    QStringList parts = text.split(QLatin1Char('\n'));
    if (afterFirst && !parts.isEmpty())
        parts.removeFirst();
    bool matched = !look.styles.empty();
    int p = 0;
    int block = 0;
    for (std::size_t k = 0; matched && k < look.styles.size(); ++k) {
        if (p >= parts.size()) {
            matched = false;
            break;
        }
        const pdftext_line_style& style = look.styles[k];
        const QString line = parts[p++].trimmed();
        if (!line.isEmpty())
            page.lines.push_back({line, &style, block, false, Role::Body});
        if (style.block_end) {
            if (p < parts.size() && !parts[p].isEmpty())
                matched = false;
            ++p;
            ++block;
        }
    }
    for (; matched && p < parts.size(); ++p)
        matched = parts[p].isEmpty();
    page.styled = matched;
    if (matched)
        return page;
    page.lines.clear();
    for (const QString& part : qAsConst(parts)) {
        const QString line = part.trimmed();
        if (!line.isEmpty())
            page.lines.push_back({line, nullptr, 0, false, Role::Body});
    }
    return page;
}

// Sizes compared in half points: the same type set by two programs differs
// in the hundredths.
int sizeKey(float size)
{
    return int(std::lround(size * 2));
}

// The text of a line with its digits and spacing left out, case aside: a
// running header or footer is the same on every page but for its page number.
QString runningKey(const QString& text)
{
    QString key;
    for (const QChar c : text) {
        if (!c.isDigit() && !c.isSpace())
            key += c.toCaseFolded();
    }
    return key;
}

bool isPageNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^(page|p\\.|seite|p\u00e1gina)?\\s*[-\u2013\u2014(\\[]*\\s*([0-9]{1,5}|[ivxlc]{1,7})\\s*"
                       "((/|of|de|von)\\s*[0-9]{1,5})?\\s*[-\u2013\u2014)\\]]*$"),
        QRegularExpression::CaseInsensitiveOption);
    return text.size() <= 24 && number.match(text).hasMatch();
}

float middle(const Line& line)
{
    return (line.style->y0 + line.style->y1) / 2;
}

// Leaves out the lines at the top or bottom of most pages (the same text,
// page numbers aside, at about the same height) and bare page numbers at the
// top or bottom.
void dropRunningLines(std::vector<Page>& pages)
{
    struct Place
    {
        Line* line;
        float y;
        bool outermost = false; // the page's first or last line
    };
    const auto medianHeight = [](const std::vector<Place>& places) {
        std::vector<float> heights;
        for (const Place& place : places)
            heights.push_back(place.y);
        std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
        return heights[heights.size() / 2];
    };
    // Top and bottom apart: a title at the top of each page is not the
    // footer that repeats it.
    std::map<std::pair<bool, QString>, std::vector<Place>> seen;
    // The top and bottom lines, in blocks of their own, by their look: a running header that names the chapter changes
    // its text, not its place or type.
    std::map<std::tuple<bool, int, bool>, std::vector<Place>> edgeLines;
    int styledPages = 0;
    for (Page& page : pages) {
        if (!page.styled || page.lines.empty() || page.height <= 0)
            continue;
        ++styledPages;
        std::vector<Line*> byHeight;
        for (Line& line : page.lines)
            byHeight.push_back(&line);
        std::stable_sort(byHeight.begin(), byHeight.end(),
                         [](const Line* a, const Line* b) { return middle(*a) < middle(*b); });
        const int n = int(byHeight.size());
        // Each block's highest and lowest line.
        QHash<int, std::pair<float, float>> blockSpan;
        for (const Line& line : page.lines) {
            const auto span = blockSpan.constFind(line.block);
            const float y = middle(line);
            blockSpan[line.block] = span == blockSpan.constEnd()
                                        ? std::make_pair(y, y)
                                        : std::make_pair(std::min(span->first, y), std::max(span->second, y));
        }
        // The lines level with the topmost or the bottom line: a page number
        // and a chapter's name share a line at either end.
        const float first = middle(*byHeight.front());
        const float last = middle(*byHeight.back());
        for (Line* line : byHeight) {
            const float y = middle(*line);
            const float level = 0.5f * std::max(line->style->size, 4.0f);
            const std::pair<float, float> span = blockSpan.value(line->block);
            const bool top = span.second < first + level && y < 0.15f * page.height;
            const bool bottom = span.first > last - level && y > 0.85f * page.height;
            if (top || bottom)
                edgeLines[{top, sizeKey(line->style->size), line->style->bold != 0}].push_back({line, y});
        }
        constexpr int edge = 3; // lines looked at at either end
        for (int i = 0; i < n; ++i) {
            const bool top = i < edge;
            const bool bottom = i >= n - edge;
            if (!top && !bottom)
                continue;
            Line& line = *byHeight[std::size_t(i)];
            const float y = middle(line);
            // Page numbers stand in the margin, a fifth of the page at most from its edge.
            const bool outer = y < 0.2f * page.height || y > 0.8f * page.height;
            if ((i < 2 || i >= n - 2) && outer && isPageNumber(line.text))
                line.dropped = true;
            const QString key = runningKey(line.text);
            if (key.isEmpty())
                continue;
            if (top)
                seen[{true, key}].push_back({&line, y, i == 0});
            if (bottom && !top)
                seen[{false, key}].push_back({&line, y, i == n - 1});
        }
    }
    const int needed = std::max(3, int(std::ceil(0.4 * styledPages)));
    for (auto& [key, places] : seen) {
        if (int(places.size()) < needed)
            continue;
        const float median = medianHeight(places);
        // The look most of them have: a title set as the running header
        // repeats it stays.
        std::map<std::pair<int, bool>, int> looks;
        for (const Place& place : places)
            ++looks[{sizeKey(place.line->style->size), place.line->style->bold != 0}];
        const auto look = std::max_element(looks.begin(), looks.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first;
        std::vector<Line*> near;
        for (const Place& place : places) {
            const pdftext_line_style& style = *place.line->style;
            // A footer that follows a short page's text up the page is
            // still its last line.
            if ((place.outermost || std::fabs(place.y - median) < std::max(style.size, 4.0f))
                && std::make_pair(sizeKey(style.size), style.bold != 0) == look)
                near.push_back(place.line);
        }
        if (int(near.size()) >= needed) {
            for (Line* line : near)
                line->dropped = true;
        }
    }
    // A slot filled on at least half the pages by few texts, each on many
    // pages (the chapter's name): slide titles, each on its own page, stay.
    for (auto& [look, places] : edgeLines) {
        if (int(places.size()) < std::max(3, int(std::ceil(0.5 * styledPages))))
            continue;
        const float median = medianHeight(places);
        std::vector<Line*> near;
        QSet<QString> texts;
        for (const Place& place : places) {
            if (std::fabs(place.y - median) < 0.5f * std::max(place.line->style->size, 4.0f)) {
                near.push_back(place.line);
                texts.insert(runningKey(place.line->text));
            }
        }
        if (int(near.size()) >= std::max(3, int(std::ceil(0.5 * styledPages)))
            && 3 * std::size_t(texts.size()) <= near.size()) {
            for (Line* line : near)
                line->dropped = true;
        }
    }
}

bool endsSentence(const QString& text)
{
    return !text.isEmpty()
           && QStringLiteral(".,;:!?\u3002\u3001\uff0c\uff0e\uff1b\uff1a\uff01\uff1f").contains(text.back());
}

// Bullets no sentence begins with; a dash or star only where a new item may
// begin.
bool isBulletGlyph(QChar c)
{
    return QStringLiteral("\u2022\u25e6\u25aa\u25ab\u25cf\u25cb\u25a0\u25a1\u2023\u2043\u25ba\u25b8\u27a2\u27a4"
                          "\u2713\u2714\uf0b7\uf0a7\uf0d8\uf076\uf0fc\u00b7")
        .contains(c);
}

bool isDashBullet(QChar c)
{
    return c == QLatin1Char('-') || c == QLatin1Char('*') || c == QChar(0x2013);
}

// A list item's label and the text after it.
struct Label
{
    enum class Kind : quint8 { None, Bullet, Dash, Number, Letter, Roman };
    Kind kind = Kind::None;
    QString label;
    QString rest;
    int value = 0; // a number's value; a letter's place in the alphabet; a roman numeral's value
};

int romanValue(const QString& text)
{
    static const QRegularExpression roman(QStringLiteral("^(x{0,3})(ix|iv|v?i{0,3})$"));
    const QString lower = text.toLower();
    const QRegularExpressionMatch match = roman.match(lower);
    if (lower.isEmpty() || !match.hasMatch())
        return 0;
    static const QStringList units{
        QString(),           QStringLiteral("i"),  QStringLiteral("ii"),  QStringLiteral("iii"),  QStringLiteral("iv"),
        QStringLiteral("v"), QStringLiteral("vi"), QStringLiteral("vii"), QStringLiteral("viii"), QStringLiteral("ix")};
    return 10 * match.capturedLength(1) + int(units.indexOf(match.captured(2)));
}

Label labelOf(const QString& text)
{
    Label found;
    if (text.size() < 3)
        return found;
    const QChar first = text.front();
    if ((isBulletGlyph(first) || isDashBullet(first)) && text.at(1).isSpace()) {
        found.kind = isBulletGlyph(first) ? Label::Kind::Bullet : Label::Kind::Dash;
        found.label = QString(first);
        found.rest = text.mid(2).trimmed();
        return found;
    }
    // "1.", "12)", "a)", "iv.", "(b)": a short label, then a blank.
    const int space = text.indexOf(QLatin1Char(' '));
    if (space < 2 || space > 7)
        return found;
    QString label = text.left(space);
    const QChar end = label.back();
    if (end != QLatin1Char('.') && end != QLatin1Char(')'))
        return found;
    QString core = label.chopped(1);
    if (core.startsWith(QLatin1Char('('))) {
        if (end != QLatin1Char(')'))
            return found;
        core.remove(0, 1);
    }
    bool digits = !core.isEmpty() && core.size() <= 3;
    for (const QChar c : qAsConst(core))
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits) {
        found.kind = Label::Kind::Number;
        found.value = core.toInt();
    } else if (core.size() == 1 && core.front().isLetter() && core.front().unicode() < 128) {
        found.kind = Label::Kind::Letter;
        found.value = core.front().toLower().unicode() - 'a' + 1;
    } else if ((found.value = romanValue(core)) > 0) {
        found.kind = Label::Kind::Roman;
    } else {
        return found;
    }
    found.label = label;
    found.rest = text.mid(space + 1).trimmed();
    if (found.rest.isEmpty())
        found.kind = Label::Kind::None;
    return found;
}

Block textBlock(Block::Kind kind, const QString& text)
{
    Block block;
    block.kind = kind;
    block.runs.push_back({Document::Run::Kind::Text, 0, text, QString()});
    return block;
}

// What the document's body text looks like: the size most of its characters
// have, and whether they are bold (then bold marks no heading).
struct Body
{
    float size = 0;
    bool bold = false;
    // Characters by size key: a size that holds much of the text is body
    // text too (an abstract, a second column in smaller type).
    QHash<int, qint64> characters;
    QHash<int, int> lines;
    qint64 total = 0;
};

Body bodyOf(const std::vector<Page>& pages)
{
    Body body;
    QHash<int, qint64> bold;
    for (const Page& page : pages) {
        for (const Line& line : page.lines) {
            if (!line.style || line.dropped)
                continue;
            const int key = sizeKey(line.style->size);
            body.characters[key] += line.text.size();
            body.lines[key] += 1;
            body.total += line.text.size();
            if (line.style->bold)
                bold[key] += line.text.size();
        }
    }
    int best = 0;
    for (auto it = body.characters.cbegin(); it != body.characters.cend(); ++it) {
        if (it.value() > body.characters.value(best) || (it.value() == body.characters.value(best) && it.key() < best))
            best = it.key();
    }
    body.size = best / 2.0f;
    body.bold = 2 * bold.value(best) > body.characters.value(best);
    return body;
}

// A heading's look: larger than the body text, or bold at its size.
enum class Weight : quint8 { None, Larger, Bold };

Weight weightOf(const pdftext_line_style& style, const Body& body)
{
    if (body.size <= 0 || style.size <= 0)
        return Weight::None;
    const int key = sizeKey(style.size);
    // Bold type a little larger, or plain type clearly so: a name or a date
    // under a title is set a little larger too.
    if (style.size >= (style.bold ? 1.12f : 1.25f) * body.size && style.size - body.size >= 0.9f) {
        // A size much of the text is set in is not a heading's.
        const bool bodyToo = body.characters.value(key) * 4 > body.total && body.lines.value(key) > 6;
        return bodyToo ? Weight::None : Weight::Larger;
    }
    if (style.bold && !body.bold && std::fabs(style.size - body.size) < 0.1f * body.size)
        return Weight::Bold;
    return Weight::None;
}

// An entry of a table of contents: "4 Files 93", "Scope ....... 7".
bool isContentsEntry(const QString& text)
{
    static const QRegularExpression entry(QStringLiteral("(^[0-9].*\\s[0-9]+$)|(\\.\\s*\\.\\s*\\.)"));
    return entry.match(text).hasMatch();
}

// A line that begins a numbered section: "3.1. Purpose", never the rest of
// a list item.
bool isSectionStart(const QString& text)
{
    static const QRegularExpression section(QStringLiteral("^[0-9]+(\\.[0-9]+)+\\.?\\s"));
    return section.match(text).hasMatch();
}

// Whether the text reads as a heading: short, begins as a title does, and
// ends without a sentence's punctuation.
bool headingText(const QString& text, int maxWords)
{
    if (text.size() > 160 || endsSentence(text))
        return false;
    int letters = 0;
    int digits = 0;
    int shown = 0;
    QChar firstLetter;
    for (const QChar c : text) {
        shown += c.isSpace() ? 0 : 1;
        if (c.isLetter()) {
            if (letters++ == 0)
                firstLetter = c;
        } else if (c.isDigit()) {
            ++digits;
        }
    }
    // Mostly words: not a formula, a figure's numbers or a rule of dots.
    if (letters < 2 || digits > letters || 2 * letters < shown || firstLetter.isLower())
        return false;
    if (isContentsEntry(text))
        return false;
    if (isBulletGlyph(text.front()) || (isDashBullet(text.front()) && text.size() > 1 && text.at(1).isSpace()))
        return false;
    return text.simplified().count(QLatin1Char(' ')) < maxWords;
}

bool sameLook(const pdftext_line_style& a, const pdftext_line_style& b)
{
    return sizeKey(a.size) == sizeKey(b.size) && (a.bold != 0) == (b.bold != 0);
}

// Chinese and Japanese write without spaces: a line that wraps in them
// joins the next without one.
bool unspaced(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF)
           || (u >= 0xFF00 && u <= 0xFFEF);
}

void appendLine(QString& text, const QString& line)
{
    if (text.isEmpty() || line.isEmpty() || !unspaced(text.back()) || !unspaced(line.front()))
        text += QLatin1Char(' ');
    text += line;
}

// Whether `number` is a section's number ("2", "3.1.") set on its own just
// left of the title `next`.
bool numberBeside(const Line& number, const Line& next)
{
    static const QRegularExpression sectionNumber(QStringLiteral("^([0-9]+(\\.[0-9]+)*|[A-Z]|[IVX]+)\\.?$"));
    const float gap = next.style->x0 - number.style->x1;
    return gap > 0 && gap < 3 * std::max(next.style->size, 4.0f)
           && std::fabs(middle(number) - middle(next)) < 0.3f * next.style->size
           && sectionNumber.match(number.text).hasMatch();
}

// A run of lines that looks like a heading, by its look alone: its lines
// and its text.
struct Candidate
{
    int page;
    int first;
    int count;
    Weight weight;
    QString text;
};

// The runs of lines on the page that stand as headings by their type: one
// to three lines of one look at the start of their block, larger or bolder
// than the body text.
std::vector<Candidate> headingRuns(const Page& page, int pageIndex, const Body& body)
{
    std::vector<Candidate> found;
    const std::vector<Line>& lines = page.lines;
    // Each heading is compared with every line beside it; no real page holds
    // this many lines, and a made-up one must not take hours.
    constexpr std::size_t mostLines = 5000;
    if (lines.size() > mostLines)
        return found;
    int headingEnd = -1; // the line after the last heading found
    for (int i = 0; i < int(lines.size());) {
        const Line& line = lines[std::size_t(i)];
        const Weight weight = line.dropped || line.role != Role::Body ? Weight::None : weightOf(*line.style, body);
        if (weight == Weight::None) {
            ++i;
            continue;
        }
        int end = i + 1;
        // A title that wraps: lines of one look, each below the last (not
        // the cells of a row beside each other).
        while (end < int(lines.size()) && lines[std::size_t(end)].block == line.block
               && !lines[std::size_t(end)].dropped && lines[std::size_t(end)].role == Role::Body
               && sameLook(*lines[std::size_t(end)].style, *line.style)
               && (middle(lines[std::size_t(end)]) > lines[std::size_t(end - 1)].style->y1
                   || numberBeside(lines[std::size_t(end - 1)], lines[std::size_t(end)])))
            ++end;
        const int count = end - i;
        int previous = i - 1;
        while (previous >= 0 && lines[std::size_t(previous)].dropped)
            --previous;
        const Line* before = previous >= 0 ? &lines[std::size_t(previous)] : nullptr;
        const Line* after = end < int(lines.size()) ? &lines[std::size_t(end)] : nullptr;
        // MuPDF may keep a heading in the block of the paragraph above it:
        // the space above tells it apart.
        const bool startsBlock = !before || before->block != line.block || before->role == Role::Heading
                                 || previous + 1 == headingEnd
                                 || line.style->y0 - before->style->y1 > 0.5f * line.style->size;
        const bool larger = weight == Weight::Larger;
        QString text = line.text;
        for (int k = i + 1; k < end; ++k)
            appendLine(text, lines[std::size_t(k)].text);
        // The cells of a table's row: far apart on one line, or lines of one
        // look side by side.
        bool widelySpaced = false;
        for (int k = i; k < end; ++k) {
            const Line& part = lines[std::size_t(k)];
            widelySpaced = widelySpaced || part.style->widest_gap > 2.0f;
            for (int other = 0; other < int(lines.size()) && !widelySpaced; ++other) {
                const Line& beside = lines[std::size_t(other)];
                widelySpaced = (other < i || other >= end) && sameLook(*beside.style, *part.style)
                               && middle(part) > beside.style->y0 && middle(part) < beside.style->y1;
            }
        }
        bool heading = !widelySpaced && startsBlock && count <= (line.style->size >= 1.4f * body.size ? 3 : 2)
                       && headingText(text, larger ? 20 : 12);
        if (heading && after && after->block == line.block && weightOf(*after->style, body) == Weight::None) {
            // Body text goes on in its block: a heading is the shorter line
            // above it, and the text below begins anew.
            const float width = line.style->x1 - line.style->x0;
            const float next = after->style->x1 - after->style->x0;
            heading = !after->text.front().isLower() && (larger || width < 0.7f * next);
        }
        if (heading && weight == Weight::Bold && labelOf(text).kind != Label::Kind::None)
            heading = false; // a bold list item
        if (heading) {
            found.push_back({pageIndex, i, count, weight, text});
            headingEnd = end;
        }
        i = end;
    }
    // Many headings one after another with nothing between them are a table
    // of contents or a column of labels.
    constexpr int mostInARow = 4;
    std::vector<Candidate> kept;
    for (std::size_t k = 0; k < found.size();) {
        std::size_t end = k + 1;
        while (end < found.size() && found[end].first == found[end - 1].first + found[end - 1].count)
            ++end;
        if (end - k <= std::size_t(mostInARow))
            std::move(found.begin() + std::ptrdiff_t(k), found.begin() + std::ptrdiff_t(end), std::back_inserter(kept));
        k = end;
    }
    return kept;
}

// The outline's headings on the page: a line (or two, for a title that
// wraps) that is an entry of this page, with or without the section number
// before it ("1.2 Scope" for "Scope"), is a heading of the entry's depth.
// Returns the blocks by the index of their first line; the lines taken are
// marked.
std::map<int, Block> outlineHeadings(Page& page, QHash<QString, int> entries)
{
    static const QRegularExpression sectionNumber(QStringLiteral("^[0-9]+(\\.[0-9]+)*\\.?\\s+"));
    const auto find = [&](const QString& line) {
        auto found = entries.find(outlineKey(line));
        if (found == entries.end()) {
            const QRegularExpressionMatch number = sectionNumber.match(line);
            if (number.hasMatch())
                found = entries.find(outlineKey(line.mid(number.capturedLength())));
        }
        return found;
    };
    std::map<int, Block> headings;
    std::vector<Line>& lines = page.lines;
    for (std::size_t i = 0; i < lines.size() && !entries.isEmpty(); ++i) {
        if (lines[i].dropped)
            continue;
        QString text = lines[i].text;
        auto found = find(text);
        const std::size_t first = i;
        if (found == entries.end() && i + 1 < lines.size() && !lines[i + 1].dropped) {
            found = find(text + QLatin1Char(' ') + lines[i + 1].text);
            if (found != entries.end()) {
                text += QLatin1Char(' ') + lines[++i].text;
                lines[i].role = Role::Heading;
            }
        }
        if (found == entries.end())
            continue;
        lines[first].role = Role::Heading;
        Block block = textBlock(Block::Kind::Heading, text);
        block.level = qMin(found.value() + 1, 6);
        headings.emplace(int(first), std::move(block));
        entries.erase(found);
    }
    return headings;
}

// Marks the page's list items and the lines that continue them, and gives
// each item's block by the index of its line.
std::map<int, Block> listItems(Page& page, float bodySize)
{
    std::map<int, Block> items;
    std::vector<Line>& lines = page.lines;
    const Line* previous = nullptr; // the last line not left out
    Label::Kind lastKind = Label::Kind::None;
    int lastValue = 0;
    float textX0 = -1; // where an item's text begins, when a bare bullet told it
    float itemX0 = 0;
    QString pendingBullet; // a bullet alone on its line: the next line is the item
    int itemLine = -1;     // the open item's line
    for (int i = 0; i < int(lines.size()); ++i) {
        Line& line = lines[std::size_t(i)];
        if (line.dropped)
            continue;
        const pdftext_line_style& style = *line.style;
        const bool open = previous && (previous->role == Role::Item || previous->role == Role::Continued);
        // A label may begin an item only where a sentence may begin: not on
        // a line that carries on "see section" with "2. The results".
        const bool fresh = !previous || previous->block != line.block || previous->role != Role::Body
                           || endsSentence(previous->text) || previous->text.endsWith(QLatin1Char(')'));
        if (line.role == Role::Heading) {
            previous = &line;
            pendingBullet.clear();
            lastKind = Label::Kind::None;
            continue;
        }
        // A bullet alone on its line, or a symbol a font without a map names
        // anyhow ("!"), with the item's text beside it.
        if (line.text.size() == 1 && !line.text.front().isLetterOrNumber()) {
            const Line* next = i + 1 < int(lines.size()) ? &lines[std::size_t(i + 1)] : nullptr;
            // Close beside it: a dash in a table's cell stands far from the
            // next cell; boxes to tick and signs of money are no bullets.
            const float size = std::max(style.size, 4.0f);
            const QChar symbol = line.text.front();
            const bool beside = next && next->style->x0 > style.x1 && next->style->x0 - style.x1 < 3.5f * size
                                && std::fabs(next->style->y1 - style.y1) < 0.5f * size
                                && !QStringLiteral("\u2014$%\u2610\u2611\u2612()[]").contains(symbol);
            if (isBulletGlyph(line.text.front()) || isDashBullet(line.text.front()) || beside) {
                pendingBullet = line.text;
                line.dropped = true;
                continue;
            }
        }
        Label label = labelOf(line.text);
        if (!pendingBullet.isEmpty()) {
            label.kind = Label::Kind::Bullet;
            label.label = pendingBullet;
            label.rest = line.text;
            textX0 = style.x0;
            pendingBullet.clear();
        } else if (label.kind != Label::Kind::None) {
            textX0 = -1;
        }
        bool item = false;
        if (isContentsEntry(line.text) && label.kind != Label::Kind::Bullet)
            label.kind = Label::Kind::None;
        switch (label.kind) {
        case Label::Kind::None:
            break;
        case Label::Kind::Bullet:
            item = true;
            break;
        case Label::Kind::Dash:
            item = fresh;
            break;
        case Label::Kind::Number:
            // A list goes on from its last item or begins low: "(408) 555"
            // is a telephone number.
            item = fresh && ((lastKind == Label::Kind::Number && label.value == lastValue + 1) || label.value <= 20);
            break;
        case Label::Kind::Letter:
            // "a." begins a list; "b." follows "a." ("J. Smith" is a name).
            item = fresh && (label.value == 1 || (lastKind == Label::Kind::Letter && label.value == lastValue + 1));
            break;
        case Label::Kind::Roman:
            item = fresh
                   && (label.value == 1 || (lastKind == Label::Kind::Roman && label.value == lastValue + 1)
                       || (lastKind == Label::Kind::Letter && label.value == 1));
            break;
        }
        if (item) {
            Block block = textBlock(Block::Kind::ListItem, label.rest);
            block.numbered = label.kind != Label::Kind::Bullet && label.kind != Label::Kind::Dash;
            block.label = label.label;
            line.role = Role::Item;
            items.emplace(i, std::move(block));
            itemLine = i;
            itemX0 = style.x0;
            lastKind = label.kind;
            lastValue = label.value;
        } else if (open && itemLine >= 0) {
            const float size = std::max(style.size, 4.0f);
            const bool close = previous->block == line.block || style.y0 - previous->style->y1 < 0.6f * size;
            const bool under =
                textX0 >= 0 ? std::fabs(style.x0 - textX0) < 0.6f * size : style.x0 > itemX0 + 0.6f * size;
            if (close && under && !isContentsEntry(line.text) && !isSectionStart(line.text)) {
                line.role = Role::Continued;
                Document::Run& run = items[itemLine].runs.back();
                appendLine(run.text, line.text);
            }
        }
        if (line.role == Role::Body && previous && previous->block != line.block)
            lastKind = Label::Kind::None;
        previous = &line;
    }
    // Depth by indentation: within a list, each further step to the right is
    // one level deeper.
    std::vector<float> steps;
    int lastItem = -1;
    for (auto& [index, block] : items) {
        bool sameList = lastItem >= 0;
        for (int k = lastItem + 1; sameList && k < index; ++k)
            sameList = lines[std::size_t(k)].dropped || lines[std::size_t(k)].role == Role::Continued;
        if (!sameList)
            steps.clear();
        const float x = lines[std::size_t(index)].style->x0;
        const float tolerance = 0.4f * std::max(bodySize, 4.0f);
        while (!steps.empty() && x < steps.back() - tolerance)
            steps.pop_back();
        if (steps.empty() || x > steps.back() + tolerance)
            steps.push_back(x);
        block.level = std::min(int(steps.size()) - 1, 3);
        lastItem = index;
    }
    return items;
}

} // namespace

QString outlineKey(const QString& text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            key += c.toCaseFolded();
    }
    return key;
}

void addBlocks(Document& document, const std::vector<PageLook>& looks, const QHash<int, QHash<QString, int>>& outline)
{
    std::vector<Page> pages;
    pages.reserve(document.pages.size());
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        static const PageLook none;
        pages.push_back(pageOf(document.pages[i].text, i < looks.size() ? looks[i] : none, i > 0));
    }
    dropRunningLines(pages);
    const Body body = bodyOf(pages);

    std::vector<std::map<int, Block>> headings(pages.size());
    // The look of the outline's headings, and the level each look has most.
    std::map<std::pair<int, bool>, std::map<int, int>> outlineLooks;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto entries = outline.constFind(document.pages[i].number - 1);
        if (entries == outline.constEnd())
            continue;
        headings[i] = outlineHeadings(pages[i], *entries);
        for (const auto& [index, block] : headings[i]) {
            if (const pdftext_line_style* style = pages[i].lines[std::size_t(index)].style)
                ++outlineLooks[{sizeKey(style->size), style->bold != 0}][block.level];
        }
    }

    // Headings by type where the outline names none: with an outline, only
    // lines that look like its headings, at their level; without one, by
    // size, the largest first, at most three levels.
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].styled)
            for (Candidate& candidate : headingRuns(pages[i], int(i), body))
                candidates.push_back(std::move(candidate));
    }
    std::vector<int> largerSizes;
    for (const Candidate& candidate : candidates) {
        const int key = sizeKey(pages[std::size_t(candidate.page)].lines[std::size_t(candidate.first)].style->size);
        if (candidate.weight == Weight::Larger
            && std::find(largerSizes.begin(), largerSizes.end(), key) == largerSizes.end())
            largerSizes.push_back(key);
    }
    std::sort(largerSizes.begin(), largerSizes.end(), std::greater<int>());
    for (const Candidate& candidate : candidates) {
        Page& page = pages[std::size_t(candidate.page)];
        const pdftext_line_style& style = *page.lines[std::size_t(candidate.first)].style;
        int level = 0;
        if (!outline.isEmpty()) {
            const auto look = outlineLooks.find({sizeKey(style.size), style.bold != 0});
            if (look == outlineLooks.end())
                continue;
            level = std::max_element(look->second.begin(), look->second.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                    })->first;
        } else if (candidate.weight == Weight::Larger) {
            const auto place = std::find(largerSizes.begin(), largerSizes.end(), sizeKey(style.size));
            level = std::min(int(place - largerSizes.begin()) + 1, 3);
        } else {
            level = std::min(int(largerSizes.size()) + 1, 3);
        }
        for (int k = candidate.first; k < candidate.first + candidate.count; ++k)
            page.lines[std::size_t(k)].role = Role::Heading;
        Block block = textBlock(Block::Kind::Heading, candidate.text);
        block.level = level;
        headings[std::size_t(candidate.page)].emplace(candidate.first, std::move(block));
    }

    for (std::size_t i = 0; i < pages.size(); ++i) {
        Page& page = pages[i];
        if (!page.styled && headings[i].empty())
            continue; // the writer reads the text
        std::map<int, Block> items;
        if (page.styled)
            items = listItems(page, body.size);
        std::vector<Block>& blocks = document.pages[i].blocks;
        for (int k = 0; k < int(page.lines.size()); ++k) {
            const Line& line = page.lines[std::size_t(k)];
            if (line.dropped)
                continue;
            if (auto heading = headings[i].find(k); heading != headings[i].end())
                blocks.push_back(std::move(heading->second));
            else if (auto item = items.find(k); item != items.end())
                blocks.push_back(std::move(item->second));
            else if (line.role == Role::Body)
                blocks.push_back(textBlock(Block::Kind::Paragraph, line.text));
        }
        // A page of running lines alone gives nothing, not its text.
        if (blocks.empty())
            blocks.push_back(textBlock(Block::Kind::Paragraph, QString()));
    }
}

} // namespace PdfStructure
