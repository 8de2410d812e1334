#include "helper_RTFtoText.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText_embedded.h"
#include "helper_DOCXtoText_numbering.h"
#include "helper_DOCXtoText_package.h"
#include "helper_DocumentMetadata.h"
#include "helper_FileIO.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTextCodec>
#include <QTextDecoder>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Real documents nest groups a few dozen deep; a thousand is a trap.
constexpr int kMaxDepth = 1000;
// Only a field instruction's first word matters, and a font's name.
constexpr int kMaxInstruction = 64;
// A hyperlink field's code holds its target: addresses are seldom longer.
constexpr int kMaxLinkInstruction = 4096;
constexpr int kMaxFontName = 64;
// A sign of life for every megabyte read.
constexpr qint64 kProgressBytes = 1 << 20;
// Control words are at most 32 letters, parameters 32-bit numbers; longer
// ones are read whole but never match.
constexpr int kMaxWordLength = 32;
// Fonts, styles, lists and code pages a document may define: far above real ones
// (a few dozen), low enough that a file of definitions cannot turn each few
// bytes into a kilobyte of memory.
constexpr int kMaxFonts = 10000;
constexpr int kMaxStyles = 10000;
constexpr int kMaxLists = 10000;
constexpr int kMaxCodePages = 16;
// A property's text: no title needs more.
constexpr int kMaxInfoText = 64 * 1024;

enum class Destination : quint8 {
    Text,          // what a reader sees
    Skipped,       // tables, pictures, objects, metadata: no text
    FontTable,     // fonts' names and character sets
    Label,         // a list label as the writer rendered it (\listtext, \pntext)
    Instruction,   // a field's code
    ListTable,     // list definitions (\listtable)
    LevelText,     // a list level's label pattern (\leveltext)
    ListOverrides, // list instances (\listoverridetable)
    StyleSheet,    // style names (\stylesheet), read only for the structure
    Info,          // the document's properties (\info): text only in the fields below
    InfoField,     // a property's text (\title, \author, \*\generator, ...)
    InfoDate,      // a property's date (\creatim, \revtim), as numbers (\yr, \mo, ...)
};

enum class Keyword : quint8 {
    Paragraph,      // \par, \sect, \cell, \nestcell: a line ends
    Character,      // a character of its own (\tab, \emdash, \line, ...)
    Nothing,        // known, but no text and no state (\chpgn, \row)
    Unicode,        // \uN
    UnicodeSkip,    // \ucN
    Binary,         // \binN
    Font,           // \fN
    Charset,        // \fcharsetN
    FontCodePage,   // \cpgN
    DefaultFont,    // \deffN
    CodePage,       // \ansicpgN
    Ansi,           // \ansi, \mac, \pc, \pca: the code page by name
    Plain,          // \plain: character formatting reset
    ParagraphReset, // \pard
    ListLevel,      // \ilvlN
    Hidden,         // \v
    Deleted,        // \deleted
    FontTable,      // \fonttbl
    Skip,           // a destination without text
    Object,         // \object, \upr: skipped, but \result or \ud inside is text
    Result,         // \result, \ud
    Field,          // \field
    FieldCode,      // \fldinst
    FieldResult,    // \fldrslt
    Footnote,       // \footnote
    Header,         // \header, \headerl, ...
    Footer,         // \footer, ...
    Label,          // \listtext, \pntext
    TextBox,        // \shptxt
    Known,          // a destination whose content is read as usual (\shpinst)
    NoteMark,       // \chftn
    ListTable,      // \listtable
    ListOverrides,  // \listoverridetable
    List,           // \list: a definition begins
    ListId,         // \listidN
    ListLevelDef,   // \listlevel
    LevelFormat,    // \levelnfcN
    LevelStart,     // \levelstartatN
    LevelText,      // \leveltext
    ListOverride,   // \listoverride
    ListInstance,   // \lsN
    Cell,           // \cell: a line ends, and a table cell
    Row,            // \row: a table row ends
    InTable,        // \intbl: the paragraph is in a table
    OutlineLevel,   // \outlinelevelN
    Style,          // \sN: the paragraph's style
    StyleSheet,     // \stylesheet
    Emphasis,       // \b, \i, \strike, \striked: on, or off with 0
    Info,           // \info
    InfoField,      // \title, \author, ...: value is the InfoText
    InfoDate,       // \creatim, \revtim: value is the InfoText
    DatePart,       // \yrN, \moN, \dyN, \hrN, \minN, \secN: value is the field's place
};

// The properties \info gives, as the metadata names them.
enum InfoText : quint8 { Title, Subject, Author, Keywords, Creator, Created, Modified, InfoTexts };

struct KeywordInfo
{
    Keyword keyword;
    char16_t value = 0; // the character of Keyword::Character, the code page of Keyword::Ansi
};

const std::unordered_map<std::string_view, KeywordInfo>& keywords()
{
    static const std::unordered_map<std::string_view, KeywordInfo> table = [] {
        std::unordered_map<std::string_view, KeywordInfo> map{
            {"par", {Keyword::Paragraph}},
            {"sect", {Keyword::Paragraph}},
            {"cell", {Keyword::Cell}},
            {"nestcell", {Keyword::Paragraph}},
            {"row", {Keyword::Row}},
            {"intbl", {Keyword::InTable}},
            {"outlinelevel", {Keyword::OutlineLevel}},
            {"s", {Keyword::Style}},
            {"stylesheet", {Keyword::StyleSheet}},
            {"b", {Keyword::Emphasis, Document::Run::Bold}},
            {"i", {Keyword::Emphasis, Document::Run::Italic}},
            {"strike", {Keyword::Emphasis, Document::Run::Strike}},
            {"striked", {Keyword::Emphasis, Document::Run::Strike}},
            {"nestrow", {Keyword::Nothing}},
            {"chpgn", {Keyword::Nothing}},
            // Breaks within a paragraph, as the DOCX reader writes them.
            {"line", {Keyword::Character, u'\n'}},
            {"page", {Keyword::Character, u'\n'}},
            {"column", {Keyword::Character, u'\n'}},
            {"tab", {Keyword::Character, u'\t'}},
            {"emdash", {Keyword::Character, u'\u2014'}},
            {"endash", {Keyword::Character, u'\u2013'}},
            {"emspace", {Keyword::Character, u'\u2003'}},
            {"enspace", {Keyword::Character, u'\u2002'}},
            {"qmspace", {Keyword::Character, u'\u2005'}},
            {"bullet", {Keyword::Character, u'\u2022'}},
            {"lquote", {Keyword::Character, u'\u2018'}},
            {"rquote", {Keyword::Character, u'\u2019'}},
            {"ldblquote", {Keyword::Character, u'\u201C'}},
            {"rdblquote", {Keyword::Character, u'\u201D'}},
            {"zwj", {Keyword::Character, u'\u200D'}},
            {"zwnj", {Keyword::Character, u'\u200C'}},
            {"zwbo", {Keyword::Character, u'\u200B'}},
            {"u", {Keyword::Unicode}},
            {"uc", {Keyword::UnicodeSkip}},
            {"bin", {Keyword::Binary}},
            {"f", {Keyword::Font}},
            {"fcharset", {Keyword::Charset}},
            {"cpg", {Keyword::FontCodePage}},
            {"deff", {Keyword::DefaultFont}},
            {"ansicpg", {Keyword::CodePage}},
            {"ansi", {Keyword::Ansi, 1252}},
            {"mac", {Keyword::Ansi, 10000}},
            {"pc", {Keyword::Ansi, 437}},
            {"pca", {Keyword::Ansi, 850}},
            {"plain", {Keyword::Plain}},
            {"pard", {Keyword::ParagraphReset}},
            {"ilvl", {Keyword::ListLevel}},
            {"v", {Keyword::Hidden}},
            {"deleted", {Keyword::Deleted}},
            {"fonttbl", {Keyword::FontTable}},
            {"object", {Keyword::Object}},
            {"upr", {Keyword::Object}},
            {"result", {Keyword::Result}},
            {"ud", {Keyword::Result}},
            {"field", {Keyword::Field}},
            {"fldinst", {Keyword::FieldCode}},
            {"fldrslt", {Keyword::FieldResult}},
            {"footnote", {Keyword::Footnote}},
            {"listtext", {Keyword::Label}},
            {"pntext", {Keyword::Label}},
            {"shptxt", {Keyword::TextBox}},
            {"shpinst", {Keyword::Known}},
            {"shppict", {Keyword::Known}},
            {"chftn", {Keyword::NoteMark}},
            {"listtable", {Keyword::ListTable}},
            {"listoverridetable", {Keyword::ListOverrides}},
            {"list", {Keyword::List}},
            {"listid", {Keyword::ListId}},
            {"listlevel", {Keyword::ListLevelDef}},
            {"levelnfc", {Keyword::LevelFormat}},
            {"levelstartat", {Keyword::LevelStart}},
            {"leveltext", {Keyword::LevelText}},
            {"listoverride", {Keyword::ListOverride}},
            {"ls", {Keyword::ListInstance}},
            {"info", {Keyword::Info}},
            {"title", {Keyword::InfoField, InfoText::Title}},
            {"subject", {Keyword::InfoField, InfoText::Subject}},
            {"author", {Keyword::InfoField, InfoText::Author}},
            {"keywords", {Keyword::InfoField, InfoText::Keywords}},
            {"generator", {Keyword::InfoField, InfoText::Creator}},
            {"creatim", {Keyword::InfoDate, InfoText::Created}},
            {"revtim", {Keyword::InfoDate, InfoText::Modified}},
            {"yr", {Keyword::DatePart, 0}},
            {"mo", {Keyword::DatePart, 1}},
            {"dy", {Keyword::DatePart, 2}},
            {"hr", {Keyword::DatePart, 3}},
            {"min", {Keyword::DatePart, 4}},
            {"sec", {Keyword::DatePart, 5}},
        };
        for (const char* name : {"header", "headerl", "headerr", "headerf"})
            map.emplace(name, KeywordInfo{Keyword::Header});
        for (const char* name : {"footer", "footerl", "footerr", "footerf"})
            map.emplace(name, KeywordInfo{Keyword::Footer});
        // Destinations that hold no text a reader sees.
        static const char kSkipped[] =
            "colortbl pict themedata colorschememapping datastore latentstyles rsidtbl "
            "xmlnstbl filetbl revtbl pgdsctbl listpicture bkmkstart bkmkend pn pntxta pntxtb "
            "nonesttables nesttableprops shprslt nonshppict sp sn sv ftnsep ftnsepc ftncn aftnsep aftnsepc "
            "aftncn annotation atnid atnauthor atndate atnref txe xe tc rxe template docvar userprops mmathPr "
            "objdata objclass objname falt panose fname background private blipuid formfield datafield "
            "fldtype wgrffmtfilter passwordhash defchp defpap expandedcolortbl levelnumbers listname comment "
            "operator doccomm hlinkbase mmath mmathPict";
        for (std::string_view names(kSkipped); !names.empty();) {
            const size_t space = std::min(names.find(' '), names.size());
            map.emplace(names.substr(0, space), KeywordInfo{Keyword::Skip});
            names.remove_prefix(std::min(space + 1, names.size()));
        }
        return map;
    }();
    return table;
}

struct Group
{
    Destination destination = Destination::Text;
    Destination resume = Destination::Skipped; // what \result or \ud inside \object or \upr returns to
    bool canResume = false;
    bool hidden = false;
    bool deleted = false;
    int sink = 0;        // index into the reader's sinks
    int font = -1;       // -1: the document's default font
    int unicodeSkip = 1; // \uc: fallback characters after each \u
    int level = 0;       // \ilvl: the list level of the paragraph
    int list = 0;        // \ls: the list instance of the paragraph; 0 for none
    int fieldDepth = -1; // depth of the innermost \field group
    // What the structure needs: the runs' emphasis and link, the paragraph's
    // place in a table, its outline level (-1: none) and style.
    quint8 style = 0;
    bool inTable = false;
    int outlineLevel = -1;
    int paragraphStyle = 0;
    QString link;
    quint8 info = 0;     // the InfoText an InfoField or InfoDate destination reads
};

// Adds a line to lines joined with "\n"; `started` says whether `to` holds one yet.
void addLine(QString& to, bool& started, const QString& line)
{
    ensureRoom(to, line.size() + 1);
    if (started)
        to += QLatin1Char('\n');
    to += line;
    started = true;
}

// Where text goes: the body, or a note, header, footer or text box read
// aside and placed where it belongs when its group ends.
struct Sink
{
    enum class Kind : quint8 { Body, Note, Header, Footer, TextBox };

    Kind kind = Kind::Body;
    QString paragraph; // the open paragraph
    QString label;     // its list label
    QString text;      // finished lines, joined with "\n"
    bool any = false;
    QString boxes; // text boxes anchored in the open paragraph, placed after it
    bool anyBox = false;
    QString mark; // a note's mark

    // The same as blocks, when they are wanted: the open paragraph's runs,
    // the finished blocks, the text boxes' blocks.
    bool wantBlocks = false;
    std::vector<Document::Run> runs;
    CellBlocks blocks;
    std::vector<Document::Block> boxBlocks;

    bool paragraphOpen() const { return !paragraph.isEmpty() || !label.isEmpty() || anyBox; }

    // `heading`: the paragraph's heading level, 0 for none; `inTable`: it
    // belongs in the open table cell.
    void endParagraph(int level, int heading = 0, bool inTable = false)
    {
        QString line;
        QString shown = label.trimmed();
        // Word's second-level bullet is a Courier "o"; it reads as a hollow bullet.
        if (shown == QLatin1String("o"))
            shown = QStringLiteral("◦");
        if (wantBlocks)
            addBlock(shown, level, heading, inTable);
        // As the DOCX reader writes list labels: indented by level.
        if (!shown.isEmpty())
            line = QString(4 * (qBound(0, level, 8) + 1), QLatin1Char(' ')) + shown + QLatin1Char(' ');
        ensureRoom(line, paragraph.size());
        line += paragraph;
        addLine(text, any, line);
        if (anyBox)
            addLine(text, any, boxes);
        paragraph.clear();
        label.clear();
        boxes.clear();
        anyBox = false;
    }

    void endCell()
    {
        if (wantBlocks)
            blocks.endCell();
    }

private:
    void addBlock(const QString& shown, int level, int heading, bool inTable)
    {
        Document::Block block;
        block.runs = std::move(runs);
        runs.clear();
        if (heading > 0) {
            block.kind = Document::Block::Kind::Heading;
            block.level = heading;
            // A numbered heading keeps its number.
            if (!shown.isEmpty())
                block.runs.insert(block.runs.begin(),
                                  Document::Run{Document::Run::Kind::Text, 0, shown + QLatin1Char(' '), QString()});
        } else if (!shown.isEmpty()) {
            block.kind = Document::Block::Kind::ListItem;
            block.level = qBound(0, level, 8);
            block.label = shown;
            block.numbered = std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.isLetterOrNumber(); });
        }
        const bool blank = shown.isEmpty() && paragraph.trimmed().isEmpty();
        std::vector<Document::Block>& to = blocks.here(inTable);
        if (!blank)
            to.push_back(std::move(block));
        std::move(boxBlocks.begin(), boxBlocks.end(), std::back_inserter(to));
        boxBlocks.clear();
    }
};

// The character set of a font (\fcharset) as a Windows code page; 0 for the
// document's own code page, -1 for a symbol font.
int codePageOfCharset(qint64 charset)
{
    switch (charset) {
    case 2:
        return -1;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// A code page's decoder: a table for single-byte pages, Qt's stateful
// decoder for the double-byte ones (a character spans two \'hh).
class CodePage
{
public:
    explicit CodePage(int number)
    {
        QTextCodec* codec = codecFor(number);
        if (!codec)
            codec = QTextCodec::codecForName("windows-1252");
        m_multiByte =
            codec
            && (number == 932 || number == 936 || number == 949 || number == 950 || number == 65001 || number == 54936);
        if (m_multiByte) {
            m_codec = codec;
            m_decoder.reset(codec->makeDecoder());
        }
        for (int byte = 0; byte < 0x80; ++byte)
            m_table[size_t(byte)] = char16_t(byte);
        if (!codec || m_multiByte)
            return;
        // The upper half in one call: a converter is costly to open. A
        // single-byte page gives one character per byte.
        char upper[0x80];
        for (int byte = 0; byte < 0x80; ++byte)
            upper[byte] = char(0x80 + byte);
        const QString text = codec->toUnicode(upper, 0x80);
        for (int byte = 0; byte < 0x80 && text.size() == 0x80; ++byte) {
            const QChar c = text.at(byte);
            m_table[size_t(0x80 + byte)] = c == QChar::ReplacementCharacter || c.isSurrogate() ? 0 : c.unicode();
        }
    }

    bool multiByte() const { return m_multiByte; }
    char16_t single(quint8 byte) const { return m_table[byte]; }

    // Feeds one byte; the characters it completes (none after a lead byte).
    QString feed(quint8 byte)
    {
        const char c = char(byte);
        QString text = m_decoder->toUnicode(&c, 1);
        m_pending = text.isEmpty();
        return text;
    }

    // Forgets a lead byte that no trail byte followed.
    void reset()
    {
        if (m_pending) {
            m_decoder.reset(m_codec->makeDecoder());
            m_pending = false;
        }
    }

private:
    static QTextCodec* codecFor(int number)
    {
        switch (number) {
        case 932:
            return QTextCodec::codecForName("Shift_JIS");
        case 936:
            return QTextCodec::codecForName("GBK");
        case 949:
            return QTextCodec::codecForName("windows-949");
        case 950:
            return QTextCodec::codecForName("Big5");
        case 54936:
            return QTextCodec::codecForName("GB18030");
        case 65001:
            return QTextCodec::codecForName("UTF-8");
        case 874:
            return QTextCodec::codecForName("TIS-620");
        case 10000:
            return QTextCodec::codecForName("macintosh");
        default:
            break;
        }
        if (number >= 1250 && number <= 1258)
            return QTextCodec::codecForName("windows-" + QByteArray::number(number));
        // The DOS code pages RTF names; other numbers are not looked up, as
        // an unknown name makes Qt try every converter it has.
        if (number == 437 || number == 850 || number == 852 || number == 860 || number == 862 || number == 863
            || number == 865 || number == 866)
            return QTextCodec::codecForName("IBM" + QByteArray::number(number));
        return nullptr;
    }

    std::array<char16_t, 256> m_table{};
    bool m_multiByte = false;
    QTextCodec* m_codec = nullptr;
    std::unique_ptr<QTextDecoder> m_decoder;
    bool m_pending = false;
};

// A level of a list in the document's list table.
struct ListLevel
{
    int format = 0; // \levelnfc: 0 decimal, 1-4 Roman numerals and letters, 23 bullet, 255 none, ...
    int start = 1;
    QString text; // \leveltext: its length, then the label, \'00..\'08 standing for the levels' numbers
    int font = -1;
};

struct ListDefinition
{
    static constexpr int kLevels = 9;
    static constexpr int kNotCounted = std::numeric_limits<int>::min();

    std::vector<ListLevel> levels;
    std::array<int, kLevels> counters;

    ListDefinition() { counters.fill(kNotCounted); }
};

struct Font
{
    int codePage = 0; // 0: the document's; -1: a symbol font
    QString name;
};

class RtfReader
{
public:
    // With `wantBlocks`, the structure is read beside the text.
    RtfReader(const char* data, qint64 size, const ProgressCallback& progress, bool wantBlocks)
        : m_data(data)
        , m_size(size)
        , m_progress(progress)
        , m_wantBlocks(wantBlocks)
    {
        m_groups.emplace_back();
        m_sinks.emplace_back();
        m_sinks.back().wantBlocks = wantBlocks;
    }

    QString read()
    {
        while (m_pos < m_size) {
            if (m_progress && m_pos >= m_nextProgress) {
                m_nextProgress += kProgressBytes;
                m_progress({int(m_pos / kProgressBytes) + 1, 0, ExtractionProgress::Stage::Reading});
            }
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                if (closeGroup())
                    break;
            } else if (c == '\\')
                controlWord();
            else if (group().destination == Destination::Skipped && m_unicodeSkip == 0) {
                // Pictures and objects are long runs of hex: pass them quickly,
                // up to the next sign of life.
                const qint64 end = m_progress ? qMin(m_size, m_nextProgress) : m_size;
                while (m_pos < end && m_data[m_pos] != '{' && m_data[m_pos] != '}' && m_data[m_pos] != '\\')
                    ++m_pos;
            } else {
                ++m_pos;
                if (c != '\r' && c != '\n')
                    textByte(quint8(c));
            }
        }
        // A file cut short still gives what it holds.
        while (m_groups.size() > 1) {
            const Group closed = m_groups.back();
            m_groups.pop_back();
            if (closed.sink != group().sink)
                closeSink();
        }
        Sink& body = m_sinks.front();
        if (body.paragraphOpen())
            body.endParagraph(group().level);
        return assemble();
    }

    // What \info and the generator's name say; read() first.
    Document::Metadata metadata() const
    {
        Document::Metadata metadata;
        const auto take = [&](QString Document::Metadata::*field, InfoText info) {
            metadata.*field = m_info[info].trimmed();
        };
        take(&Document::Metadata::title, InfoText::Title);
        take(&Document::Metadata::subject, InfoText::Subject);
        take(&Document::Metadata::author, InfoText::Author);
        take(&Document::Metadata::keywords, InfoText::Keywords);
        take(&Document::Metadata::created, InfoText::Created);
        take(&Document::Metadata::modified, InfoText::Modified);
        // Writers end the generator's name with a semicolon, as the tables' entries.
        QString creator = m_info[InfoText::Creator].trimmed();
        if (creator.endsWith(QLatin1Char(';')))
            creator.chop(1);
        metadata.creator = creator.trimmed();
        metadata.raw = m_rawDates;
        return metadata;
    }

private:
    Group& group() { return m_groups.back(); }
    Sink& sink() { return m_sinks[size_t(group().sink)]; }

    void openGroup()
    {
        if (int(m_groups.size()) > kMaxDepth)
            throw ConversionError(QStringLiteral("nested too deeply"));
        m_groups.push_back(m_groups.back());
        m_unicodeSkip = 0;
        m_star = false;
    }

    // True when the document's outermost group ends.
    bool closeGroup()
    {
        m_unicodeSkip = 0;
        m_star = false;
        if (m_groups.size() <= 1)
            return true;
        const Group closed = m_groups.back();
        m_groups.pop_back();
        if (closed.sink != group().sink)
            closeSink();
        if (closed.destination == Destination::FontTable)
            m_cachedFont = std::numeric_limits<int>::min();
        if (closed.destination == Destination::InfoDate && group().destination != Destination::InfoDate)
            endDate(closed.info);
        return m_groups.size() == 1;
    }

    void controlWord()
    {
        const qint64 start = ++m_pos;
        if (start >= m_size)
            return;
        const char first = m_data[start];
        if (!isLetter(first)) {
            ++m_pos;
            controlSymbol(first);
            return;
        }
        while (m_pos < m_size && isLetter(m_data[m_pos]))
            ++m_pos;
        const std::string_view word(m_data + start, size_t(m_pos - start));
        bool hasParameter = false;
        bool negative = false;
        qint64 parameter = 0;
        if (m_pos < m_size && m_data[m_pos] == '-' && m_pos + 1 < m_size && isDigit(m_data[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_size && isDigit(m_data[m_pos])) {
            hasParameter = true;
            // Saturates: a longer number is no real parameter.
            if (parameter < (qint64(1) << 40))
                parameter = parameter * 10 + (m_data[m_pos] - '0');
            ++m_pos;
        }
        if (negative)
            parameter = -parameter;
        if (m_pos < m_size && m_data[m_pos] == ' ')
            ++m_pos;
        const bool star = m_star;
        m_star = false;

        const auto& table = keywords();
        const auto found = word.size() <= size_t(kMaxWordLength) ? table.find(word) : table.end();
        if (found == table.end()) {
            // An unknown destination after \* is skipped with its group.
            if (star)
                group().destination = Destination::Skipped;
            else if (m_unicodeSkip > 0)
                --m_unicodeSkip;
            return;
        }
        const Keyword keyword = found->second.keyword;
        if (keyword == Keyword::Binary) {
            // Binary data never counts as text, whatever the destination.
            if (parameter < 0 || parameter > m_size - m_pos)
                throw ConversionError(QStringLiteral("damaged RTF file"));
            m_pos += parameter;
            return;
        }
        if (m_unicodeSkip > 0 && !star) {
            --m_unicodeSkip;
            return;
        }
        apply(keyword, found->second.value, hasParameter ? parameter : -1, hasParameter);
    }

    void apply(Keyword keyword, char16_t value, qint64 parameter, bool hasParameter)
    {
        Group& state = group();
        const bool inFontTable = state.destination == Destination::FontTable;
        const bool text = state.destination == Destination::Text;
        switch (keyword) {
        case Keyword::Paragraph:
            if (text)
                endParagraph();
            break;
        case Keyword::Cell:
            if (text) {
                endParagraph(true);
                sink().endCell();
            }
            break;
        case Keyword::Row:
            if (text && m_wantBlocks)
                sink().blocks.endRow();
            break;
        case Keyword::InTable:
            state.inTable = true;
            break;
        case Keyword::OutlineLevel:
            if (state.destination == Destination::StyleSheet && m_styleOutlines.size() < kMaxStyles)
                m_styleOutlines.insert(m_definingStyle, int(qBound(qint64(-1), parameter, qint64(9))));
            else
                state.outlineLevel = int(qBound(qint64(-1), parameter, qint64(9)));
            break;
        case Keyword::Style:
            if (state.destination == Destination::StyleSheet)
                m_definingStyle = int(qBound(qint64(0), parameter, qint64(std::numeric_limits<int>::max())));
            else
                state.paragraphStyle = int(qBound(qint64(0), parameter, qint64(std::numeric_limits<int>::max())));
            break;
        case Keyword::StyleSheet:
            state.destination = m_wantBlocks ? Destination::StyleSheet : Destination::Skipped;
            break;
        case Keyword::Emphasis:
            state.style = parameter == 0 ? quint8(state.style & ~value) : quint8(state.style | value);
            break;
        case Keyword::Character:
            emitCharacter(value);
            break;
        case Keyword::Nothing:
        case Keyword::Known:
            break;
        case Keyword::Unicode: {
            // Negative values stand for the upper half of the 16-bit range.
            const qint64 unit = parameter < 0 ? parameter + 65536 : parameter;
            if (unit >= 0 && unit <= 0xFFFF)
                emitUnicode(char16_t(unit));
            m_unicodeSkip = state.unicodeSkip;
            break;
        }
        case Keyword::UnicodeSkip:
            state.unicodeSkip = int(qBound(qint64(0), parameter, qint64(16)));
            break;
        case Keyword::Binary:
            break;
        case Keyword::Font:
            if (state.destination == Destination::ListTable) {
                if (ListLevel* defining = definingLevel())
                    defining->font = int(qBound(qint64(-1), parameter, qint64(std::numeric_limits<int>::max())));
            } else if (inFontTable) {
                m_definingFont = int(qBound(qint64(-1), parameter, qint64(std::numeric_limits<int>::max())));
                if (m_fonts.size() < kMaxFonts)
                    m_fonts[m_definingFont];
            } else if (hasParameter)
                state.font = int(qBound(qint64(-1), parameter, qint64(std::numeric_limits<int>::max())));
            break;
        case Keyword::Charset:
            if (inFontTable && m_fonts.contains(m_definingFont))
                m_fonts[m_definingFont].codePage = codePageOfCharset(parameter);
            break;
        case Keyword::FontCodePage:
            if (inFontTable && m_fonts.contains(m_definingFont) && parameter > 0 && parameter < 100000)
                m_fonts[m_definingFont].codePage = int(parameter);
            break;
        case Keyword::DefaultFont:
            m_defaultFont = int(qBound(qint64(-1), parameter, qint64(std::numeric_limits<int>::max())));
            m_cachedFont = std::numeric_limits<int>::min();
            break;
        case Keyword::CodePage:
            if (parameter > 0 && parameter < 100000)
                setDocumentCodePage(int(parameter));
            break;
        case Keyword::Ansi:
            setDocumentCodePage(value);
            break;
        case Keyword::Plain:
            state.hidden = false;
            state.deleted = false;
            state.font = -1;
            state.style = 0;
            break;
        case Keyword::ParagraphReset:
            state.level = 0;
            state.list = 0;
            state.inTable = false;
            state.outlineLevel = -1;
            state.paragraphStyle = 0;
            break;
        case Keyword::ListLevel:
            state.level = int(qBound(qint64(0), parameter, qint64(8)));
            break;
        case Keyword::Hidden:
            state.hidden = parameter != 0;
            break;
        case Keyword::Deleted:
            state.deleted = parameter != 0;
            break;
        case Keyword::FontTable:
            state.destination = Destination::FontTable;
            break;
        case Keyword::Skip:
            state.destination = Destination::Skipped;
            break;
        case Keyword::Object:
            state.resume = state.destination;
            state.canResume = true;
            state.destination = Destination::Skipped;
            break;
        case Keyword::Result:
            if (state.canResume) {
                state.destination = state.resume;
                state.canResume = false;
            } else
                state.destination = Destination::Skipped;
            break;
        case Keyword::Field:
            state.fieldDepth = int(m_groups.size());
            if (m_instructions.size() <= size_t(state.fieldDepth))
                m_instructions.resize(size_t(state.fieldDepth) + 1);
            m_instructions[size_t(state.fieldDepth)].clear();
            break;
        case Keyword::FieldCode:
            state.destination = text && state.fieldDepth >= 0 ? Destination::Instruction : Destination::Skipped;
            break;
        case Keyword::FieldResult:
            if (text && pageNumberField())
                state.destination = Destination::Skipped;
            else if (text && m_wantBlocks && state.fieldDepth >= 0)
                state.link = hyperlinkFieldTarget(m_instructions[size_t(state.fieldDepth)]);
            break;
        case Keyword::Footnote:
            openSink(Sink::Kind::Note);
            break;
        case Keyword::Header:
            openSink(Sink::Kind::Header);
            break;
        case Keyword::Footer:
            openSink(Sink::Kind::Footer);
            break;
        case Keyword::Label:
            state.destination = text ? Destination::Label : Destination::Skipped;
            break;
        case Keyword::TextBox:
            openSink(Sink::Kind::TextBox);
            break;
        case Keyword::ListTable:
            state.destination = Destination::ListTable;
            break;
        case Keyword::ListOverrides:
            state.destination = Destination::ListOverrides;
            break;
        case Keyword::List:
            if (state.destination == Destination::ListTable)
                m_definingList = ListDefinition();
            break;
        case Keyword::ListId:
            if (state.destination == Destination::ListTable && m_lists.size() < kMaxLists)
                m_lists.insert(int(qBound(qint64(-1), parameter, qint64(std::numeric_limits<int>::max()))),
                               m_definingList);
            else if (state.destination == Destination::ListOverrides)
                m_overriddenList = int(qBound(qint64(-1), parameter, qint64(std::numeric_limits<int>::max())));
            break;
        case Keyword::ListLevelDef:
            if (state.destination == Destination::ListTable) {
                m_levelIgnored = m_definingList.levels.size() >= size_t(ListDefinition::kLevels);
                if (!m_levelIgnored)
                    m_definingList.levels.emplace_back();
            }
            break;
        case Keyword::LevelFormat:
            if (ListLevel* defining = state.destination == Destination::ListTable ? definingLevel() : nullptr)
                defining->format = int(qBound(qint64(0), parameter, qint64(255)));
            break;
        case Keyword::LevelStart:
            if (ListLevel* defining = state.destination == Destination::ListTable ? definingLevel() : nullptr)
                defining->start = int(qBound(qint64(0), parameter, qint64(1 << 30)));
            break;
        case Keyword::LevelText:
            if (ListLevel* defining = state.destination == Destination::ListTable ? definingLevel() : nullptr) {
                defining->text.clear();
                state.destination = Destination::LevelText;
            } else
                state.destination = Destination::Skipped;
            break;
        case Keyword::ListOverride:
            m_overriddenList = -1;
            break;
        case Keyword::ListInstance:
            if (state.destination == Destination::ListOverrides)
                m_listInstances.insert(int(qBound(qint64(0), parameter, qint64(std::numeric_limits<int>::max()))),
                                       m_overriddenList);
            else
                state.list = int(qBound(qint64(0), parameter, qint64(std::numeric_limits<int>::max())));
            break;
        case Keyword::Info:
            state.destination = text ? Destination::Info : Destination::Skipped;
            break;
        case Keyword::InfoField:
            // The generator is named in the header, the rest in \info.
            if (state.destination == Destination::Info || (text && value == InfoText::Creator)) {
                state.destination = Destination::InfoField;
                state.info = quint8(value);
                m_info[value].clear();
            } else
                state.destination = Destination::Skipped;
            break;
        case Keyword::InfoDate:
            if (state.destination == Destination::Info) {
                state.destination = Destination::InfoDate;
                state.info = quint8(value);
                m_dateParts.fill(-1);
            } else
                state.destination = Destination::Skipped;
            break;
        case Keyword::DatePart:
            if (state.destination == Destination::InfoDate && hasParameter)
                m_dateParts[value] = int(qBound(qint64(-1), parameter, qint64(99999)));
            break;
        case Keyword::NoteMark:
            // The body's mark numbers the note that follows it; inside the
            // note the mark is written before its text.
            if (text && !state.hidden && sink().kind != Sink::Kind::Note) {
                m_noteMark = QString::number(++m_notesMarked);
                const int before = sink().paragraph.size();
                emitText(m_noteMark);
                // In the structure the mark is a reference to the note.
                std::vector<Document::Run>& runs = sink().runs;
                if (m_wantBlocks && sink().paragraph.size() > before && !runs.empty()) {
                    runs.back().text.chop(m_noteMark.size());
                    if (runs.back().text.isEmpty())
                        runs.pop_back();
                    runs.push_back({Document::Run::Kind::NoteReference, 0, m_noteMark, QString()});
                }
            }
            break;
        }
    }

    void controlSymbol(char symbol)
    {
        switch (symbol) {
        case '\'': {
            const int high = m_pos < m_size ? hexValue(m_data[m_pos]) : -1;
            const int low = m_pos + 1 < m_size ? hexValue(m_data[m_pos + 1]) : -1;
            if (high < 0 || low < 0)
                return;
            m_pos += 2;
            textByte(quint8(high << 4 | low));
            return;
        }
        case '*':
            m_star = true;
            return;
        case '\\':
        case '{':
        case '}':
            textByte(quint8(symbol));
            return;
        default:
            break;
        }
        if (m_unicodeSkip > 0) {
            --m_unicodeSkip;
            return;
        }
        switch (symbol) {
        case '~':
            emitCharacter(u'\u00A0');
            break;
        case '_':
            emitCharacter(u'\u2011');
            break;
        case '-':
            emitCharacter(u'\u00AD');
            break;
        case '\t':
            emitCharacter(u'\t');
            break;
        case '\n':
        case '\r':
            if (group().destination == Destination::Text)
                endParagraph();
            break;
        default:
            break;
        }
    }

    // A byte of text, in the code page of the current font.
    void textByte(quint8 byte)
    {
        if (m_unicodeSkip > 0) {
            --m_unicodeSkip;
            return;
        }
        const Group& state = group();
        if (state.destination == Destination::Skipped || state.destination == Destination::Info
            || state.destination == Destination::InfoDate)
            return;
        if (state.destination == Destination::FontTable) {
            if (byte == ';')
                m_definingFont = -1;
            else if (m_fonts.contains(m_definingFont) && m_fonts[m_definingFont].name.size() < kMaxFontName
                     && byte >= 0x20)
                m_fonts[m_definingFont].name += QChar(byte);
            return;
        }
        if (state.destination == Destination::StyleSheet) {
            // Style names are ASCII in practice: "heading 1", "Title".
            if (byte == ';') {
                if (m_styleNames.size() < kMaxStyles)
                    m_styleNames.insert(m_definingStyle, m_styleName.trimmed().toLower());
                m_styleName.clear();
                m_definingStyle = 0;
            } else if (m_styleName.size() < kMaxFontName && byte >= 0x20)
                m_styleName += QChar(byte);
            return;
        }
        if (state.destination == Destination::LevelText && byte < 0x20) {
            // Raw: a pattern's length, and bytes below 9 standing for level numbers.
            appendLevelText(QChar(byte));
            return;
        }
        if (state.destination == Destination::ListTable || state.destination == Destination::ListOverrides)
            return;
        if (byte < 0x20 && byte != '\t')
            return;
        resolveFont(state.font);
        if (m_fontIsSymbol) {
            emitText(symbolFontText(m_fontName, 0xF000 + byte));
            return;
        }
        CodePage& page = *m_page;
        if (page.multiByte()) {
            const QString text = page.feed(byte);
            if (!text.isEmpty())
                emitDecoded(text);
            return;
        }
        if (const char16_t c = page.single(byte))
            emitDecoded(QStringView(&c, 1));
    }

    void emitCharacter(char16_t c) { emitText(QStringView(&c, 1)); }

    // \uN: halves of a surrogate pair come one \u at a time.
    void emitUnicode(char16_t unit)
    {
        if (QChar::isHighSurrogate(unit)) {
            m_highSurrogate = unit;
            return;
        }
        if (QChar::isLowSurrogate(unit)) {
            if (m_highSurrogate) {
                const char16_t pair[] = {m_highSurrogate, unit};
                m_highSurrogate = 0;
                emitText(QStringView(pair, 2));
            }
            return;
        }
        resolveFont(group().font);
        if (m_fontIsSymbol && unit >= 0xF020 && unit <= 0xF0FF)
            emitText(symbolFontText(m_fontName, unit));
        else if (unit != 0)
            emitCharacter(unit);
    }

    // Text that is not the second half of a double-byte character: a lead
    // byte left waiting is dropped.
    void emitText(QStringView text)
    {
        if (m_page)
            m_page->reset();
        m_highSurrogate = 0;
        emitDecoded(text);
    }

    void emitDecoded(QStringView text)
    {
        const Group& state = group();
        switch (state.destination) {
        case Destination::Text:
            if (!state.hidden && !state.deleted) {
                QString& paragraph = sink().paragraph;
                if (paragraph.size() > kMaxTextLength - text.size())
                    throw ConversionError(QStringLiteral("document too large"));
                paragraph += text;
                if (m_wantBlocks)
                    appendRunText(sink().runs, text, state.style, state.link);
            }
            break;
        case Destination::Label: {
            QString& label = sink().label;
            if (label.size() < kMaxInstruction)
                label += text;
            break;
        }
        case Destination::Instruction: {
            QString& instruction = m_instructions[size_t(state.fieldDepth)];
            if (instruction.size() < (m_wantBlocks ? kMaxLinkInstruction : kMaxInstruction))
                instruction += text;
            break;
        }
        case Destination::LevelText:
            for (const QChar c : text)
                appendLevelText(c);
            break;
        case Destination::InfoField: {
            QString& field = m_info[state.info];
            if (field.size() < kMaxInfoText)
                field += text.left(kMaxInfoText - field.size());
            break;
        }
        case Destination::Skipped:
        case Destination::StyleSheet:
        case Destination::Info:
        case Destination::InfoDate:
        case Destination::FontTable:
        case Destination::ListTable:
        case Destination::ListOverrides:
            break;
        }
    }

    // A date's numbers are in: local time as the writer's clock showed it,
    // with no offset. One that is no date is kept as written.
    void endDate(quint8 info)
    {
        const auto& p = m_dateParts;
        const QString name = info == InfoText::Created ? QStringLiteral("created") : QStringLiteral("modified");
        m_info[info] =
            p[0] < 0 ? QString() : DocumentMetadata::isoDateFromParts(p[0], p[1], p[2], p[3], p[4], p[5], QString());
        if (!m_info[info].isEmpty() || p[0] < 0) {
            m_rawDates.remove(name);
            return;
        }
        static const char* const kParts[] = {"yr", "mo", "dy", "hr", "min", "sec"};
        QStringList written;
        for (size_t i = 0; i < p.size(); ++i) {
            if (p[i] >= 0)
                written << QLatin1Char('\\') + QLatin1String(kParts[i]) + QString::number(p[i]);
        }
        m_rawDates.insert(name, written.join(QString()));
    }

    // `cell`: the paragraph ends a table cell.
    void endParagraph(bool cell = false)
    {
        if (m_page)
            m_page->reset();
        Sink& target = sink();
        const Group& state = group();
        // The list table decides a list paragraph's label, as Word shows it;
        // the writer's rendering stands in where the table does not.
        if (state.list > 0 && (!target.paragraph.isEmpty() || !target.label.isEmpty())) {
            if (const std::optional<QString> label = listLabel(state.list, state.level))
                target.label = *label;
        }
        target.endParagraph(state.level, m_wantBlocks ? headingLevel(state) : 0, state.inTable || cell);
    }

    // A paragraph's heading level from its outline level, else from its
    // style's; 0: body text.
    int headingLevel(const Group& state) const
    {
        int outline = state.outlineLevel;
        if (outline < 0)
            outline = m_styleOutlines.value(state.paragraphStyle, -1);
        if (outline >= 0 && outline < 9)
            return outline + 1;
        const QString name = m_styleNames.value(state.paragraphStyle);
        if (name == QLatin1String("title"))
            return 1;
        if (name.startsWith(QLatin1String("heading ")) && name.size() == 9 && name.back() >= QLatin1Char('1')
            && name.back() <= QLatin1Char('9'))
            return name.back().digitValue();
        return 0;
    }

    ListLevel* definingLevel()
    {
        return m_levelIgnored || m_definingList.levels.empty() ? nullptr : &m_definingList.levels.back();
    }

    void appendLevelText(QChar c)
    {
        if (ListLevel* defining = definingLevel(); defining && defining->text.size() < kMaxInstruction)
            defining->text += c;
    }

    // The next label of `level` in list instance `instance`, counting it;
    // nothing when the list table does not define it.
    std::optional<QString> listLabel(int instance, int level)
    {
        const auto found = m_lists.find(m_listInstances.value(instance, -1));
        if (found == m_lists.end() || level >= int(found->levels.size()))
            return std::nullopt;
        ListDefinition& list = *found;
        for (int index = 0; index <= level; ++index) {
            int& counter = list.counters[size_t(index)];
            if (counter == ListDefinition::kNotCounted)
                counter = list.levels[size_t(index)].start;
            else if (index == level && counter < std::numeric_limits<int>::max())
                ++counter;
        }
        for (int deeper = level + 1; deeper < ListDefinition::kLevels; ++deeper)
            list.counters[size_t(deeper)] = ListDefinition::kNotCounted;

        const ListLevel& current = list.levels[size_t(level)];
        // The pattern's first character is its length; a ';' ends it.
        QString pattern = current.text.mid(1);
        pattern.truncate(pattern.indexOf(QLatin1Char(';')) < 0 ? pattern.size() : pattern.indexOf(QLatin1Char(';')));
        QString label;
        for (const QChar c : qAsConst(pattern)) {
            const int index = c.unicode();
            if (index >= ListDefinition::kLevels) {
                label += c;
            } else if (index < int(list.levels.size()) && list.levels[size_t(index)].format != 23) {
                const int value = list.counters[size_t(index)] == ListDefinition::kNotCounted
                                      ? list.levels[size_t(index)].start
                                      : list.counters[size_t(index)];
                label +=
                    ListNumbering::formatNumber(value, ListNumbering::formatName(list.levels[size_t(index)].format));
            }
        }
        if (current.format == 23)
            return bulletLabel(label.trimmed(), current.font, level);
        return label;
    }

    // A bullet as Unicode: symbol-font glyphs by their look-alikes, else the
    // customary bullet of the level.
    QString bulletLabel(const QString& text, int font, int level)
    {
        static const QString kLevelBullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
        const QString& fallback = kLevelBullets[level % 3];
        if (text.isEmpty())
            return fallback;
        const uint code = text.at(0).unicode();
        const bool symbolRange = (code >= 0xF020 && code <= 0xF0FF) || (code >= 0x20 && code <= 0xFF);
        const auto entry = m_fonts.constFind(font);
        const QString fontName = entry == m_fonts.constEnd() ? QString() : entry->name.trimmed();
        if (!symbolRange || !(entry != m_fonts.constEnd() && (entry->codePage < 0 || isSymbolFontName(fontName))))
            return text;
        const QString mapped = symbolFontText(fontName, code < 0xF000 ? code + 0xF000 : code);
        return mapped.isEmpty() || mapped.at(0).unicode() >= 0xF000 ? fallback : mapped;
    }

    static bool isSymbolFontName(const QString& name)
    {
        return name.contains(QLatin1String("symbol"), Qt::CaseInsensitive)
               || name.contains(QLatin1String("wingdings"), Qt::CaseInsensitive)
               || name.contains(QLatin1String("webdings"), Qt::CaseInsensitive);
    }

    // Page numbers in headers and footers change from page to page: their
    // fields give no digits.
    bool pageNumberField() const
    {
        const Group& state = m_groups.back();
        const Sink::Kind kind = m_sinks[size_t(state.sink)].kind;
        if (state.fieldDepth < 0 || (kind != Sink::Kind::Header && kind != Sink::Kind::Footer))
            return false;
        const QString name =
            m_instructions[size_t(state.fieldDepth)].simplified().section(QLatin1Char(' '), 0, 0).toUpper();
        return name == QLatin1String("PAGE") || name == QLatin1String("NUMPAGES")
               || name == QLatin1String("SECTIONPAGES") || name == QLatin1String("SECTION");
    }

    void openSink(Sink::Kind kind)
    {
        Group& state = group();
        // One aside per group; text in a skipped destination stays skipped.
        const bool opened = m_groups.size() > 1 && m_groups[m_groups.size() - 2].sink != state.sink;
        if (state.destination != Destination::Text || opened)
            return;
        Sink aside;
        aside.kind = kind;
        aside.wantBlocks = m_wantBlocks;
        if (kind == Sink::Kind::Note) {
            aside.mark = m_noteMark;
            m_noteMark.clear();
        }
        m_sinks.push_back(std::move(aside));
        state.sink = int(m_sinks.size()) - 1;
    }

    // The group that opened the last sink has ended: its text goes where it belongs.
    void closeSink()
    {
        Sink closed = std::move(m_sinks.back());
        m_sinks.pop_back();
        if (closed.paragraphOpen())
            closed.endParagraph(0);
        if (!closed.any)
            return;
        switch (closed.kind) {
        case Sink::Kind::Note: {
            // A space between the note's mark and its text, as the DOCX reader writes notes.
            int start = 0;
            while (start < closed.text.size() && closed.text.at(start).isSpace())
                ++start;
            const QString line = closed.mark.isEmpty() ? closed.text.mid(start)
                                                       : closed.mark + QLatin1Char(' ') + closed.text.mid(start);
            if (!line.isEmpty())
                addLine(m_notes, m_anyNote, line);
            if (!line.isEmpty() && m_wantBlocks) {
                m_noteBlocks.emplace_back();
                m_noteBlocks.back().kind = Document::Block::Kind::Note;
                m_noteBlocks.back().label =
                    closed.mark.isEmpty() ? QStringLiteral("note%1").arg(m_noteBlocks.size()) : closed.mark;
                m_noteBlocks.back().children = closed.blocks.take();
            }
            break;
        }
        case Sink::Kind::Header:
        case Sink::Kind::Footer: {
            // A text repeated by several sections is written once.
            QStringList& distinct = closed.kind == Sink::Kind::Header ? m_headers : m_footers;
            if (!closed.text.trimmed().isEmpty() && !m_seenAsides.contains(closed.text)) {
                m_seenAsides.insert(closed.text);
                distinct.append(closed.text);
            }
            break;
        }
        case Sink::Kind::TextBox: {
            Sink& anchor = sink();
            addLine(anchor.boxes, anchor.anyBox, closed.text);
            std::vector<Document::Block> boxBlocks = closed.blocks.take();
            std::move(boxBlocks.begin(), boxBlocks.end(), std::back_inserter(anchor.boxBlocks));
            break;
        }
        case Sink::Kind::Body:
            break;
        }
    }

public:
    // The structure of what read() gave, in the same order: headers, body,
    // notes, footers.
    std::vector<Document::Block> takeBlocks()
    {
        std::vector<Document::Block> blocks;
        for (const QString& header : qAsConst(m_headers))
            addParagraphs(blocks, header);
        std::vector<Document::Block> body = m_sinks.front().blocks.take();
        std::move(body.begin(), body.end(), std::back_inserter(blocks));
        std::move(m_noteBlocks.begin(), m_noteBlocks.end(), std::back_inserter(blocks));
        for (const QString& footer : qAsConst(m_footers))
            addParagraphs(blocks, footer);
        return blocks;
    }

private:
    QString assemble()
    {
        QString text;
        bool any = false;
        const Sink& body = m_sinks.front();
        for (const QString& header : qAsConst(m_headers))
            addLine(text, any, header);
        if (body.any)
            addLine(text, any, body.text);
        if (m_anyNote)
            addLine(text, any, m_notes);
        for (const QString& footer : qAsConst(m_footers))
            addLine(text, any, footer);
        return text;
    }

    void setDocumentCodePage(int number)
    {
        m_documentCodePage = number;
        m_cachedFont = std::numeric_limits<int>::min();
    }

    // Makes m_page (or the symbol font) the decoder of `font`'s bytes.
    void resolveFont(int font)
    {
        if (font == m_cachedFont)
            return;
        m_cachedFont = font;
        const auto found = m_fonts.constFind(font < 0 ? m_defaultFont : font);
        int number = found == m_fonts.constEnd() ? 0 : found->codePage;
        m_fontName = found == m_fonts.constEnd() ? QString() : found->name.trimmed();
        // Symbol fonts named without their character set are symbol fonts too.
        m_fontIsSymbol = number < 0 || isSymbolFontName(m_fontName);
        if (number <= 0)
            number = m_documentCodePage;
        if (m_pages.size() >= size_t(kMaxCodePages) && m_pages.find(number) == m_pages.end())
            number = 1252;
        auto page = m_pages.find(number);
        if (page == m_pages.end())
            page = m_pages.emplace(number, std::make_unique<CodePage>(number)).first;
        m_page = page->second.get();
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    const char* m_data;
    const qint64 m_size;
    qint64 m_pos = 0;
    const ProgressCallback& m_progress;
    qint64 m_nextProgress = 0;

    std::vector<Group> m_groups;
    std::vector<Sink> m_sinks;
    QString m_notes; // after the body, in the order of their marks
    bool m_anyNote = false;
    QStringList m_headers;
    QStringList m_footers;
    QSet<QString> m_seenAsides;          // header and footer texts written
    std::vector<QString> m_instructions; // by the depth of their \field group
    int m_unicodeSkip = 0;               // fallback characters still to skip after \u
    bool m_star = false;                 // \* seen: the next control word may be skipped with its group
    char16_t m_highSurrogate = 0;
    QString m_noteMark;
    int m_notesMarked = 0;

    const bool m_wantBlocks;
    std::vector<Document::Block> m_noteBlocks;
    QHash<int, QString> m_styleNames; // lower case, by \s
    QHash<int, int> m_styleOutlines;  // by \s
    int m_definingStyle = 0;
    QString m_styleName;

    QHash<int, ListDefinition> m_lists; // by \listid
    QHash<int, int> m_listInstances;    // \ls -> \listid
    ListDefinition m_definingList;
    bool m_levelIgnored = false; // a tenth level and beyond
    int m_overriddenList = -1;

    std::array<QString, InfoText::InfoTexts> m_info;
    std::array<int, 6> m_dateParts{}; // of the date being read; -1: not given
    QMap<QString, QString> m_rawDates;

    QHash<int, Font> m_fonts;
    int m_definingFont = -1;
    int m_defaultFont = 0;
    int m_documentCodePage = 1252;
    std::map<int, std::unique_ptr<CodePage>> m_pages;
    int m_cachedFont = std::numeric_limits<int>::min();
    CodePage* m_page = nullptr;
    bool m_fontIsSymbol = false;
    QString m_fontName;
};

// Whether the bytes are text and nothing else: no control characters but
// the usual white space.
bool isPlainText(const char* data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i) {
        const auto byte = quint8(data[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f')
            return false;
    }
    return true;
}

} // namespace

Document read_rtf(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    const std::unique_ptr<QFile> file = FileIO::openInputFile(path);
    const qint64 size = file->size();
    if (size == 0)
        throw ConversionError(QStringLiteral("empty file"));
    if (size > std::numeric_limits<int>::max())
        throw ConversionError(QStringLiteral("document too large"));
    // Mapped, not copied: pictures make RTF files large.
    const char* data = reinterpret_cast<const char*>(file->map(0, size));
    QByteArray bytes;
    if (!data) {
        bytes = file->readAll();
        if (bytes.size() != size)
            throw ConversionError(QStringLiteral("cannot read the file: ") + file->errorString());
        data = bytes.constData();
    }
    // Leading white space and a UTF-8 byte-order mark are tolerated.
    qint64 start = size >= 3 && std::string_view(data, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (start < size && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r' || data[start] == '\n'))
        ++start;
    if (size - start < 5 || std::string_view(data + start, 5) != "{\\rtf") {
        if (!isPlainText(data, size))
            throw ConversionError(QStringLiteral("not an RTF file"));
        if (size > kMaxTextLength)
            throw ConversionError(QStringLiteral("document too large"));
        return documentFromText(
            QString(), plainChunkLines(QByteArray::fromRawData(data, int(size))).join(QLatin1Char('\n')), false);
    }
    RtfReader reader(data + start, size - start, progress, options.blocks);
    Document document = documentFromText(QString(), reader.read(), false);
    document.metadata = reader.metadata();
    if (options.blocks)
        document.pages.front().blocks = reader.takeBlocks();
    return document;
}

QString convert_rtf_to_txt(const QString& path, const ProgressCallback& progress)
{
    return documentText(read_rtf(path, progress));
}
