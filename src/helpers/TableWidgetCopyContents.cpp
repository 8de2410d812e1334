/*
 * Turns table cells into tab-separated text, either the selected block for the clipboard or the
 * whole table for a caller, and fills the table from lists of values. Both ways build a list of
 * rows with the header first and pass it to convertTableToTextTable. Cells and headers without an
 * item become empty strings, so gaps keep their place. Sorting is on from the start, so row
 * numbers follow the current order and may change after addDictTuples.
 */
#include "TableWidgetCopyContents.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

TableWidgetCopyContents::TableWidgetCopyContents(QWidget* parent)
    : QTableWidget(parent)
{
    setSortingEnabled(true);
    connect(this, &QTableWidget::cellDoubleClicked, this, &TableWidgetCopyContents::getValue);
}

void TableWidgetCopyContents::keyPressEvent(QKeyEvent* event)
{
    // The base view would copy only the current cell, so the key is taken before it gets there.
    if (event == QKeySequence::Copy) {
        copyTableItems();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void TableWidgetCopyContents::copyTableItems()
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;

    // The selection comes in no fixed order, so the bounds need a look at each index.
    int top = selected.first().row();
    int bottom = top;
    int left = selected.first().column();
    int right = left;
    for (const QModelIndex& index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }

    // Cells (2,1) and (4,3) give rows 2 to 4 and columns 1 to 3: width 3, three grid rows, and
    // (4,3) lands in grid[2][2]. Column 2 has no selected cell, so its header stays empty as well.
    const int width = right - left + 1;
    QStringList header;
    for (int i = 0; i < width; ++i)
        header.append(QString());
    QList<QStringList> grid;
    // The still blank header serves as an empty row, so this must run before any header text is
    // set.
    for (int i = top; i <= bottom; ++i)
        grid.append(header);

    for (const QModelIndex& index : selected) {
        header[index.column() - left] = headerText(index.column());
        grid[index.row() - top][index.column() - left] = cellText(index.row(), index.column());
    }

    // Only now, since a header in front shifts each grid row by one.
    grid.prepend(header);
    auto mime = std::make_unique<QMimeData>();
    mime->setText(convertTableToTextTable(grid));
    QApplication::clipboard()->setMimeData(mime.release());
}

void TableWidgetCopyContents::getValue(int row, int column)
{
    if (const QTableWidgetItem* cell = item(row, column))
        emit doubleClickAction(row, column, cell->data(Qt::DisplayRole).toString());
}

void TableWidgetCopyContents::resetRows()
{
    clearContents();
    setRowCount(0);
}

void TableWidgetCopyContents::resetTable()
{
    clearContents();
    setRowCount(0);
    setColumnCount(0);
}

void TableWidgetCopyContents::addHeaderRow(const QVariantList& headers)
{
    for (int i = 0; i < headers.size(); ++i) {
        // Inserting at i pushes older columns right: C added to A and B gives C, A, B.
        insertColumn(i);
        auto header = std::make_unique<QTableWidgetItem>(headers.at(i).toString());
        header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setHorizontalHeaderItem(i, header.release());
    }
}

void TableWidgetCopyContents::addDictTuples(const QList<QVariantList>& tuples)
{
    // With sorting on, a row would move away after its first item and the
    // tuple's other values would land in some other row.
    const bool sorting = isSortingEnabled();
    setSortingEnabled(false);
    for (const QVariantList& tuple : tuples) {
        // A value beyond the last column would be dropped without a word.
        if (tuple.size() > columnCount())
            setColumnCount(tuple.size());
        const int row = rowCount();
        insertRow(row);
        for (int column = 0; column < tuple.size(); ++column) {
            auto cell = std::make_unique<QTableWidgetItem>();
            // Set as a value, not as text: the number 9 sorts before 10, while the text "10" would
            // sort before "9".
            cell->setData(Qt::DisplayRole, tuple.at(column));
            setItem(row, column, cell.release());
        }
    }
    // Turning sorting back on sorts at once, so the new rows need not be the last ones.
    setSortingEnabled(sorting);
    resizeColumnsToContents();
}

QList<int> TableWidgetCopyContents::getSelectedRowIndexes() const
{
    // A row comes up once per selected cell; the set keeps it once. Cells (5,0), (5,1) and (2,0)
    // give 2, 5.
    QSet<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QList<int> sorted = rows.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::unique_ptr<QMimeData> TableWidgetCopyContents::getContents(bool remove_tags) const
{
    QList<QStringList> table;
    QStringList header;
    for (int column = 0; column < columnCount(); ++column)
        header.append(headerText(column));
    table.append(header);
    for (int row = 0; row < rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < columnCount(); ++column)
            fields.append(cellText(row, column));
        table.append(fields);
    }

    const QString text = convertTableToTextTable(table);
    auto mime = std::make_unique<QMimeData>();
    // The whole text is parsed as one piece, so a bare "&" in a single cell makes the call throw.
    mime->setText(remove_tags ? TableWidgetCopyContents::remove_tags(text) : text);
    return mime;
}

QString TableWidgetCopyContents::convertTableToTextTable(const QList<QStringList>& rows)
{
    QString text;
    for (const QStringList& row : rows)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

QString TableWidgetCopyContents::convertTableToHTMLTable(const QList<QStringList>& rows)
{
    QString html = QStringLiteral("<table>");
    for (const QStringList& row : rows) {
        html += QLatin1String("<tr>");
        for (const QString& field : row)
            html += QLatin1String("<td>") + field.toHtmlEscaped() + QLatin1String("</td>");
        html += QLatin1String("</tr>");
    }
    html += QLatin1String("</table>");
    return html;
}

QString TableWidgetCopyContents::remove_tags(const QString& text)
{
    // XML needs one root element; the wrapper lets plain text, or several elements side by side,
    // parse.
    QXmlStreamReader reader(QString(QLatin1String("<span>") + text + QLatin1String("</span>")));
    QString characters;
    // atEnd is also true after an error, so the loop ends there and the error check must follow
    // it.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::Characters)
            characters += reader.text();
    }
    if (reader.hasError())
        throw MarkupError(reader.errorString());
    return characters;
}

QString TableWidgetCopyContents::headerText(int column) const
{
    // Columns that addDictTuples added for long tuples have no header item.
    const QTableWidgetItem* header = horizontalHeaderItem(column);
    return header ? header->text() : QString();
}

QString TableWidgetCopyContents::cellText(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}
