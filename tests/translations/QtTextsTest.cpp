/*
 * Runs one test body per language. The data rows hold the expected texts, the body installs the
 * row's language into the application and then reads captions back from live Qt widgets and from
 * the date formatter. Installing changes state of the whole application, so cleanup, which Qt Test
 * calls after each row, has to undo it before the next row starts.
 */
#include "base/DateTimeText.h"
#include "base/LanguageChoice.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

// Qt's own texts (standard buttons, its file dialog) and the dates of the memos and tables speak the interface
// language once LanguageChoice::install put it in place, as the program does at start.
class QtTextsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void qtsOwnTextsAndDatesFollowTheLanguage_data();
    void qtsOwnTextsAndDatesFollowTheLanguage();
    void cleanup();
};

void QtTextsTest::qtsOwnTextsAndDatesFollowTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("lookIn");
    QTest::addColumn<QString>("date");
    QTest::newRow("Chinese") << int(LanguageChoice::Language::Chinese) << QString::fromUtf8("确定")
                             << QString::fromUtf8("取消") << QString::fromUtf8("查找范围：")
                             << QStringLiteral("2019/1/2 13:04:05");
    QTest::newRow("English") << int(LanguageChoice::Language::English) << QStringLiteral("OK")
                             << QStringLiteral("Cancel") << QStringLiteral("Look in:")
                             << QStringLiteral("02/01/2019 13:04:05");
}

void QtTextsTest::qtsOwnTextsAndDatesFollowTheLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, ok);
    QFETCH(QString, cancel);
    QFETCH(QString, lookIn);
    QFETCH(QString, date);
    LanguageChoice::install(*QCoreApplication::instance(), LanguageChoice::Language(language));

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Captions may carry an ampersand that marks the shortcut letter; without it "&Cancel"
    // compares as "Cancel".
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text().remove(QLatin1Char('&')), ok);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), cancel);
    QFileDialog dialog;
    // A native dialog would have no Qt label to find; this option makes Qt build its own widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* lookInLabel = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(lookInLabel);
    QCOMPARE(lookInLabel->text().remove(QLatin1Char('&')), lookIn);

    // Day 2 of month 1 tells the orders apart: "2019/1/2" in Chinese, "02/01/2019" in English.
    QCOMPARE(standardDateTimeText(QDateTime(QDate(2019, 1, 2), QTime(13, 4, 5))), date);
}

void QtTextsTest::cleanup()
{
    // Deleting a QTranslator also takes it out of the application. The search reaches only
    // translators that are children of the application object.
    qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator*>());
    QLocale::setDefault(QLocale::system());
}

QTEST_MAIN(QtTextsTest)
#include "QtTextsTest.moc"
