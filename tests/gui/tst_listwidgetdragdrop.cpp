/*
 * Tests a list widget that collects file paths from drops and from addFiles(), shows their short
 * names and lets the user remove or copy entries. Each test gets a fresh, visible list from
 * init(), fills it with paths made by touch(), acts on it through synthetic events or direct
 * calls, and then compares paths, shown names and the number of change signals. Paths and names
 * are compared separately throughout, because they must stay in step through sorting, removal and
 * moves. The temporary folder lasts for the whole run, so files made by one test are still there
 * in the next.
 */
#include "ListWidgetDragDrop.h"

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

class TestListWidgetDragDrop : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dropUrls_data();
    void dropUrls();
    void dragIsAcceptedAsCopy_data();
    void dragIsAcceptedAsCopy();
    void nonLocalUrlGivesEmptyEntry();
    void ignoresDropsWithoutUrls();
    void displayNames_data();
    void displayNames();
    void addFilesReplacesSelection();

    void removeSelectedRows();
    void removeWithoutSelectionEmptiesList();
    void removeAllFiles();
    void deleteKeyRemovesNothing();

    void copyKeyCopiesSelectedPaths();
    void copyKeyWithoutSelectionLeavesClipboard();

    void contextMenu_data();
    void contextMenu();
    void contextMenuIsReplaced();

    void internalMoveCarriesPaths();

private:
    QString touch(const QString& name);
    void dropOn(const QList<QUrl>& urls, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void ctrlClickRows(const QList<int>& rows);

    // One folder for all tests. Leftover files do no harm, since the list holds just what a test
    // hands to it.
    QTemporaryDir dir;
    // Replaced for every test and every data row, so neither entries nor selection carry over.
    std::unique_ptr<ListWidgetDragDrop> list;
    // These six hold the answers to the latest dropOn() call. init() does not reset them, so read
    // them only after a drop in the same test.
    bool lastEnterAccepted = false;
    Qt::DropAction lastEnterAction = Qt::IgnoreAction;
    bool lastMoveAccepted = false;
    Qt::DropAction lastMoveAction = Qt::IgnoreAction;
    bool lastDropAccepted = false;
    Qt::DropAction lastDropAction = Qt::IgnoreAction;
};

void TestListWidgetDragDrop::init()
{
    QVERIFY(dir.isValid());
    list = std::make_unique<ListWidgetDragDrop>();
    // Large enough to show the six rows used at most, and to leave free space below three rows for
    // the context menu test.
    list->resize(300, 400);
    list->show();
    // Clicks are aimed at row positions, so the window must be on screen before a test starts.
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
}

void TestListWidgetDragDrop::cleanup()
{
    // Runs after a failed test too, and takes along the menus that are children of the list.
    list.reset();
}

// Creates an empty file, or empties one left by an earlier test, and returns its path. It stops
// the whole run on failure because QVERIFY's bare return does not fit a function that returns a
// value.
QString TestListWidgetDragDrop::touch(const QString& name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create a fixture file");
    return path;
}

// What a file manager does: enter (which makes the list the drag's target),
// move, drop, each proposing a move when the move modifier is held.
void TestListWidgetDragDrop::dropOn(const QList<QUrl>& urls, Qt::DropActions actions, Qt::KeyboardModifiers modifiers)
{
    QMimeData mimeData;
    mimeData.setUrls(urls);
    const QPoint pos = list->viewport()->rect().center();
    // Shift stands for the move modifier. The proposal is set on each event below, so the test
    // shows whether the list turns a proposed move into a copy.
    const Qt::DropAction proposed = modifiers & Qt::ShiftModifier ? Qt::MoveAction : Qt::CopyAction;

    QDragEnterEvent enter(pos, actions, &mimeData, Qt::LeftButton, modifiers);
    enter.setDropAction(proposed);
    // Sent to the viewport, not the list: in a scroll area the viewport is the widget under the
    // mouse, and it passes its events on to the list.
    QApplication::sendEvent(list->viewport(), &enter);
    lastEnterAccepted = enter.isAccepted();
    lastEnterAction = enter.dropAction();

    QDragMoveEvent move(pos, actions, &mimeData, Qt::LeftButton, modifiers);
    move.setDropAction(proposed);
    // Sent even if the enter was refused, as is the drop below, so that a refused source can be
    // shown to add nothing.
    QApplication::sendEvent(list->viewport(), &move);
    lastMoveAccepted = move.isAccepted();
    lastMoveAction = move.dropAction();

    QDropEvent drop(pos, actions, &mimeData, Qt::LeftButton, modifiers);
    drop.setDropAction(proposed);
    QApplication::sendEvent(list->viewport(), &drop);
    lastDropAccepted = drop.isAccepted();
    lastDropAction = drop.dropAction();
}

void TestListWidgetDragDrop::ctrlClickRows(const QList<int>& rows)
{
    // A Ctrl+click toggles one row and keeps the others, so the selection grows in the order
    // given. Naming a selected row again would deselect it, and an empty list clicks nothing.
    for (const int row : rows) {
        const QPoint centre = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, centre);
    }
}

void TestListWidgetDragDrop::dropUrls_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("expectedRows");

    // b2 comes before b10 because numbers are compared by value, and the order inside the drop
    // does not matter.
    QTest::newRow("three files in one drop")
        << QStringList() << QStringList{"b10.pdf", "b2.pdf", "a.docx"} << QStringList{"a.docx", "b2.pdf", "b10.pdf"};
    // The existing names are given as b, a and expected as a, b: the list sorts itself, and a path
    // already present is not added twice.
    QTest::newRow("a duplicate adds nothing")
        << QStringList{"b.pdf", "a.pdf"} << QStringList{"a.pdf"} << QStringList{"a.pdf", "b.pdf"};
    // The names differ only in case, so they rank as equal in the sort but are still two entries.
    QTest::newRow("equal keys: the entry already listed stays first")
        << QStringList{"a.pdf"} << QStringList{"A.pdf"} << QStringList{"a.pdf", "A.pdf"};
    // The folder holds inside.pdf, which must not appear: a dropped folder is not searched.
    QTest::newRow("a folder is one entry") << QStringList() << QStringList{"folder"} << QStringList{"folder"};
}

void TestListWidgetDragDrop::dropUrls()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, expectedRows);

    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    touch(QStringLiteral("folder/inside.pdf"));
    QStringList existingPaths;
    for (const QString& name : existing)
        existingPaths << touch(name);
    list->addFiles(existingPaths);

    QList<QUrl> urls;
    // The folder must not go through touch(), which would try to open a directory for writing and
    // abort the run.
    for (const QString& name : dropped)
        urls << QUrl::fromLocalFile(name == QLatin1String("folder") ? dir.filePath(name) : touch(name));

    // Attached after the setup's addFiles(), so that the setup's own signal is not counted.
    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());
    dropOn(urls);

    // One signal for a whole drop, whether it brings three files or just a duplicate.
    QCOMPARE(changed.count(), 1);
    QVERIFY(lastDropAccepted);
    QCOMPARE(lastDropAction, Qt::CopyAction);
    QCOMPARE(list->getDisplayNames(), expectedRows);
    QStringList expectedPaths;
    for (const QString& name : expectedRows)
        expectedPaths << dir.filePath(name);
    // Compared in the same order as the names above, so a path that ended up beside another file's
    // name would fail here.
    QCOMPARE(list->getFileNames(), expectedPaths);
    QCOMPARE(list->getFileCount(), expectedRows.size());
    // The widget's own row count must agree with the number of paths.
    QCOMPARE(list->count(), expectedRows.size());
}

// Whatever the user holds, the answer is a copy: the file manager must never
// delete the files. A source that offers only a move is refused.
void TestListWidgetDragDrop::dragIsAcceptedAsCopy_data()
{
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("accepted");

    // A drag is accepted when copying is among the actions the source offers, whatever else it
    // offers.
    QTest::newRow("copy or move") << (Qt::CopyAction | Qt::MoveAction) << Qt::KeyboardModifiers() << true;
    // The proposal is a move here, yet the answer must still be a copy.
    QTest::newRow("move modifier held") << (Qt::CopyAction | Qt::MoveAction) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                        << true;
    QTest::newRow("copy or link") << (Qt::CopyAction | Qt::LinkAction) << Qt::KeyboardModifiers() << true;
    QTest::newRow("move only") << Qt::DropActions(Qt::MoveAction) << Qt::KeyboardModifiers() << false;
}

void TestListWidgetDragDrop::dragIsAcceptedAsCopy()
{
    QFETCH(Qt::DropActions, actions);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, accepted);

    const QString path = touch(QStringLiteral("a.pdf"));
    dropOn({QUrl::fromLocalFile(path)}, actions, modifiers);

    QCOMPARE(lastEnterAccepted, accepted);
    // The deciding check for both outcomes: a refused drag leaves the list empty even though the
    // move and drop events were sent as well.
    QCOMPARE(list->getFileNames(), accepted ? QStringList{path} : QStringList());
    if (accepted) {
        QCOMPARE(lastEnterAction, Qt::CopyAction);
        QVERIFY(lastMoveAccepted);
        QCOMPARE(lastMoveAction, Qt::CopyAction);
        QVERIFY(lastDropAccepted);
        QCOMPARE(lastDropAction, Qt::CopyAction);
    }
}

// A link dropped from a web browser: no local file, so an empty entry, which
// sorts before every other.
void TestListWidgetDragDrop::nonLocalUrlGivesEmptyEntry()
{
    const QString local = touch(QStringLiteral("a.pdf"));
    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());

    // The local file comes first in the drop, so finding the empty entry in front shows that
    // sorting put it there.
    dropOn({QUrl::fromLocalFile(local), QUrl(QStringLiteral("https://example.org/paper.pdf"))});

    QCOMPARE(changed.count(), 1);
    QCOMPARE(list->getFileNames(), (QStringList{QString(), local}));
    QCOMPARE(list->getDisplayNames(), (QStringList{QString(), QStringLiteral("a.pdf")}));
}

void TestListWidgetDragDrop::ignoresDropsWithoutUrls()
{
    list->addFiles({touch(QStringLiteral("a.pdf"))});
    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());

    QMimeData mimeData;
    // Looks like a path but is plain text, not a URL, so the drag is refused at the enter. No drop
    // is sent, because a real source would not drop after that.
    mimeData.setText(QStringLiteral("/not/a/url.pdf"));
    QDragEnterEvent enter(list->viewport()->rect().center(), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(!enter.isAccepted());

    QCOMPARE(changed.count(), 0);
    QCOMPARE(list->getFileCount(), 1);
}

// The name is the last part of the path once trailing separators are dropped: "/home/me/docs//"
// gives "docs". A root has no such part, so its name is empty.
void TestListWidgetDragDrop::displayNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("file") << QStringLiteral("/home/me/report 2.pdf") << QStringLiteral("report 2.pdf");
    QTest::newRow("folder with trailing separators") << QStringLiteral("/home/me/docs//") << QStringLiteral("docs");
    QTest::newRow("relative name") << QStringLiteral("a.pdf") << QStringLiteral("a.pdf");
    QTest::newRow("root") << QStringLiteral("/") << QString();
    QTest::newRow("empty") << QString() << QString();
#ifdef Q_OS_WIN
    // On Windows both slashes separate parts, and a drive on its own counts as a root; elsewhere a
    // backslash is an ordinary character in a name.
    QTest::newRow("backslashes") << QStringLiteral("C:/docs\\sub\\a.pdf") << QStringLiteral("a.pdf");
    QTest::newRow("drive root") << QStringLiteral("C:\\") << QString();
    QTest::newRow("bare drive") << QStringLiteral("C:") << QString();
#else
    QTest::newRow("backslash is a name character") << QStringLiteral("/docs/a\\b.pdf") << QStringLiteral("a\\b.pdf");
#endif
}

void TestListWidgetDragDrop::displayNames()
{
    QFETCH(QString, path);
    QFETCH(QString, name);

    list->addFiles({path});
    // The path itself must come back unchanged, trailing separators included; only the shown name
    // is shortened. These paths need not exist on disk.
    QCOMPARE(list->getFileNames(), QStringList{path});
    QCOMPARE(list->getDisplayNames(), QStringList{name});
}

void TestListWidgetDragDrop::addFilesReplacesSelection()
{
    const QString b = touch(QStringLiteral("b.pdf"));
    list->addFiles({b});
    ctrlClickRows({0});
    QCOMPARE(list->getSelectedRows(), QList<int>{0});

    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());
    // Adding a path that is already listed changes no entry, yet it still clears the selection and
    // sends one signal.
    list->addFiles({b});
    QCOMPARE(changed.count(), 1);
    QVERIFY(list->getSelectedRows().isEmpty());
}

void TestListWidgetDragDrop::removeSelectedRows()
{
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << touch(QStringLiteral("f%1.pdf").arg(i));
    list->addFiles(paths);

    // Clicked from the bottom up on purpose: the three getters below must report the order of the
    // clicks, 5 then 1, and not the order of the rows.
    ctrlClickRows({5, 1});
    QCOMPARE(list->getSelectedRows(), (QList<int>{5, 1}));
    QCOMPARE(list->getSelectedItems(), (QStringList{paths[5], paths[1]}));
    QCOMPARE(list->getSelectedDisplayItems(), (QStringList{QStringLiteral("f5.pdf"), QStringLiteral("f1.pdf")}));

    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());
    list->removeFiles();

    QCOMPARE(changed.count(), 1);
    // Rows 1 and 5 of f0 to f5 go, and the other four keep their order. Removal has to allow for
    // shifting: once row 1 is gone, f5 sits at row 4.
    QCOMPARE(list->getFileNames(), (QStringList{paths[0], paths[2], paths[3], paths[4]}));
    QCOMPARE(list->getDisplayNames(), (QStringList{QStringLiteral("f0.pdf"), QStringLiteral("f2.pdf"),
                                                   QStringLiteral("f3.pdf"), QStringLiteral("f4.pdf")}));
}

void TestListWidgetDragDrop::removeWithoutSelectionEmptiesList()
{
    list->addFiles({touch(QStringLiteral("a.pdf")), touch(QStringLiteral("b.pdf"))});
    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());

    // With nothing selected, the call applies to the whole list rather than doing nothing.
    list->removeFiles();

    QCOMPARE(changed.count(), 1);
    QCOMPARE(list->getFileCount(), 0);
    QCOMPARE(list->count(), 0);
}

void TestListWidgetDragDrop::removeAllFiles()
{
    list->addFiles({touch(QStringLiteral("a.pdf")), touch(QStringLiteral("b.pdf"))});
    // Selecting one row shows that removeAllFiles() ignores the selection, unlike removeFiles().
    ctrlClickRows({1});
    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());

    list->removeAllFiles();

    QCOMPARE(changed.count(), 1);
    QVERIFY(list->getFileNames().isEmpty());
    QCOMPARE(list->count(), 0);
}

void TestListWidgetDragDrop::deleteKeyRemovesNothing()
{
    list->addFiles({touch(QStringLiteral("a.pdf")), touch(QStringLiteral("b.pdf"))});
    ctrlClickRows({0});
    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());

    // A row is selected, so a key bound to removal would have something to remove; both keys must
    // leave the list and the signal count alone.
    QTest::keyClick(list.get(), Qt::Key_Delete);
    QTest::keyClick(list.get(), Qt::Key_Backspace);

    QCOMPARE(changed.count(), 0);
    QCOMPARE(list->getFileCount(), 2);
}

void TestListWidgetDragDrop::copyKeyCopiesSelectedPaths()
{
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << touch(QStringLiteral("f%1.pdf").arg(i));
    list->addFiles(paths);
    ctrlClickRows({2, 0});

    // Sends the platform's own copy shortcut rather than a fixed Ctrl+C.
    QTest::keySequence(list.get(), QKeySequence::Copy);

    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied);
    // Plain text must be the only format offered, so a paste gives the paths and nothing else.
    QCOMPARE(copied->formats(), QStringList{QStringLiteral("text/plain")});
    // Full paths rather than shown names, in the order clicked (row 2, then row 0), with a line
    // break between them and none at the end.
    QCOMPARE(copied->text(), paths[2] + QLatin1Char('\n') + paths[0]);
}

void TestListWidgetDragDrop::copyKeyWithoutSelectionLeavesClipboard()
{
    list->addFiles({touch(QStringLiteral("a.pdf"))});
    // Marks the clipboard beforehand, so that both emptying it and overwriting it would be
    // noticed.
    QApplication::clipboard()->setText(QStringLiteral("left alone"));

    QTest::keySequence(list.get(), QKeySequence::Copy);

    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("left alone"));
}

void TestListWidgetDragDrop::contextMenu_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("remaining");

    // The label is singular here although all three entries go: it turns plural only when several
    // rows are selected.
    QTest::newRow("nothing selected: the whole list goes")
        << QList<int>() << QStringLiteral("Remove Item") << QStringList();
    QTest::newRow("one row") << QList<int>{1} << QStringLiteral("Remove Item")
                             << QStringList{QStringLiteral("f0.pdf"), QStringLiteral("f2.pdf")};
    QTest::newRow("two rows") << QList<int>{2, 0} << QStringLiteral("Remove Items")
                              << QStringList{QStringLiteral("f1.pdf")};
}

void TestListWidgetDragDrop::contextMenu()
{
    QFETCH(QList<int>, selected);
    QFETCH(QString, label);
    QFETCH(QStringList, remaining);

    list->addFiles({touch(QStringLiteral("f0.pdf")), touch(QStringLiteral("f1.pdf")), touch(QStringLiteral("f2.pdf"))});
    // Select before the menu is requested, since the label depends on the number of selected rows.
    ctrlClickRows(selected);

    // Below the last row, so the click itself changes no selection. The menu
    // must not block: a modal one would hang this call.
    const QPoint pos(10, list->viewport()->height() - 10);
    QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, list->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list->viewport(), &request);

    const auto menus = list->findChildren<QMenu*>();
    QCOMPARE(menus.size(), 1);
    QMenu* const menu = menus.first();
    // The menu may appear a little later, so this keeps handling events until it does, for up to a
    // minute.
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 60000);
    // The position is counted from the list's top left corner, not the viewport's.
    QCOMPARE(menu->pos(), list->mapToGlobal(QPoint(0, 0)) + pos);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), label);

    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());
    // Triggering the action does the removal at once: with rows 2 and 0 selected, f1.pdf is what
    // remains.
    menu->actions().first()->trigger();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list->getDisplayNames(), remaining);
    menu->close();
}

void TestListWidgetDragDrop::contextMenuIsReplaced()
{
    list->addFiles({touch(QStringLiteral("a.pdf"))});
    list->listItemRightClicked(QPoint(5, 5));
    // A QPointer becomes null when its object is destroyed, so the check below can tell a deleted
    // menu from one that is merely hidden.
    QPointer<QMenu> first = list->findChild<QMenu*>();
    QVERIFY(first);
    first->close();

    list->listItemRightClicked(QPoint(6, 6));

    QVERIFY(first.isNull());
    // Old menus must not pile up as children of the list, however often it is right-clicked.
    QCOMPARE(list->findChildren<QMenu*>().size(), 1);
    list->findChild<QMenu*>()->close();
}

// A row moved inside the list takes its path along: the same model move the
// list makes when the user drags a row to a new place.
void TestListWidgetDragDrop::internalMoveCarriesPaths()
{
    const QStringList paths{touch(QStringLiteral("a.pdf")), touch(QStringLiteral("b.pdf")),
                            touch(QStringLiteral("c.pdf"))};
    list->addFiles(paths);
    QSignalSpy changed(list.get(), &ListWidgetDragDrop::signalFileListChanged);
    QVERIFY(changed.isValid());

    // The last argument names the row to insert in front of, counted before the move: 3 is the end
    // of a three-row list, so a, b, c becomes b, c, a. A 2 would give b, a, c.
    QVERIFY(list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));

    // A move changes the order of the files, so it is reported like an addition or a removal, and
    // just once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list->getDisplayNames(),
             (QStringList{QStringLiteral("b.pdf"), QStringLiteral("c.pdf"), QStringLiteral("a.pdf")}));
    QCOMPARE(list->getFileNames(), (QStringList{paths[1], paths[2], paths[0]}));

    // The next addition puts the list back in natural order.
    list->addFiles({});
    QCOMPARE(list->getFileNames(), paths);
}

// Creates the QApplication that the list, the clipboard and the menus rely on, then runs the
// tests.
QTEST_MAIN(TestListWidgetDragDrop)
#include "tst_listwidgetdragdrop.moc"
