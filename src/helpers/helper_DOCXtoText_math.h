#pragma once

#include <QString>
#include <QXmlStreamAttributes>

#include <vector>

// Office math (m:oMath) as one line of linear text, in the spirit of Word's
// linear format: the text of the runs in reading order, fractions as
// (num)/(den), scripts with ^ and _, radicals as √(...), delimiters with their
// own characters, n-ary operators before their limits and operand. Fed the
// elements inside one m:oMath as the document is streamed; structure nested
// deeper than a fixed limit is read as plain text. Throws ConversionError when
// the text grows past what a conversion may hold.
class MathText
{
public:
    static bool isMathNamespace(QStringView uri);

    // Every element inside the m:oMath, of any vocabulary, and its end.
    void start(QStringView name, const QXmlStreamAttributes& attributes);
    void end();
    void characters(QStringView text);

    // The text of the m:oMath once its last element has ended; resets.
    QString take();

private:
    enum class Node : quint8 {
        Sequence,   // its content, as it comes
        Text,       // m:t or w:t: characters are text
        Properties, // settings: no text of its own
        Argument,   // an operand of the structure it sits in
        Fraction,
        Superscript,
        Subscript,
        SubSuperscript,
        PreScripts,
        Radical,
        Delimiter,
        NAry,
        Function,
        LowerLimit,
        UpperLimit,
        Accent,
        Rows,  // matrix or equation array: its rows
        Cells, // a matrix row: its cells
    };
    enum Slot : quint8 { Base, Numerator, Denominator, Sub, Sup, Degree, Limit, Name, kSlots };

    struct Frame
    {
        Node node = Node::Sequence;
        Slot slot = Base;        // of an Argument
        int items = 0;           // operands of a delimiter, rows or cells so far
        bool bareScript = false; // the text ends with a script not in parentheses
        QString text;
        QString operands[kSlots];
        QString begin = QStringLiteral("(");
        QString close = QStringLiteral(")");
        QString separator = QStringLiteral("|");
        QString character; // of an n-ary operator or an accent
    };

    void setProperty(QStringView name, const QXmlStreamAttributes& attributes);
    static QString compose(const Frame& frame);
    static void append(Frame& to, const QString& text);

    std::vector<Frame> m_frames;
    int m_flatDepth = 0; // elements below the deepest frame
    QString m_result;
};
