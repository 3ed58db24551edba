#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

// Cells whose whole text matters (serial numbers above all): elided in the middle only when the column is too
// narrow, so both ends stay readable; whole in the tooltip and whole when the selection is copied (Ctrl+C).
class FullTextCells : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FullTextCells(QObject* parent = nullptr);

    // Puts every cell of `view` this way and adds the copy shortcut.
    static void install(QAbstractItemView* view);
    // The selected cells' whole texts: tab between columns, a line per row.
    static QString selectedText(const QAbstractItemView* view);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
