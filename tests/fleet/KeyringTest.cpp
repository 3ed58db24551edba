/*
 * Checks the keyring password store against a private Secret Service session, and the order in
 * which a run finds its passwords: one given for the run wins over a stored one, which wins over
 * the factory setting from the environment. The session is started once and shared, so entries
 * outlive a single test; for that reason each test removes what it wrote.
 */
#include "fleet/KeyringPasswordStore.h"
#include "fleet/RunPasswords.h"
#include "tests/support/KeyringSession.h"

#include <gtest/gtest.h>

namespace {

// A real Secret Service in a private session, shared by the tests of this binary.
class KeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_session = new KeyringSession;
        QString error;
        // A failed start does not end the set-up here; the result is kept in statics, and SetUp
        // fails each test with its text.
        s_started = s_session->start(&error);
        s_error = error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_started) << s_error; }

    static KeyringSession* s_session;
    static bool s_started;
    static std::string s_error;
};

KeyringSession* KeyringTest::s_session = nullptr;
bool KeyringTest::s_started = false;
std::string KeyringTest::s_error;

TEST_F(KeyringTest, PasswordRoundTrip)
{
    KeyringPasswordStore store(QStringLiteral("Miravel test"));
    const QString key = PasswordStore::passwordKey(QString::fromUtf8("大门"));
    QString error;
    EXPECT_EQ(store.read(key).lookup, PasswordStore::Lookup::Missing);
    ASSERT_TRUE(store.write(key, QString::fromUtf8("s3cret&密码 x"), &error)) << error.toStdString();
    PasswordStore::ReadResult read = store.read(key);
    ASSERT_EQ(read.lookup, PasswordStore::Lookup::Found) << read.error.toStdString();
    EXPECT_EQ(read.password, QString::fromUtf8("s3cret&密码 x"));

    // Writing to a key that exists replaces the password.
    ASSERT_TRUE(store.write(key, QStringLiteral("second"), &error)) << error.toStdString();
    EXPECT_EQ(store.read(key).password, QStringLiteral("second"));
    // Another service does not see it.
    EXPECT_EQ(KeyringPasswordStore(QStringLiteral("Miravel other")).read(key).lookup, PasswordStore::Lookup::Missing);

    ASSERT_TRUE(store.remove(key, &error)) << error.toStdString();
    EXPECT_EQ(store.read(key).lookup, PasswordStore::Lookup::Missing);
    // Removing a key that is already gone counts as success.
    EXPECT_TRUE(store.remove(key, &error));
}

TEST_F(KeyringTest, RunPasswordsComeFromTheRunTheKeyringOrTheFactorySetting)
{
    KeyringPasswordStore store(QStringLiteral("Miravel test"));
    QString error;
    ASSERT_TRUE(store.write(PasswordStore::passwordKey(QStringLiteral("a")), QStringLiteral("pa"), &error));
    FleetDevice a;
    a.name = QStringLiteral("a");
    a.ip = QStringLiteral("127.0.12.1");
    FleetDevice b;
    b.name = QStringLiteral("b");
    b.ip = QStringLiteral("127.0.12.2");

    qputenv("MIRAVEL_FACTORY_PASSWORD", "factory-1");
    // No password for the run: a takes pa from the keyring although the factory variable is set,
    // and b, with no entry, falls back to that variable.
    QList<FleetTarget> targets = targetsWithPasswords({a, b}, std::nullopt, &store);
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].password, QStringLiteral("pa"));
    EXPECT_EQ(targets[1].password, QStringLiteral("factory-1"));
    EXPECT_TRUE(targets[1].passwordError.isEmpty());

    targets = targetsWithPasswords({a, b}, QStringLiteral("for-this-run"), &store);
    EXPECT_EQ(targets[0].password, QStringLiteral("for-this-run"));
    EXPECT_EQ(targets[1].password, QStringLiteral("for-this-run"));
    // The variable belongs to the whole process and would reach tests that run later.
    qunsetenv("MIRAVEL_FACTORY_PASSWORD");
    store.remove(PasswordStore::passwordKey(QStringLiteral("a")), &error);
}

}  // namespace
