#pragma once

#include "intake/EventJournal.h"

#include <QAbstractTableModel>
#include <vector>

// The rows of the event view: one event per row, oldest first, with the columns an installer reads.
class EventTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Received, Kind, Device, Person, DeviceTime, Peer, Status, ColumnCount };

    explicit EventTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setRows(std::vector<EventRow> rows);
    void append(const EventRow& row);
    const std::vector<EventRow>& rows() const { return m_rows; }
    const EventRow* rowAt(int row) const;

    // The name an installer reads for a kind ("识别记录" for attendance, …).
    static QString kindText(const QString& kind);

private:
    std::vector<EventRow> m_rows;
};
