/*
 * Turns stored event rows into display text for a table view and tells attached views of each
 * change. setRows swaps in a whole new list and append adds one row at the end, both between the
 * begin and end calls that Qt needs to keep views in step. A model row number is the position in
 * m_rows, so data and rowAt reach the same record without any mapping.
 */
#include "console/events/EventTableModel.h"

#include "base/DateTimeText.h"
#include "client/TimeStamps.h"

#include <QDateTime>

EventTableModel::EventTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int EventTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int EventTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString EventTableModel::kindText(const QString& kind)
{
    if (kind == QLatin1String("attendance"))
        return tr("识别记录");
    if (kind == QLatin1String("heartbeat"))
        return tr("心跳");
    if (kind == QLatin1String("imgreg"))
        return tr("注册回调");
    if (kind == QLatin1String("push"))
        return tr("推送记录");
    // An unlisted kind is shown under its raw name.
    return kind;
}

QVariant EventTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const EventRecord& e = m_rows[static_cast<size_t>(index.row())].event;
    switch (index.column()) {
    case Received:
        return QDateTime::fromMSecsSinceEpoch(e.receivedUtcMs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    case Kind:
        return kindText(e.kind);
    case Device:
        return e.deviceKey;
    case Person:
        return e.personId;
    case DeviceTime: {
        bool ok = false;
        const qint64 ms = e.deviceTime.toLongLong(&ok, 10);
        // Numeric text is read as Unix milliseconds, so "1700000000000" becomes a formatted date,
        // while "2024-01-01 08:00" fails to parse and is shown as received. Push rows keep their
        // text even when it is a number.
        return ok && e.kind != QLatin1String("push") ? standardDateTimeText(UnixMsToDateTime(ms)) : e.deviceTime;
    }
    case Peer:
        return e.peer;
    case Status:
        return e.accepted ? tr("已接收") : tr("已拒收：%1").arg(e.reason);
    default:
        return {};
    }
}

QVariant EventTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Received:
        return tr("接收时间");
    case Kind:
        return tr("类型");
    case Device:
        return tr("设备");
    case Person:
        return tr("人员");
    case DeviceTime:
        return tr("终端时间");
    case Peer:
        return tr("来源地址");
    case Status:
        return tr("状态");
    default:
        return {};
    }
}

void EventTableModel::setRows(std::vector<EventRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void EventTableModel::append(const EventRow& row)
{
    // Taken before the push: with 3 rows the new one is announced as row 3.
    const int at = rowCount();
    beginInsertRows(QModelIndex(), at, at);
    m_rows.push_back(row);
    endInsertRows();
}

// The pointer is good until the next setRows or append, either of which may move the rows.
const EventRow* EventTableModel::rowAt(int row) const
{
    return row >= 0 && row < rowCount() ? &m_rows[static_cast<size_t>(row)] : nullptr;
}
