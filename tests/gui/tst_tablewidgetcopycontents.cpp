/*
 * Drives the results table as a user and its callers do: cells are selected and copied with
 * Ctrl+C, double-clicked, filled, sorted, reset and exported. Most cases start from fillResults,
 * whose two rows under three headers give the expected texts their fixed positions. Exports are
 * tab-separated lines with the headers first, and markup is removed only on request, with
 * MarkupError for text that is not well-formed. The static conversion functions are also tested
 * alone, without a table.
 */
#include "TableWidgetCopyContents.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QtTest>

using Cells = QList<QPoint>; // x is the column, y the row

namespace {

// The results table as a run leaves it: two rows under the three headers.
void fillResults(TableWidgetCopyContents& table)
{
    // Sorting could move rows as they are added. With it off, a.pdf stays in row 0 and b.docx in
    // row 1, as the expected texts assume.
    table.setSortingEnabled(false);
    table.addHeaderRow({QStringLiteral("Input File"), QStringLiteral("Output File"), QStringLiteral("Status")});
    table.addDictTuples({{QStringLiteral("a.pdf"), QStringLiteral("a.txt"), QStringLiteral("Created")},
                         {QStringLiteral("b.docx"), QStringLiteral("-"), QStringLiteral("Failed")}});
}

// Needs a header item in every column, because horizontalHeaderItem returns null for a column
// without one.
QStringList headers(const QTableWidget& table)
{
    QStringList texts;
    for (int column = 0; column < table.columnCount(); ++column)
        texts.append(table.horizontalHeaderItem(column)->text());
    return texts;
}

} // namespace

class TestTableWidgetCopyContents : public QObject
{
    Q_OBJECT

private slots:
    void copy_data();
    void copy();
    void doubleClick_data();
    void doubleClick();
    void addHeaderRowInsertsBeforeExistingColumns();
    void addDictTuplesSortsNumbersAsNumbers();
    void resetRowsKeepsHeaders();
    void getContentsGivesWholeTable();
    void convertTables();
    void removeTags_data();
    void removeTags();
};

void TestTableWidgetCopyContents::copy_data()
{
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all six cells") << Cells{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}
                                   << "Input File\tOutput File\tStatus\na.pdf\ta.txt\tCreated\nb.docx\t-\tFailed\n";
    // The unselected column between the two keeps its place, hence two tabs in a row in both
    // lines.
    QTest::newRow("first and third cell of a row")
        << Cells{{0, 0}, {2, 0}} << "Input File\t\tStatus\na.pdf\t\tCreated\n";
    // Column 1, row 1 is the "-" of b.docx; only that column's header comes along.
    QTest::newRow("single cell") << Cells{{1, 1}} << "Output File\n-\n";
    // The block spans columns 0 to 2 and rows 0 to 1. Row 0 has only its first cell selected and
    // gives "a.pdf" and two tabs; row 1 has only its last and gives two tabs and "Failed".
    QTest::newRow("corners leave the block's other cells empty")
        << Cells{{0, 0}, {2, 1}} << "Input File\t\tStatus\na.pdf\t\t\n\t\tFailed\n";
    QTest::newRow("nothing selected leaves the clipboard alone") << Cells{} << "sentinel";
}

void TestTableWidgetCopyContents::copy()
{
    QFETCH(Cells, cells);

    TableWidgetCopyContents table;
    fillResults(table);
    // Select adds to the selection, so the cells accumulate. The model's index takes the row
    // first, hence y before x.
    for (const QPoint& cell : cells)
        table.selectionModel()->select(table.model()->index(cell.y(), cell.x()), QItemSelectionModel::Select);
    // A known text beforehand tells a clipboard left alone from one that was overwritten with
    // nothing.
    QApplication::clipboard()->setText(QStringLiteral("sentinel"));

    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);

    QTEST(QApplication::clipboard()->text(), "expected");
    // Plain text must be the only format offered, with no HTML version beside it.
    QCOMPARE(QApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
}

void TestTableWidgetCopyContents::doubleClick_data()
{
    QTest::addColumn<bool>("filled");

    QTest::newRow("cell with an item") << true;
    QTest::newRow("empty cell") << false;
}

void TestTableWidgetCopyContents::doubleClick()
{
    QFETCH(bool, filled);

    TableWidgetCopyContents table;
    table.setSortingEnabled(false);
    table.setRowCount(1);
    table.setColumnCount(2);
    if (filled)
        table.addDictTuples({{QStringLiteral("a.pdf"), 42}});
    table.show();
    // The mouse events below aim at a position inside the viewport, so the table must be laid out
    // and on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    QSignalSpy spy(&table, &TableWidgetCopyContents::doubleClickAction);
    QVERIFY(spy.isValid());
    // When filled, the tuple goes below the blank row, so the last row is row 1; otherwise it is
    // the blank row 0 itself.
    const int row = table.rowCount() - 1;
    const QPoint centre = table.visualRect(table.model()->index(row, 1)).center();
    // The single click comes first to show that it emits nothing: the count below must still be
    // one.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, centre);

    if (!filled) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    // The number 42 is expected back as its display text, after the row and column.
    QCOMPARE(spy.at(0), (QVariantList{row, 1, QStringLiteral("42")}));
}

void TestTableWidgetCopyContents::addHeaderRowInsertsBeforeExistingColumns()
{
    TableWidgetCopyContents table;
    table.addHeaderRow({QStringLiteral("Old")});
    table.addHeaderRow({});
    // New headers go in front in their given order: "Old" moves from column 0 to column 2. The
    // empty list before this adds no column, and the number 2 becomes text.
    table.addHeaderRow({QStringLiteral("A"), 2});

    QCOMPARE(headers(table), (QStringList{QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("Old")}));
    QVERIFY(table.horizontalHeaderItem(0)->textAlignment() & Qt::AlignLeft);
}

void TestTableWidgetCopyContents::addDictTuplesSortsNumbersAsNumbers()
{
    TableWidgetCopyContents table;
    table.addHeaderRow({QStringLiteral("Pages"), QStringLiteral("File")});
    table.sortByColumn(0, Qt::AscendingOrder);

    // Compared as text the order would be 10, 100, 9. The second field shows that each tuple moved
    // as a whole, since a row that moved while being filled would mix fields of different tuples.
    table.addDictTuples({{10, QStringLiteral("ten")}, {9, QStringLiteral("nine")}, {100, QStringLiteral("hundred")}});

    QVERIFY(table.isSortingEnabled());
    QStringList rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < table.columnCount(); ++column)
            fields.append(table.item(row, column) ? table.item(row, column)->text() : QString());
        rows.append(fields.join(QLatin1Char(' ')));
    }
    QCOMPARE(rows, (QStringList{QStringLiteral("9 nine"), QStringLiteral("10 ten"), QStringLiteral("100 hundred")}));
}

void TestTableWidgetCopyContents::resetRowsKeepsHeaders()
{
    TableWidgetCopyContents table;
    fillResults(table);
    table.selectAll();
    // Six cells are selected, yet each row is listed once.
    QCOMPARE(table.getSelectedRowIndexes(), (QList<int>{0, 1}));

    table.resetRows();
    QCOMPARE(table.rowCount(), 0);
    QCOMPARE(headers(table),
             (QStringList{QStringLiteral("Input File"), QStringLiteral("Output File"), QStringLiteral("Status")}));

    // Unlike resetRows, this drops the columns and their headers as well.
    table.resetTable();
    QCOMPARE(table.columnCount(), 0);
}

void TestTableWidgetCopyContents::getContentsGivesWholeTable()
{
    TableWidgetCopyContents table;
    fillResults(table);
    table.setColumnCount(4); // a column without header and without items
    // A tuple shorter than the table leaves the other cells empty. Each exported line still has
    // three tabs for the four columns.
    table.addDictTuples({{QStringLiteral("<b>c.pdf</b>")}});

    QCOMPARE(table.getContents()->text(), QStringLiteral("Input File\tOutput File\tStatus\t\n"
                                                         "a.pdf\ta.txt\tCreated\t\n"
                                                         "b.docx\t-\tFailed\t\n"
                                                         "<b>c.pdf</b>\t\t\t\n"));
    QCOMPARE(table.getContents(true)->text().count(QLatin1Char('<')), 0);

    // Added last because this one cell makes the whole tag-free export throw. The bare less-than
    // sign is an ordinary character in a file name but not in markup.
    table.addDictTuples({{QStringLiteral("x < y.pdf")}});
    QVERIFY_EXCEPTION_THROWN(table.getContents(true), MarkupError);
}

void TestTableWidgetCopyContents::convertTables()
{
    QCOMPARE(TableWidgetCopyContents::convertTableToTextTable({{"a", "b"}, {"c", "d"}}),
             QStringLiteral("a\tb\nc\td\n"));
    // Cell text is escaped, so a file name that looks like a tag is shown and not interpreted.
    // Unlike the text form, there is no line break between or after rows.
    QCOMPARE(TableWidgetCopyContents::convertTableToHTMLTable({{"a<b>.pdf", "x & y"}, {"c", "d"}}),
             QStringLiteral("<table><tr><td>a&lt;b&gt;.pdf</td><td>x &amp; y</td></tr>"
                            "<tr><td>c</td><td>d</td></tr></table>"));
}

void TestTableWidgetCopyContents::removeTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // null: not well-formed

    QTest::newRow("bold element") << "see <b>this</b> file"
                                  << "see this file";
    QTest::newRow("entities") << "a &amp; b &lt; c"
                              << "a & b < c";
    QTest::newRow("bare less-than") << "a < b" << QString();
    QTest::newRow("unclosed element") << "<b>bold" << QString();
    // Put inside a span element, this text would give two balanced elements side by side. Matching
    // tags are therefore not enough: the text must stay within one enclosing element.
    QTest::newRow("breaks out of the wrapper") << "</span><span>" << QString();
}

void TestTableWidgetCopyContents::removeTags()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    // Tests for null, not for empty, so that an empty string could still stand for a valid result.
    if (expected.isNull()) {
        QVERIFY_EXCEPTION_THROWN(TableWidgetCopyContents::remove_tags(text), MarkupError);
        return;
    }
    QCOMPARE(TableWidgetCopyContents::remove_tags(text), expected);
}

QTEST_MAIN(TestTableWidgetCopyContents)
#include "tst_tablewidgetcopycontents.moc"
