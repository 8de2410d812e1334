#include "ListWidgetDragDrop.h"

#include "helper_FileIO.h"
#include "helper_NaturalOrder.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace {

// The row's full path; the display text is only its last component.
constexpr int pathRole = Qt::UserRole;

// The last component, trailing separators ignored; a bare root or drive has none.
QString displayName(const QString& path)
{
    QString trimmed = path;
    while (!trimmed.isEmpty() && FileIO::isSeparator(trimmed.back()))
        trimmed.chop(1);
    return FileIO::getFileNameOnly(trimmed);
}

} // namespace

ListWidgetDragDrop::ListWidgetDragDrop(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    // Every row is one line of text: lets the view lay out a long list at once.
    setUniformItemSizes(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &ListWidgetDragDrop::listItemRightClicked);
    // A row dragged inside the list carries its path along; the order of the
    // path list has changed.
    connect(model(), &QAbstractItemModel::rowsMoved, this, &ListWidgetDragDrop::signalFileListChanged);
}

ListWidgetDragDrop::~ListWidgetDragDrop() = default;

void ListWidgetDragDrop::addFiles(const QStringList& files)
{
    setPaths(NaturalOrder::sorted(NaturalOrder::uniqueEntries(getFileNames() + files)));
    emit signalFileListChanged();
}

void ListWidgetDragDrop::removeFiles()
{
    QList<int> rows = getSelectedRows();
    if (rows.isEmpty()) {
        clear();
    } else {
        // From the highest row down, so that no removal shifts a row still to go.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (const int row : rows)
            const std::unique_ptr<QListWidgetItem> removed(takeItem(row));
    }
    emit signalFileListChanged();
}

void ListWidgetDragDrop::removeAllFiles()
{
    clear();
    emit signalFileListChanged();
}

QStringList ListWidgetDragDrop::getFileNames() const
{
    QStringList paths;
    paths.reserve(count());
    for (int row = 0; row < count(); ++row)
        paths.append(pathAt(row));
    return paths;
}

int ListWidgetDragDrop::getFileCount() const
{
    return count();
}

QStringList ListWidgetDragDrop::getSelectedItems() const
{
    QStringList paths;
    for (const int row : getSelectedRows())
        paths.append(pathAt(row));
    return paths;
}

QList<int> ListWidgetDragDrop::getSelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.append(index.row());
    return rows;
}

QStringList ListWidgetDragDrop::getDisplayNames() const
{
    QStringList names;
    names.reserve(count());
    for (int row = 0; row < count(); ++row)
        names.append(item(row)->text());
    return names;
}

QStringList ListWidgetDragDrop::getSelectedDisplayItems() const
{
    QStringList names;
    for (const int row : getSelectedRows())
        names.append(item(row)->text());
    return names;
}

void ListWidgetDragDrop::copyItems()
{
    const QStringList paths = getSelectedItems();
    if (paths.isEmpty())
        return;
    auto mimeData = std::make_unique<QMimeData>();
    mimeData->setText(paths.join(QLatin1Char('\n')));
    QApplication::clipboard()->setMimeData(mimeData.release());
}

QStringList ListWidgetDragDrop::naturalSort(const QStringList& strings)
{
    return NaturalOrder::sorted(strings);
}

QStringList ListWidgetDragDrop::getUniqueEntries(const QStringList& strings)
{
    return NaturalOrder::uniqueEntries(strings);
}

void ListWidgetDragDrop::listItemRightClicked(const QPoint& pos)
{
    const QString label = selectionModel()->selectedIndexes().size() > 1 ? tr("Remove Items") : tr("Remove Item");
    // The previous menu, if any, has closed by now: a popup takes every click.
    contextMenu = std::make_unique<QMenu>(this);
    connect(contextMenu->addAction(label), &QAction::triggered, this, &ListWidgetDragDrop::removeFiles);
    contextMenu->popup(mapToGlobal(QPoint(0, 0)) + pos);
}

void ListWidgetDragDrop::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyItems();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ListWidgetDragDrop::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        acceptAsCopy(event);
    else
        QListWidget::dragEnterEvent(event);
}

// In internal-move mode the default handling refuses drags from other sources;
// file drags must reach dropEvent.
void ListWidgetDragDrop::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        acceptAsCopy(event);
    else
        QListWidget::dragMoveEvent(event);
}

void ListWidgetDragDrop::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        QListWidget::dropEvent(event);
        return;
    }
    if (!acceptAsCopy(event))
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (folderSearch && !path.isEmpty() && QFileInfo(path).isDir())
            paths.append(folderSearch(path));
        else
            paths.append(path);
    }
    addFiles(paths);
}

void ListWidgetDragDrop::setFolderSearch(FolderSearch search)
{
    folderSearch = std::move(search);
}

// File drags are taken as a copy whatever the user held, so the file manager
// never removes what it dragged here. A source that can only move is refused:
// the toolkit would report its move back, and the source would delete.
bool ListWidgetDragDrop::acceptAsCopy(QDropEvent* event)
{
    if (!(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

QString ListWidgetDragDrop::pathAt(int row) const
{
    return item(row)->data(pathRole).toString();
}

void ListWidgetDragDrop::setPaths(const QStringList& paths)
{
    // The view defers its layout and painting to the event loop: rows added
    // one by one still cost one layout and one paint.
    clear();
    for (const QString& path : paths) {
        auto row = std::make_unique<QListWidgetItem>(displayName(path));
        row->setData(pathRole, path);
        addItem(row.release());
    }
}
