#pragma once

#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVariantList>

#include <memory>
#include <stdexcept>

// Text that does not parse as XML once wrapped in a single element; the
// reason is the parser's message.
class MarkupError : public std::runtime_error
{
public:
    explicit MarkupError(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_reason(reason)
    {}

    const QString& reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};

// The results table: copies the selected block of cells to the clipboard as
// tab-separated plain text under a header line (Copy key), reports
// double-clicked cells that hold an item, and converts rows into text or HTML
// tables. Stores nothing beyond its items; GUI thread only.
class TableWidgetCopyContents : public QTableWidget
{
    Q_OBJECT

public:
    explicit TableWidgetCopyContents(QWidget* parent = nullptr);

    // Puts the bounding block of the selection on the clipboard; unselected
    // cells inside it stay empty. With nothing selected the clipboard is left alone.
    void copyTableItems();

    // Empties the rows; columns and their headers stay.
    void resetRows();
    // Empties the rows and removes the columns.
    void resetTable();
    // New columns, one per header, before any existing ones.
    void addHeaderRow(const QVariantList& headers);
    // One new row per tuple; values keep their type, so numbers sort as numbers.
    void addDictTuples(const QList<QVariantList>& tuples);

    QList<int> getSelectedRowIndexes() const;

    // The whole table, header line first, as plain text; the caller owns it.
    // With `remove_tags` the text is stripped of mark-up and MarkupError is
    // thrown when it is not well-formed.
    std::unique_ptr<QMimeData> getContents(bool remove_tags = false) const;

    // Fields joined with "\t", each row followed by "\n".
    static QString convertTableToTextTable(const QList<QStringList>& rows);
    // One <table> without white space; cell texts are HTML-escaped, so a file
    // name holding "<" or "&" stays text.
    static QString convertTableToHTMLTable(const QList<QStringList>& rows);
    // The character data of "<span>" + text + "</span>" in document order.
    // Throws MarkupError when that is not well-formed XML.
    static QString remove_tags(const QString& text);

public slots:
    // Emits doubleClickAction when the cell holds an item.
    void getValue(int row, int column);

signals:
    void doubleClickAction(int row, int column, const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString headerText(int column) const;
    QString cellText(int row, int column) const;
};
