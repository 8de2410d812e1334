#pragma once

#include <QListWidget>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;

// The input list: holds the path list, unique and in natural order after every
// addition, one row per path showing its last component. Each row keeps its
// full path, so rows and paths stay in step even when rows are dragged inside
// the list. Every change of the path list is announced by signalFileListChanged.
// GUI thread only.
class ListWidgetDragDrop : public QListWidget
{
    Q_OBJECT

public:
    explicit ListWidgetDragDrop(QWidget* parent = nullptr);
    ~ListWidgetDragDrop() override;

    void addFiles(const QStringList& files);
    // Removes the selected rows, or every row when none is selected.
    void removeFiles();
    void removeAllFiles();

    QStringList getFileNames() const;
    int getFileCount() const;
    QStringList getSelectedItems() const;
    QList<int> getSelectedRows() const;
    QStringList getDisplayNames() const;
    QStringList getSelectedDisplayItems() const;

    // The selected paths as plain text, one per line; nothing without a selection.
    void copyItems();

    // What a dropped folder brings into the list; without it, the folder itself.
    using FolderSearch = std::function<QStringList(const QString& folder)>;
    void setFolderSearch(FolderSearch search);

    static QStringList naturalSort(const QStringList& strings);
    static QStringList getUniqueEntries(const QStringList& strings);

signals:
    void signalFileListChanged();

public slots:
    void listItemRightClicked(const QPoint& pos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static bool acceptAsCopy(QDropEvent* event);
    QString pathAt(int row) const;
    void setPaths(const QStringList& paths);

    std::unique_ptr<QMenu> contextMenu;
    FolderSearch folderSearch;
};
