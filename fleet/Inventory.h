#pragma once

#include "base/SqliteDatabase.h"
#include "fleet/FleetDevice.h"

#include <QList>
#include <QString>
#include <optional>

// The site's terminals in a SQLite file ("fleet.db" in the data folder unless told otherwise). One instance
// per thread; every method reports a failure through its return value and `error`, never by throwing.
class Inventory {
public:
    Inventory();
    ~Inventory();
    Inventory(const Inventory&) = delete;
    Inventory& operator=(const Inventory&) = delete;

    // The store's usual place: the setting "fleet_inventory_path", else DataLocation::file("fleet.db").
    static QString defaultPath();

    bool open(const QString& path, QString* error);
    bool isOpen() const { return m_db.isOpen(); }

    // Adds a device; its name must be new and not empty, its address not empty. Sets `device.id` and, when
    // zero, `device.addedUtcMs`.
    bool add(FleetDevice& device, QString* error);
    // Rewrites every column of the device with this id.
    bool update(const FleetDevice& device, QString* error);
    // False with an error when there is no such device.
    bool remove(const QString& name, QString* error);

    QList<FleetDevice> list(QString* error = nullptr) const;
    std::optional<FleetDevice> find(const QString& name) const;
    std::optional<FleetDevice> findByAddress(const QString& ip, int port) const;

    // "all", a tag, or names separated by commas; an empty spec means all. A name that is not in the
    // inventory, or a tag that no device has, is an error.
    std::optional<QList<FleetDevice>> select(const QString& spec, QString* error) const;

    // After a run: the answer time (0 keeps the old one), the result line and a serial when one was read.
    bool recordRun(const QString& name, qint64 seenUtcMs, const QString& result, const QString& serial, QString* error);

private:
    SqliteDatabase m_db;
};
