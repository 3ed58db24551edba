/*
 * Sets up a view so that cut texts can still be read and copied in full. The delegate answers
 * tooltips, while a copy action on the view collects the selection through selectedText.
 */
#include "console/widgets/FullTextCells.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMap>
#include <QToolTip>

FullTextCells::FullTextCells(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void FullTextCells::install(QAbstractItemView* view)
{
    view->setTextElideMode(Qt::ElideMiddle);
    // The view does not take ownership of a delegate, so it is made the parent here.
    view->setItemDelegate(new FullTextCells(view));
    auto* copy = new QAction(view);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view->addAction(copy);
    QObject::connect(copy, &QAction::triggered, view, [view] {
        const QString text = selectedText(view);
        // With nothing to copy, the clipboard keeps what it held.
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    });
}

QString FullTextCells::selectedText(const QAbstractItemView* view)
{
    if (!view->selectionModel())
        return QString();
    // The selection comes in no promised order; the map keys sort it. Picking B at row 2 column 1,
    // A at row 0 column 0 and C at row 2 column 0 gives A, then C, tab, B.
    QMap<int, QMap<int, QString>> cells;  // row → column → text, in the order they stand
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
        cells[index.row()][index.column()] = index.data(Qt::DisplayRole).toString();
    QStringList lines;
    for (const QMap<int, QString>& row : std::as_const(cells))
        lines << QStringList(row.values()).join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

bool FullTextCells::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index)
{
    // A tooltip set by the model goes to the base class instead.
    if (event->type() == QEvent::ToolTip && index.isValid() && index.data(Qt::ToolTipRole).isNull()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            QToolTip::showText(event->globalPos(), text, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
