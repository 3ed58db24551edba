/*
 * Each test runs once per language on a report that the command line program writes into a
 * temporary data directory. SetUp registers three terminals through that program and appends one
 * heartbeat to the journal, so the report has content. The tests then call report() for the HTML
 * or the PDF and hand the PDF to pdftotext or pdffonts, which must be installed. The HTML gives
 * the expected words, so they are not spelled out here in either language.
 */
#include "client/TimeStamps.h"
#include "intake/EventJournal.h"
#include "tests/support/ProgramRun.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The PDF report as a reader meets it, in both languages: its text layer gives the words of the HTML (every
// heading, column title and serial; no Kangxi radical for an ideograph, no ligature character), nothing lies
// past the page's right edge, the fonts are embedded as subsets, and the HTML names its language.
namespace {

struct Language {
    const char* name;  // for --language
    const char* htmlLang;
};

const Language kLanguages[] = {{"zh_CN", "zh-CN"}, {"en", "en-GB"}};

// Terminals with long names and serials, so that the overview is as wide as a real site's.
struct Terminal {
    const char* name;
    const char* ip;
    const char* serial;
};

const Terminal kTerminals[] = {
    {"garage-entrance-west", "127.0.25.10", "84E0F420000000B1"},
    {"lobby-turnstile-north", "127.0.25.11", "84E0F420000000B2"},
    {"warehouse-loading-dock", "127.0.25.12", "84E0F420000000B3"},
};

// The PDF breaks lines and pages in other places than the HTML, so both sides are compared with no
// blanks at all. U+200B is not white space to \s and has to be removed by itself.
QString withoutBlanks(QString text)
{
    text.remove(QChar(0x200B));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.remove(blanks);
}

QString plain(const QString& html)
{
    QString text = html;
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Tags go before the entities are decoded; otherwise a "<" that came from "&lt;" could be
    // taken for the start of a tag. "<b>a &lt; b</b>" becomes "a < b".
    text.remove(tag);
    return text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
}

class ReportPdfTest : public ::testing::TestWithParam<Language> {
protected:
    // A fatal failure in here keeps the test body from running, so the tests can rely on the
    // terminals and the heartbeat being there.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_environment.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_dir.path());
        // No test of this class creates none.ini, so no settings file of the user's takes part and
        // the language comes from --language alone.
        m_environment.insert(QStringLiteral("MIRAVEL_SETTINGS"), m_dir.filePath(QStringLiteral("none.ini")));
        // The offscreen platform lets the program lay out the PDF without a display.
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const Terminal& terminal : kTerminals) {
            const ProgramRun run =
                program(QStringLiteral(MIRAVELCTL_PATH),
                        {"devices", "add", "--name", terminal.name, "--ip", terminal.ip, "--serial", terminal.serial});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        }
        // The journal is opened in this process and not in a child, so the directory must be set
        // in its own environment too, before defaultPath() is called.
        qputenv("MIRAVEL_DATA_DIR", m_dir.path().toUtf8());
        EventJournal journal;
        QString error;
        ASSERT_TRUE(journal.open(EventJournal::defaultPath(), &error)) << error.toStdString();
        EventRecord beat;
        beat.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
        beat.kind = QStringLiteral("heartbeat");
        beat.peer = QString::fromLatin1(kTerminals[0].ip);
        beat.deviceKey = QString::fromLatin1(kTerminals[0].serial);
        // The device time is made from the moment of receipt with nothing added.
        beat.deviceTime = QString::number(DateTimeToUnixMs(QDateTime::fromMSecsSinceEpoch(beat.receivedUtcMs)));
        beat.fields = {{"deviceKey", beat.deviceKey}, {"personCount", "12"}, {"faceCount", "11"}};
        ASSERT_TRUE(journal.append(beat, &error)) << error.toStdString();
    }

    ProgramRun program(const QString& path, const QStringList& arguments)
    {
        return runProgram(path, arguments, m_environment);
    }

    // The report in `format` in the test's language; its bytes.
    QByteArray report(const char* format)
    {
        // The file name ends in the format, so the HTML and the PDF lie side by side and pdfPath()
        // finds the PDF.
        const QString out = m_dir.filePath(QStringLiteral("report.") + QLatin1String(format));
        const ProgramRun run =
            program(QStringLiteral(MIRAVELCTL_PATH),
                    {"report", "--site", QString::fromUtf8("东区工地 East"), "--installer", "Jeff Fifield",
                     "--language", GetParam().name, "--format", format, "--out", out});
        // A fatal assertion needs a function returning void, so this one only records the failure.
        // If the file can't be opened the result is empty, which the tests assert against for the
        // PDF.
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The file is there only after report("pdf") has run in the same test.
    QString pdfPath() const { return m_dir.filePath(QStringLiteral("report.pdf")); }

    QTemporaryDir m_dir;
    // Starting from the system environment keeps PATH, by which pdftotext and pdffonts are found;
    // SetUp adds to it.
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

}  // namespace

TEST_P(ReportPdfTest, theTextLayerHoldsTheHtmlsHeadingsTitlesAndSerials)
{
    const QString html = QString::fromUtf8(report("html"));
    ASSERT_FALSE(report("pdf").isEmpty());
    EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"%1\">").arg(QLatin1String(GetParam().htmlLang))))
        << html.left(200).toStdString();

    const ProgramRun extracted = program(QStringLiteral("pdftotext"), {pdfPath(), QStringLiteral("-")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err.toStdString();
    const QString text = QString::fromUtf8(extracted.out);
    // The first range holds the CJK and Kangxi radicals, the second the Latin ligatures: U+2F08
    // fails, while the ideograph U+4EBA passes. Both lie in the basic plane, so looking at single
    // UTF-16 units is enough.
    for (const QChar c : text)
        EXPECT_FALSE((c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) ||
                     (c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06))
            << "look-alike U+" << QString::number(c.unicode(), 16).toStdString() << " in the text layer";
    const QString found = withoutBlanks(text);

    QStringList wanted;
    // The back reference makes the closing tag match the opening one. Only tags without attributes
    // whose contents stay on one line are collected, so a heading given a class would drop out of
    // the comparison unnoticed.
    static const QRegularExpression headings(QStringLiteral("<(h[1-3]|th)>(.*?)</\\1>"));
    for (const QRegularExpressionMatch& match : headings.globalMatch(html))
        wanted << plain(match.captured(2));
    for (const Terminal& terminal : kTerminals)
        wanted << QString::fromLatin1(terminal.serial);
    // The three serials are always in the list, so this needs at least eight headings or titles.
    // It fails when the pattern no longer fits the HTML, where the loop below would otherwise
    // check almost nothing.
    ASSERT_GT(wanted.size(), 10);
    for (const QString& words : wanted)
        EXPECT_TRUE(found.contains(withoutBlanks(words))) << words.toStdString() << " not in\n" << text.toStdString();
}

TEST_P(ReportPdfTest, nothingLiesPastThePagesMargins)
{
    ASSERT_FALSE(report("pdf").isEmpty());
    const QString boxes = m_dir.filePath(QStringLiteral("boxes.html"));
    // With -bbox, pdftotext writes each word with its box, in points, grouped by page.
    ASSERT_EQ(program(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdfPath(), boxes}).exitCode, 0);
    QFile file(boxes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString layout = QString::fromUtf8(file.readAll());
    static const QRegularExpression page(QStringLiteral("<page width=\"([\\d.]+)\""));
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" xMax=\"([\\d.]+)\""
                                                        "[^>]*>([^<]*)</word>"));
    // Points are 1/72 inch, so 15 mm is about 42.52. On a page 595 points wide a word must start
    // at 42.02 or later and end at 552.98 or earlier.
    constexpr double kMargin = 15.0 / 25.4 * 72.0;
    int words = 0;
    const QStringList pages = layout.split(QStringLiteral("<page "));
    // Part 0 is what stands before the first page, so p is also the page number.
    for (qsizetype p = 1; p < pages.size(); ++p) {
        // Splitting took "<page " away; it is put back for the pattern to match.
        const double width = page.match(QStringLiteral("<page ") + pages[p]).captured(1).toDouble();
        ASSERT_GT(width, 0.0);
        for (const QRegularExpressionMatch& match : word.globalMatch(pages[p])) {
            ++words;
            // Inside the page's 15 mm margins, half a point given for rounding.
            EXPECT_GE(match.captured(1).toDouble(), kMargin - 0.5) << match.captured(3).toStdString();
            EXPECT_LE(match.captured(2).toDouble(), width - kMargin + 0.5)
                << match.captured(3).toStdString() << " on page " << p;
        }
    }
    // Without this, a PDF with no readable words would pass, since the loops would have nothing to
    // compare.
    EXPECT_GT(words, 50);
    // The last column of the overview is there: its title and the count of open failures.
    const ProgramRun extracted = program(QStringLiteral("pdftotext"), {pdfPath(), QStringLiteral("-")});
    const QString html = QString::fromUtf8(report("html"));
    // This finds the first title cell that directly closes its row. A column pushed off the page
    // would be missing from the extracted text.
    static const QRegularExpression lastTitle(QStringLiteral("<th>([^<]*)</th></tr>"));
    const QString title = lastTitle.match(html).captured(1);
    ASSERT_FALSE(title.isEmpty());
    EXPECT_TRUE(withoutBlanks(QString::fromUtf8(extracted.out)).contains(withoutBlanks(title))) << title.toStdString();
}

TEST_P(ReportPdfTest, theFontsAreEmbeddedAsSubsetsWithUnicodeMaps)
{
    ASSERT_FALSE(report("pdf").isEmpty());
    const ProgramRun fonts = program(QStringLiteral("pdffonts"), {pdfPath()});
    ASSERT_EQ(fonts.exitCode, 0) << fonts.err.toStdString();
    const QList<QByteArray> lines = fonts.out.split('\n');
    int listed = 0;
    // The first two lines are the column titles and the rule beneath them.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        if (columns.size() < 7)
            continue;
        ++listed;
        // name type… encoding emb sub uni object generation
        const qsizetype emb = columns.size() - 5;
        EXPECT_EQ(columns[emb], "yes") << lines[i].toStdString();
        EXPECT_EQ(columns[emb + 1], "yes") << lines[i].toStdString();
        EXPECT_EQ(columns[emb + 2], "yes") << lines[i].toStdString();
        // The name of a subset font starts with six capitals and a plus sign.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")).match(QString::fromLatin1(columns[0])).hasMatch())
            << lines[i].toStdString();
    }
    EXPECT_GE(listed, 2) << fonts.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ReportPdfTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             // Test names must be unique within the suite. A third language not
                             // starting with 'z' would also be called "English", so it needs a
                             // case of its own.
                             return std::string(info.param.name[0] == 'z' ? "Chinese" : "English");
                         });
