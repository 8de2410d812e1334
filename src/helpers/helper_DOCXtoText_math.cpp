/*
 * Turns the streamed elements of an equation into one line of text with a stack of frames instead
 * of a tree. Each start() pushes a frame, characters() fills the top one, and end() pops it,
 * composes its text and hands that to the frame below as an operand, a list item or plain text.
 * The outermost frame's text becomes the result that take() gives out. Starts and ends have to
 * come in pairs, since both the stack and the count of elements too deep for it rely on that.
 */
#include "helper_DOCXtoText_math.h"

#include "helper_DOCXtoText_package.h"

namespace {

// Real equations nest a dozen structures deep; deeper ones are read as plain
// text, so that text handed up frame by frame stays cheap.
constexpr size_t kMaxFrames = 64;

QStringView mathValue(const QXmlStreamAttributes& attributes)
{
    return attributeIn(attributes, QLatin1String("val"), MathText::isMathNamespace);
}

// `text` as a script or operand: a single symbol, word or number stands as it
// is, anything longer in parentheses.
QString grouped(const QString& text)
{
    // Empty text counts as plain and comes back empty. "2n" stays as it is, "n+1" becomes "(n+1)".
    bool plain = true;
    for (const QChar c : text)
        plain = plain && c.isLetterOrNumber();
    if (plain || text.size() == 1)
        return text;
    // Already one parenthesised group: the first parenthesis closes at the end.
    if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'))) {
        // "(a+b)" closes at its last character and is returned unchanged. "(a)(b)" closes at index
        // 2 of 5, so it still gets parentheses of its own.
        int open = 0;
        int i = 0;
        for (; i < text.size(); ++i) {
            open += text.at(i) == QLatin1Char('(') ? 1 : text.at(i) == QLatin1Char(')') ? -1 : 0;
            if (open == 0)
                break;
        }
        if (i == text.size() - 1)
            return text;
    }
    return QLatin1Char('(') + text + QLatin1Char(')');
}

// An empty script gives nothing at all, so no "^" or "_" is left without an operand.
QString script(QChar mark, const QString& text)
{
    return text.isEmpty() ? QString() : mark + grouped(text);
}

} // namespace

// Transitional documents use the first URI, strict ones the second.
bool MathText::isMathNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/math")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/officeDocument/math");
}

void MathText::append(Frame& to, const QString& text)
{
    // "x^k a" must not read as x to the power "ka".
    const bool apart = to.bareScript && !text.isEmpty() && text.at(0).isLetterOrNumber();
    // The extra character is for the space that may go in before the text.
    ensureRoom(to.text, text.size() + 1);
    if (apart)
        to.text += QLatin1Char(' ');
    to.text += text;
    // Cleared for whatever was added; end() sets it again after appending text that ends in a bare
    // script.
    to.bareScript = false;
}

void MathText::setProperty(QStringView name, const QXmlStreamAttributes& attributes)
{
    // The settings element is on top; the structure it sets is below it.
    if (m_frames.size() < 2 || m_frames.back().node != Node::Properties)
        return;
    // Characters that are not set keep the defaults of the frame. One set to an empty value
    // removes that delimiter, as for a brace with nothing to close it.
    Frame& owner = m_frames[m_frames.size() - 2];
    const QString value = mathValue(attributes).toString();
    if (owner.node == Node::Delimiter && name == QLatin1String("begChr"))
        owner.begin = value;
    else if (owner.node == Node::Delimiter && name == QLatin1String("endChr"))
        owner.close = value;
    else if (owner.node == Node::Delimiter && name == QLatin1String("sepChr"))
        owner.separator = value;
    else if ((owner.node == Node::NAry || owner.node == Node::Accent) && name == QLatin1String("chr"))
        owner.character = value;
}

void MathText::start(QStringView name, const QXmlStreamAttributes& attributes)
{
    // Elements past the limit are only counted, so that end() knows which ends belong to them and
    // which pop a frame.
    if (m_flatDepth > 0 || m_frames.size() >= kMaxFrames) {
        ++m_flatDepth;
        return;
    }
    // This has to run before the new frame is pushed: it expects the settings element on top of
    // the stack.
    setProperty(name, attributes);
    // Matched by local name alone, so "t" covers both m:t and w:t. A name not listed leaves the
    // frame a Sequence, which passes its text on unchanged.
    static const struct
    {
        const char* name;
        Node node;
        Slot slot;
    } kNodes[] = {
        {"t", Node::Text, Base},
        {"e", Node::Argument, Base},
        {"num", Node::Argument, Numerator},
        {"den", Node::Argument, Denominator},
        {"sub", Node::Argument, Sub},
        {"sup", Node::Argument, Sup},
        {"deg", Node::Argument, Degree},
        {"lim", Node::Argument, Limit},
        {"fName", Node::Argument, Name},
        {"f", Node::Fraction, Base},
        {"sSup", Node::Superscript, Base},
        {"sSub", Node::Subscript, Base},
        {"sSubSup", Node::SubSuperscript, Base},
        {"sPre", Node::PreScripts, Base},
        {"rad", Node::Radical, Base},
        {"d", Node::Delimiter, Base},
        {"nary", Node::NAry, Base},
        {"func", Node::Function, Base},
        {"limLow", Node::LowerLimit, Base},
        {"limUpp", Node::UpperLimit, Base},
        {"acc", Node::Accent, Base},
        {"m", Node::Rows, Base},
        {"eqArr", Node::Rows, Base},
        {"mr", Node::Cells, Base},
    };
    Frame frame;
    // Whatever sits inside a settings element is settings too, so no text from there reaches the
    // line.
    const bool settings =
        (!m_frames.empty() && m_frames.back().node == Node::Properties) || name.endsWith(QLatin1String("Pr"));
    if (settings)
        frame.node = Node::Properties;
    else {
        for (const auto& known : kNodes) {
            if (name == QLatin1String(known.name)) {
                frame.node = known.node;
                frame.slot = known.slot;
                break;
            }
        }
    }
    m_frames.push_back(std::move(frame));
}

void MathText::characters(QStringView text)
{
    // Outside text elements characters are dropped, which keeps white space between elements out.
    // Below the frame limit the top frame takes all characters, whatever its kind.
    if (m_frames.empty() || (m_flatDepth == 0 && m_frames.back().node != Node::Text))
        return;
    QString& to = m_frames.back().text;
    ensureRoom(to, text.size());
    to += text;
}

QString MathText::compose(const Frame& frame)
{
    // In the structures, frame.text is what arrived outside the arguments; it is kept, ahead of
    // the composed part.
    const QString& base = frame.operands[Base];
    switch (frame.node) {
    case Node::Properties:
        return QString();
    case Node::Fraction:
        return frame.text + QLatin1Char('(') + frame.operands[Numerator] + QLatin1String(")/(")
               + frame.operands[Denominator] + QLatin1Char(')');
    case Node::Superscript:
        return frame.text + base + script(QLatin1Char('^'), frame.operands[Sup]);
    case Node::Subscript:
        return frame.text + base + script(QLatin1Char('_'), frame.operands[Sub]);
    case Node::SubSuperscript:
        return frame.text + base + script(QLatin1Char('_'), frame.operands[Sub])
               + script(QLatin1Char('^'), frame.operands[Sup]);
    case Node::PreScripts: {
        // The space keeps the base out of the script: "_1^2 X", not "_1^2X".
        const QString scripts =
            script(QLatin1Char('_'), frame.operands[Sub]) + script(QLatin1Char('^'), frame.operands[Sup]);
        return frame.text + scripts + (scripts.isEmpty() ? QString() : QStringLiteral(" ")) + base;
    }
    case Node::Radical:
        return frame.text + QStringLiteral("√(")
               + (frame.operands[Degree].isEmpty() ? base : frame.operands[Degree] + QLatin1Char('&') + base)
               + QLatin1Char(')');
    case Node::Delimiter:
        // end() has already joined the items with their separators in frame.text.
        return frame.begin + frame.text + frame.close;
    case Node::NAry: {
        // A sum from i=1 to n over i gives "∑_(i=1)^n i". Without a character of its own the
        // operator is an integral sign.
        const QString scripts =
            script(QLatin1Char('_'), frame.operands[Sub]) + script(QLatin1Char('^'), frame.operands[Sup]);
        return frame.text + (frame.character.isEmpty() ? QStringLiteral("∫") : frame.character) + scripts
               + (scripts.isEmpty() || base.isEmpty() ? QString() : QStringLiteral(" ")) + base;
    }
    case Node::Function: {
        // "sin" takes a space before "x" but none before "(x)".
        const bool bracketed = base.startsWith(QLatin1Char('(')) || base.startsWith(QLatin1Char('['));
        return frame.text + frame.operands[Name] + (bracketed || base.isEmpty() ? QString() : QStringLiteral(" "))
               + base;
    }
    case Node::LowerLimit:
        return frame.text + base + script(QLatin1Char('_'), frame.operands[Limit]);
    case Node::UpperLimit:
        return frame.text + base + script(QLatin1Char('^'), frame.operands[Limit]);
    case Node::Accent:
        // The accent is a combining mark: it follows what it sits on.
        return frame.text + base + (frame.character.isEmpty() ? QStringLiteral("\u0302") : frame.character);
    case Node::Sequence:
    case Node::Text:
    case Node::Argument:
    case Node::Rows:
    case Node::Cells:
        break;
    }
    return frame.text;
}

void MathText::end()
{
    if (m_flatDepth > 0) {
        --m_flatDepth;
        return;
    }
    if (m_frames.empty())
        return;
    // Moved out before the pop destroys it; the reference to the parent is taken only after the
    // pop.
    Frame frame = std::move(m_frames.back());
    m_frames.pop_back();
    const QString text = compose(frame);
    if (m_frames.empty()) {
        m_result = text;
        return;
    }
    Frame& parent = m_frames.back();
    // A wrapper ending in a bare script passes the mark up, so the space is still put in when text
    // follows further out.
    const bool scripted = frame.node == Node::Superscript || frame.node == Node::Subscript
                          || frame.node == Node::SubSuperscript || frame.node == Node::LowerLimit
                          || frame.node == Node::UpperLimit || frame.bareScript;
    // Rows are joined by "; " and cells by a space: a 2 by 2 matrix reads "a b; c d". The
    // separator depends on the item count and not on the text, so an empty first cell still takes
    // its place.
    const bool listed = parent.node == Node::Delimiter || parent.node == Node::Rows || parent.node == Node::Cells;
    if (listed && (frame.node == Node::Argument || frame.node == Node::Cells)) {
        if (parent.items++ > 0)
            append(parent, parent.node == Node::Delimiter ? parent.separator
                           : parent.node == Node::Rows    ? QStringLiteral("; ")
                                                          : QStringLiteral(" "));
        append(parent, text);
        return;
    }
    if (frame.node == Node::Argument && parent.node != Node::Sequence && parent.node != Node::Text
        && parent.node != Node::Argument) {
        // Arguments for the same slot are joined rather than replaced.
        QString& operand = parent.operands[frame.slot];
        ensureRoom(operand, text.size());
        operand += text;
        return;
    }
    append(parent, text);
    // "x^2" followed by "y" needs a space, "x^(n+1)" does not, as the parenthesis already ends the
    // script.
    parent.bareScript = scripted && !text.endsWith(QLatin1Char(')'));
}

QString MathText::take()
{
    // Frames still open are dropped, so an equation cut short leaves nothing behind for the next
    // one.
    m_frames.clear();
    m_flatDepth = 0;
    return std::move(m_result);
}
