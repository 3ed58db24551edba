/*
 * Checks that a setting comes from the environment, then the file, then its table default, and
 * that the table, the sources and the README agree. The Settings fixture gives a test its own
 * settings file and gathers warnings through a message handler, so both the value read and the
 * complaint about a refused one can be checked. Values are put in place with setEnv or setInFile
 * before they are read. The table tests do without the fixture: they walk the rows, search the
 * sources for reader calls and parse the README, both found under MIRAVEL_SOURCE_DIR.
 */
#include "base/SettingsTable.h"
#include "base/AppSettings.h"
#include "base/DataLocation.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString keyOf(const SettingsTable::Row& row)
{
    // The size is passed along with the pointer, so the key needs no terminating null.
    return QString::fromLatin1(row.key.data(), qsizetype(row.key.size()));
}

QString defaultOf(const SettingsTable::Row& row)
{
    return QString::fromLatin1(row.defaultValue.data(), qsizetype(row.defaultValue.size()));
}

// Global because Qt takes a plain function as message handler, which cannot carry a pointer to the
// fixture. SetUp empties it, so a test counts its own warnings alone.
QStringList g_warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // While this handler is installed, messages of other types are dropped and not printed.
    if (type == QtWarningMsg)
        g_warnings << message;
}

// Each test reads from a settings file of its own, with no MIRAVEL_<KEY> left over from another.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Must come before the first read or setInFile of the test, so that both work on the file
        // in the temporary folder and not on the user's own settings.
        qputenv("MIRAVEL_SETTINGS", m_dir.filePath(QStringLiteral("miravel.ini")).toLocal8Bit());
        g_warnings.clear();
        m_previous = qInstallMessageHandler(keepWarning);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        // The environment belongs to the whole process, so a variable left behind would override
        // the file or default in a later test.
        for (const QByteArray& name : m_set)
            qunsetenv(name.constData());
        qunsetenv("MIRAVEL_SETTINGS");
    }
    void setEnv(const QString& key, const QString& value)
    {
        // The key listener_port becomes MIRAVEL_LISTENER_PORT. The name is remembered in m_set for
        // TearDown.
        const QByteArray name = "MIRAVEL_" + key.toUpper().toLatin1();
        qputenv(name.constData(), value.toUtf8());
        m_set << name;
    }
    void setInFile(const QString& key, const QString& value)
    {
        QSettings file(AppSettings::settingsFilePath(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Miravel/") + key, value);
        // Writes the value to disk now, so that a read through AppSettings finds it.
        file.sync();
    }

    QTemporaryDir m_dir;
    QList<QByteArray> m_set;
    // Stays null if SetUp stops at its first check. TearDown still runs then, and a null handler
    // gives Qt its default one back.
    QtMessageHandler m_previous = nullptr;
};

TEST_F(Settings, UnsetKeysGiveTheirDefaults)
{
    EXPECT_EQ(AppSettings::integer(QStringLiteral("listener_port")), 9901);
    EXPECT_EQ(AppSettings::text(QStringLiteral("factory_password")), QStringLiteral("12345678"));
    EXPECT_EQ(AppSettings::text(QStringLiteral("site_name")), QString());
    EXPECT_TRUE(AppSettings::flag(QStringLiteral("event_journal")));
    // A data file setting is read as a full path: its default, a bare file name, is placed in the
    // data folder.
    EXPECT_EQ(AppSettings::text(QStringLiteral("history_path")), DataLocation::file(QStringLiteral("history.db")));
    EXPECT_TRUE(g_warnings.isEmpty());
}

struct ValueCase {
    const char* key;
    const char* given;
    const char* read;  // what the reader gets
    bool warns;
};

class SettingValues : public Settings, public ::testing::WithParamInterface<ValueCase> { };

// Each case names its own key, since a key warns only once per process.
TEST_P(SettingValues, AValueOutsideItsRowFallsBackWithOneWarningNamingTheKey)
{
    const ValueCase& c = GetParam();
    const QString key = QString::fromLatin1(c.key);
    const SettingsTable::Row* row = SettingsTable::find(key);
    ASSERT_NE(row, nullptr);
    setEnv(key, QString::fromUtf8(c.given));
    // Picks the reader that fits the row's kind, since reading a key as another kind ends the
    // program. Results are turned into text, so one table can hold numbers, flags and strings.
    const auto read = [&]() -> QString {
        switch (row->kind) {
        case SettingsTable::Kind::Integer:
            return QString::number(AppSettings::integer(key));
        case SettingsTable::Kind::Flag:
            return AppSettings::flag(key) ? QStringLiteral("on") : QStringLiteral("off");
        default:
            return AppSettings::text(key);
        }
    };
    // Read twice on purpose: the second read must give the same fallback without adding a second
    // warning.
    EXPECT_EQ(read(), QString::fromUtf8(c.read));
    EXPECT_EQ(read(), QString::fromUtf8(c.read));
    if (c.warns) {
        ASSERT_EQ(g_warnings.size(), 1) << g_warnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(g_warnings.first().contains(key)) << g_warnings.first().toStdString();
    } else {
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
    }
}

// The same text can be right for one row and wrong for another: 0 is refused for fleet_parallel
// but accepted for fleet_read_timeout_ms. Blanks around a number and the case of a word are
// forgiven, so " 9922 " and "EN" pass without a warning. The key language may appear twice because
// only one of its cases warns.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingValues,
    ::testing::Values(
        ValueCase{"fleet_parallel", "0", "8", true}, ValueCase{"listener_port", "65536", "9901", true},
        ValueCase{"scan_concurrency", "many", "128", true}, ValueCase{"fleet_health_refresh_ms", "499", "5000", true},
        ValueCase{"event_retention_days", "-1", "90", true},
        ValueCase{"ftp_max_file_bytes", "99999999999", "33554432", true},
        ValueCase{"show_cloud_page", "maybe", "off", true}, ValueCase{"language", "klingon", "zh_CN", true},
        ValueCase{"tcp_link_port", " 9922 ", "9922", false}, ValueCase{"fleet_read_timeout_ms", "0", "0", false},
        ValueCase{"heartbeat_retention_hours", "0", "0", false}, ValueCase{"event_journal", "No", "off", false},
        ValueCase{"language", "EN", "en", false}, ValueCase{"cloud_app_key", "", "", false}));

TEST_F(Settings, TheEnvironmentWinsOverTheFileAndABadFileValueFallsBack)
{
    setInFile(QStringLiteral("history_window_rows"), QStringLiteral("250"));
    EXPECT_EQ(AppSettings::integer(QStringLiteral("history_window_rows")), 250);
    // The file still says 250 here, so reading 300 shows that the environment is asked first.
    setEnv(QStringLiteral("history_window_rows"), QStringLiteral("300"));
    EXPECT_EQ(AppSettings::integer(QStringLiteral("history_window_rows")), 300);

    // Uses a key that no other test here makes warn; otherwise its one warning for the process
    // might already be spent and the count below would be 0.
    setInFile(QStringLiteral("listener_io_threads"), QStringLiteral("-3"));
    EXPECT_EQ(AppSettings::integer(QStringLiteral("listener_io_threads")), 0);
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings.first().contains(QStringLiteral("listener_io_threads")));
}

TEST(SettingsDeath, AKeyMissingFromTheTableOrReadAsAnotherKindStopsTheProgram)
{
    // In this style the child process runs the test program afresh up to the death statement,
    // which avoids forking a process that may already have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AppSettings::integer(QStringLiteral("no_such_setting")), "not in the settings table");
    EXPECT_DEATH(AppSettings::flag(QStringLiteral("listener_port")), "another kind");
}

TEST(SettingsTableRows, EveryIntegerDefaultLiesInItsRangeAndEveryKeyIsOnce)
{
    QSet<QString> keys;
    for (const SettingsTable::Row& row : SettingsTable::rows()) {
        const QString key = keyOf(row);
        EXPECT_FALSE(keys.contains(key)) << key.toStdString();
        keys.insert(key);
        EXPECT_FALSE(row.meaning.empty()) << key.toStdString();
        if (row.kind == SettingsTable::Kind::Integer) {
            bool ok = false;
            const int value = defaultOf(row).toInt(&ok);
            // Both ends of the range are allowed. A default that is not a number leaves ok false
            // and fails as well.
            EXPECT_TRUE(ok && value >= row.min && value <= row.max) << key.toStdString();
        }
    }
}

// Every key the sources read is a row of the kind it is read as, so a misspelt key fails here and not in
// the field.
TEST(SettingsTableRows, EveryKeyTheSourcesReadIsARowOfThatKind)
{
    // Capture 1 is the reader and capture 2 the key. Only calls with the key written out as a
    // QStringLiteral match; a key passed in a variable is not seen. The raw string needs its own
    // delimiter because the pattern itself contains a closing parenthesis followed by a quote.
    const QRegularExpression call(
        QStringLiteral(R"re(AppSettings::(text|integer|flag)\(QStringLiteral\("(\w+)"\)\))re"));
    int calls = 0;
    for (const char* folder :
         {"base", "client", "intake", "fleet", "roster", "history", "console", "cli", "sim", "app"}) {
        QDirIterator files(QStringLiteral(MIRAVEL_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& match : call.globalMatch(source)) {
                ++calls;
                const SettingsTable::Row* row = SettingsTable::find(match.captured(2));
                // Has to stop the test, since the row is dereferenced just below.
                ASSERT_NE(row, nullptr) << match.captured(2).toStdString() << " in " << file.fileName().toStdString();
                const QString kind = match.captured(1);
                // Rows of kind DataFile are read with text() too, so that reader fits two kinds.
                const bool fits = (kind == QLatin1String("integer") && row->kind == SettingsTable::Kind::Integer) ||
                    (kind == QLatin1String("flag") && row->kind == SettingsTable::Kind::Flag) ||
                    (kind == QLatin1String("text") &&
                     (row->kind == SettingsTable::Kind::Text || row->kind == SettingsTable::Kind::DataFile));
                EXPECT_TRUE(fits) << match.captured(2).toStdString() << " read as " << kind.toStdString();
            }
        }
    }
    // Without this the test would pass having checked nothing, for instance if the folders were
    // not found or the pattern no longer matched the way calls are written.
    EXPECT_GT(calls, 0);
}

// The README's settings table: its rows' key and default columns.
QMap<QString, QString> readmeSettings()
{
    QFile readme(QStringLiteral(MIRAVEL_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    const qsizetype start = lines.indexOf(QStringLiteral("## Settings"));
    if (start < 0)
        return {};
    // The default column is matched as briefly as possible, so it ends at the first column border
    // and a border inside the description does no harm. The code marks around the key are left out
    // of the capture, but those around the default stay in it.
    const QRegularExpression row(QStringLiteral(R"(^\| `(\w+)` \| (.*?) \| .*\|$)"));
    QMap<QString, QString> settings;
    // Ends at the next heading of the same level. Deeper headings start with a third # and do not
    // end the table.
    for (qsizetype i = start + 1; i < lines.size() && !lines.at(i).startsWith(QStringLiteral("## ")); ++i) {
        const QRegularExpressionMatch match = row.match(lines.at(i));
        if (match.hasMatch())
            settings.insert(match.captured(1), match.captured(2));
    }
    return settings;
}

TEST(SettingsTableRows, TheReadmeDocumentsEveryKeyWithItsDefaultAndNoOther)
{
    const QMap<QString, QString> documented = readmeSettings();
    // An unreadable README or a missing Settings heading gives an empty map, which is reported
    // here once and not as a missing key.
    ASSERT_FALSE(documented.isEmpty());
    for (const SettingsTable::Row& row : SettingsTable::rows()) {
        const QString key = keyOf(row);
        ASSERT_TRUE(documented.contains(key)) << key.toStdString() << " is not in the README";
        const QString cell = documented.value(key);
        const QString value = defaultOf(row);
        const QString quoted = QLatin1Char('`') + value + QLatin1Char('`');
        switch (row.kind) {
        case SettingsTable::Kind::Flag:
            EXPECT_EQ(cell, value == QLatin1String("1") ? QStringLiteral("on") : QStringLiteral("off"))
                << key.toStdString();
            break;
        case SettingsTable::Kind::DataFile:
            EXPECT_EQ(cell, quoted + QStringLiteral(" in the data folder")) << key.toStdString();
            break;
        default:
            // Text and integer defaults stand in code marks and may be followed by a blank and a
            // note, such as a unit. An empty default is spelled out as a word, because empty code
            // marks would show nothing.
            if (value.isEmpty())
                EXPECT_EQ(cell, QStringLiteral("empty")) << key.toStdString();
            else
                EXPECT_TRUE(cell == quoted || cell.startsWith(quoted + QLatin1Char(' ')))
                    << key.toStdString() << ": README says " << cell.toStdString();
        }
    }
    // The loop above finds rows missing from the README; this one finds README entries that have
    // no row.
    for (auto it = documented.cbegin(); it != documented.cend(); ++it)
        EXPECT_NE(SettingsTable::find(it.key()), nullptr) << it.key().toStdString() << " is documented but not read";
}

}  // namespace

TEST_F(Settings, AddressSettingsAreReadByTheOneIpv4ReaderAndAMalformedOneGivesItsDefault)
{
    struct Case {
        const char* key;
        const char* value;
        const char* expected;
    };
    // Short and out-of-range forms (which inet_aton or a resolver would take for another host) and host names
    // are refused; the value is never looked up.
    const Case cases[] = {
        {"listener_host", "127.1", "0.0.0.0"},
        {"listener_host", "999.1.1.1", "0.0.0.0"},
        {"listener_host", "db.example", "0.0.0.0"},
        {"listener_host", "127.0.0.011", "0.0.0.0"},
        {"listener_host", " 192.168.1.5 ", "192.168.1.5"},
        {"tcp_link_host", "10.1", "127.0.0.1"},
        {"tcp_link_host", "127.0.0.42", "127.0.0.42"},
    };
    // Each round overwrites the variable of the one before, so a good value after refused ones
    // also shows that an earlier refusal does not stick to the key.
    for (const Case& c : cases) {
        setEnv(QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        EXPECT_EQ(AppSettings::ipv4Address(QString::fromUtf8(c.key)).toStdString(), c.expected) << c.value;
    }
    // One warning per key, naming it and the value refused.
    ASSERT_EQ(g_warnings.size(), 2) << g_warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(g_warnings[0].contains("listener_host") && g_warnings[0].contains("127.1"))
        << g_warnings[0].toStdString();
    EXPECT_TRUE(g_warnings[1].contains("tcp_link_host") && g_warnings[1].contains("10.1"))
        << g_warnings[1].toStdString();
}
