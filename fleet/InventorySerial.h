#pragma once

#include <QString>

// A serial read from a terminal, put into the device list where the list has that exact address and port: an
// empty serial is filled, a differing one replaced (the caller says so). Links only the store, so that a
// single operation of the command line can do it without loading the fleet's network code.
class InventorySerial {
public:
    enum class Kind { Unchanged, Filled, Replaced, Failed };
    struct Change {
        Kind kind = Kind::Unchanged;
        QString name;  // the device's name in the list
        QString previous;  // the serial replaced
        QString error;  // when Failed
    };

    // Nothing when the list has no such device or does not exist yet (it is not made for this).
    static Change record(const QString& ip, int port, const QString& serial, const QString& inventoryPath);
};
