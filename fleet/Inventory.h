#pragma once

#include "base/SqliteDatabase.h"
#include "fleet/FleetDevice.h"

#include <QList>

struct JobReport;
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

    // Adds a device that passes check(). Sets `device.id` and, when zero, `device.addedUtcMs`.
    bool add(FleetDevice& device, QString* error);
    // Rewrites every column of the device with this id; the device must pass check().
    bool update(const FleetDevice& device, QString* error);
    // Whether the device can stand in the list beside the others (all but the one with its id), so that
    // every name and tag can be selected: a name that is not empty, not "all", holds no comma and is
    // neither another device's name nor a tag in use; tags likewise; an IPv4 address; a port 1-65535.
    bool check(const FleetDevice& device, QString* error) const;
    // False with an error when there is no such device.
    bool remove(const QString& name, QString* error);

    QList<FleetDevice> list(QString* error = nullptr) const;
    std::optional<FleetDevice> find(const QString& name) const;
    std::optional<FleetDevice> findByAddress(const QString& ip, int port) const;

    // "all", a tag, or names separated by commas; an empty spec means all. A name that is not in the
    // inventory, or a tag that no device has, is an error.
    std::optional<QList<FleetDevice>> select(const QString& spec, QString* error) const;

    // After a run: the answer time (0 keeps the old one), the result line, a serial when one was read, and the
    // run's end as data (ResultWords::endData).
    bool recordRun(const QString& name, qint64 seenUtcMs, const QString& result, const QString& serial, QString* error,
                   const QJsonObject& end = {});

    // Every terminal of a run but those skipped: its answer time, result line and the serial it gave. False
    // with the first error, after trying them all.
    bool recordReport(const JobReport& report, QString* error);

private:
    SqliteDatabase m_db;
};
