/*
 * Checks the device list kept in a database file: what it stores, which entries it refuses, and
 * how devices are removed, looked up and selected. The fixture opens an inventory in a fresh
 * temporary folder before each of its tests, so no devices carry over from one to the next. Tests
 * fill it through the add() helper or directly, then read it back through list(), findByAddress()
 * or select(). The last test does without the fixture because it needs an inventory whose open
 * fails.
 */
#include "fleet/Inventory.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class InventoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // inventory that did not open.
        ASSERT_TRUE(m_dir.isValid());
        QString error;
        ASSERT_TRUE(m_inventory.open(path(), &error)) << error.toStdString();
    }
    QString path() const { return m_dir.filePath(QStringLiteral("fleet.db")); }

    FleetDevice add(const QString& name, const QString& ip, const QStringList& tags = {})
    {
        FleetDevice device;
        device.name = name;
        device.ip = ip;
        device.tags = tags;
        QString error;
        // EXPECT rather than ASSERT: the fatal macros return without a value, which does not
        // compile in a function returning FleetDevice.
        EXPECT_TRUE(m_inventory.add(device, &error)) << error.toStdString();
        return device;
    }

    // Declared before the inventory, so it is destroyed after it: the folder is deleted only once
    // the inventory using its file is gone.
    QTemporaryDir m_dir;
    Inventory m_inventory;
};

TEST_F(InventoryTest, EveryColumnSurvivesReopening)
{
    FleetDevice device;
    device.name = QString::fromUtf8("大门 1");
    device.ip = QStringLiteral("127.0.12.1");
    device.port = 8091;
    device.serial = QStringLiteral("84E0F42000000001");
    device.tags = {QStringLiteral("lobby"), QString::fromUtf8("一楼")};
    // Quotes, a semicolon and SQL text must come back unchanged as plain data.
    device.note = QStringLiteral("left of the door, \"quoted\"; DROP TABLE devices; --");
    device.addedUtcMs = 1700000000123;
    QString error;
    ASSERT_TRUE(m_inventory.add(device, &error)) << error.toStdString();
    EXPECT_GT(device.id, 0);
    ASSERT_TRUE(m_inventory.recordRun(device.name, 1700000005000, QStringLiteral("ok 3/3"), QString(), &error));

    // A second object on the same path has to get its values from the file, not from anything the
    // first one holds in memory.
    Inventory reopened;
    ASSERT_TRUE(reopened.open(path(), &error)) << error.toStdString();
    const QList<FleetDevice> devices = reopened.list();
    ASSERT_EQ(devices.size(), 1);
    const FleetDevice& read = devices.first();
    EXPECT_EQ(read.id, device.id);
    EXPECT_EQ(read.name, device.name);
    EXPECT_EQ(read.ip, device.ip);
    EXPECT_EQ(read.port, 8091);
    EXPECT_EQ(read.serial, device.serial);  // an empty serial after a run keeps the known one
    EXPECT_EQ(read.tags, device.tags);
    EXPECT_EQ(read.note, device.note);
    EXPECT_EQ(read.addedUtcMs, 1700000000123);
    EXPECT_EQ(read.lastSeenUtcMs, 1700000005000);
    EXPECT_EQ(read.lastResult, QStringLiteral("ok 3/3"));
}

TEST_F(InventoryTest, NamesAreUniqueAndRequired)
{
    add(QStringLiteral("gate"), QStringLiteral("127.0.12.1"));
    FleetDevice same;
    same.name = QStringLiteral("gate");
    // The address differs from the first device's, so the refusal can only come from the repeated
    // name.
    same.ip = QStringLiteral("127.0.12.2");
    QString error;
    EXPECT_FALSE(m_inventory.add(same, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("gate"))) << error.toStdString();
    FleetDevice nameless;
    nameless.ip = QStringLiteral("127.0.12.3");
    EXPECT_FALSE(m_inventory.add(nameless, &error));
    EXPECT_EQ(m_inventory.list().size(), 1);
}

TEST_F(InventoryTest, RemoveTakesOnlyTheNamedDevice)
{
    add(QStringLiteral("a"), QStringLiteral("127.0.12.1"));
    add(QStringLiteral("b"), QStringLiteral("127.0.12.2"));
    QString error;
    ASSERT_TRUE(m_inventory.remove(QStringLiteral("a"), &error));
    EXPECT_FALSE(m_inventory.remove(QStringLiteral("a"), &error));
    ASSERT_EQ(m_inventory.list().size(), 1);
    EXPECT_EQ(m_inventory.list().first().name, QStringLiteral("b"));
    // add() sets no port, so a device left at the default is found at 8090; the same address with
    // 8091 is no match.
    EXPECT_TRUE(m_inventory.findByAddress(QStringLiteral("127.0.12.2"), 8090).has_value());
    EXPECT_FALSE(m_inventory.findByAddress(QStringLiteral("127.0.12.2"), 8091).has_value());
}

TEST_F(InventoryTest, SelectionByAllTagOrNames)
{
    add(QStringLiteral("a"), QStringLiteral("127.0.12.1"), {QStringLiteral("lobby")});
    add(QStringLiteral("b"), QStringLiteral("127.0.12.2"), {QStringLiteral("lobby"), QStringLiteral("west")});
    add(QStringLiteral("c"), QStringLiteral("127.0.12.3"));
    struct Case {
        QString spec;
        QStringList names;  // empty: an error
    };
    // An empty spec selects the same as "all". "c" is no device's tag, so it is taken as a name.
    // "c,a,c" gives c then a: the order of the spec, with the repeat dropped. One unknown name, as
    // in "a,nobody", fails the whole selection instead of returning a alone.
    const Case cases[] = {
        {QString(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("all"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("lobby"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("west"), {QStringLiteral("b")}},
        {QStringLiteral("c"), {QStringLiteral("c")}},
        {QStringLiteral("c,a,c"), {QStringLiteral("c"), QStringLiteral("a")}},
        {QStringLiteral("a,nobody"), {}},
        {QStringLiteral("east"), {}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by an earlier one cannot satisfy the check below.
        QString error;
        const std::optional<QList<FleetDevice>> selected = m_inventory.select(c.spec, &error);
        if (c.names.isEmpty()) {
            EXPECT_FALSE(selected.has_value()) << c.spec.toStdString();
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(selected.has_value()) << c.spec.toStdString() << ": " << error.toStdString();
        QStringList names;
        for (const FleetDevice& device : *selected)
            names << device.name;
        // List equality also compares the order.
        EXPECT_EQ(names, c.names) << c.spec.toStdString();
    }
}

TEST(InventoryOpen, AFolderThatCannotHoldTheFileIsAnError)
{
    Inventory inventory;
    QString error;
    // On Linux, /proc does not let ordinary folders be created in it, so this fails even for root.
    EXPECT_FALSE(inventory.open(QStringLiteral("/proc/miravel-no-such-folder/fleet.db"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(inventory.isOpen());
    FleetDevice device;
    // Name and address are filled in, so a missing name cannot be why the add below is refused.
    device.name = QStringLiteral("x");
    device.ip = QStringLiteral("127.0.12.1");
    EXPECT_FALSE(inventory.add(device, &error));
}

}  // namespace
