/*
 * Checks that the interface is complete in English and still works there. One test compares the
 * committed catalogue with texts freshly collected from the sources; another opens each window of
 * translatedWindows(), gathers its texts with shownTexts() and looks for Chinese, source texts and
 * clipped captions. The others cover the choice of language, controls whose captions carry state,
 * the site report and optional screenshots. initTestCase has to run first: it points settings and
 * data at a temporary folder, installs the English translator and collects the source texts the
 * walk looks for. The tests share that environment and translator, so a test that changes either
 * one puts it back.
 */
#include "base/AppSettings.h"
#include "base/LanguageChoice.h"
#include "console/main/DeviceSession.h"
#include "console/main/RecognitionConfig.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/WrappingButton.h"
#include "history/SiteReport.h"
#include "history/SiteReportData.h"
#include "tests/translations/TranslatedWindows.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Texts that name the language choice in both languages on purpose, so either reader finds it.
const QStringList kBilingual{QStringLiteral("mnuLanguage"), QStringLiteral("actLanguageChinese"),
                             QStringLiteral("actLanguageSystem")};

// One matching character is enough, so a mixed text counts as Chinese: "100：Custom" matches
// because of its full-width colon, U+FF1A, while "100: Custom" does not. An empty text gives
// false.
bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // CJK punctuation, the unified ideographs and the full-width forms.
        if ((u >= 0x3000 && u <= 0x303f) || (u >= 0x3400 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef))
            return true;
    }
    return false;
}

// A default-made Message is unfinished. Looking up a text the catalogue lacks gives just that, so
// missing and unfinished texts need no separate handling.
struct Message {
    QString translation;
    bool finished = false;
};

// The messages of a .ts file by context and source text.
QHash<QString, QHash<QString, Message>> readCatalogue(const QString& path)
{
    QHash<QString, QHash<QString, Message>> contexts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QXmlStreamReader xml(&file);
    // These two remember the latest context name and source text. In a .ts file the name comes
    // before its messages and each source before its translation, so both are current when a
    // translation is reached.
    QString context;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // Attributes have to be read first: readElementText() moves on to the closing tag,
            // where they are gone.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            Message message;
            message.translation = xml.readElementText();
            // A translation marked with a type, such as "unfinished", does not count, and neither
            // does an empty one.
            message.finished = type.isEmpty() && !message.translation.isEmpty();
            // Keyed by source text alone, so a source that occurs again in the same context
            // replaces the earlier message.
            contexts[context].insert(source, message);
        }
    }
    // The loop also ends on malformed XML, so without this check a damaged file would pass as a
    // short catalogue.
    if (xml.hasError())
        qFatal("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    return contexts;
}

// One text a person sees, where it stands and how much room it has (-1: not measured).
struct ShownText {
    QString where;
    QString text;
    // Widths and heights are in pixels. A size is judged only when its available value is 0 or
    // more, so leaving the defaults in place means the text is checked for its language alone.
    int needed = -1;
    int available = -1;
    int neededHeight = -1;
    int availableHeight = -1;
};

// Measures line by line, because the advance of the whole text would add the lines up as if they
// stood side by side. An empty text gives 0.
int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The height of the text's lines; a single line is left to the widget's own font height.
int textHeight(const QFontMetrics& metrics, const QString& text)
{
    // With a font height of 15 and a line spacing of 17, three lines need 15 + 2 * 17 = 49. A
    // single line gives -1, which can never exceed the available height.
    const int extraLines = int(text.count(QLatin1Char('\n')));
    return extraLines == 0 ? -1 : metrics.height() + extraLines * metrics.lineSpacing();
}

// Names a widget in a fault message, for example QPushButton "BitBtn48".
QString whereOf(const QObject* object)
{
    const QString className = QString::fromLatin1(object->metaObject()->className());
    return QStringLiteral("%1 \"%2\"").arg(className, object->objectName());
}

void addMenuTexts(const QMenu* menu, QList<ShownText>& texts)
{
    // Leaves out the whole menu with its entries, since its Chinese words would count as faults.
    if (kBilingual.contains(menu->objectName()))
        return;
    texts.append({whereOf(menu), menu->title()});
    for (const QAction* action : menu->actions()) {
        // An entry that opens a submenu is covered by the submenu's title, which the recursive
        // call adds; separators have no text to check.
        if (action->menu())
            addMenuTexts(action->menu(), texts);
        else if (!action->isSeparator() && !kBilingual.contains(action->objectName()))
            texts.append({whereOf(action), action->text()});
    }
}

// Collects every interface text under `window`; a widget in view also gets its room measured.
QList<ShownText> shownTexts(QWidget* window)
{
    QList<ShownText> texts;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren() returns descendants only, so the window itself is put in front to have its
    // own tooltip and type looked at too.
    widgets.prepend(window);
    texts.append({whereOf(window), window->windowTitle()});
    for (QWidget* widget : widgets) {
        // False for widgets on a tab page that is not in front. Their texts are still collected,
        // but their sizes are not measured, since a page that was never shown may not be laid out
        // yet; showPart brings such a page forward.
        const bool inView = widget->isVisibleTo(window);
        const QFontMetrics metrics = widget->fontMetrics();
        const QString where = whereOf(widget);
        if (!widget->toolTip().isEmpty())
            texts.append({where + QStringLiteral(" tooltip"), widget->toolTip()});
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            ShownText shown{where, label->text()};
            // Text that wraps adapts to the width, and rich text contains markup that is not
            // drawn, so measuring their lines would give false faults.
            if (inView && !label->wordWrap() && label->textFormat() != Qt::RichText) {
                shown.needed = widestLine(metrics, label->text());
                // An indent below zero means Qt picks it, so it counts as 0. With a contents width
                // of 120, a margin of 2 and an indent of -1, 116 pixels remain.
                shown.available = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
                shown.neededHeight = textHeight(metrics, label->text());
                shown.availableHeight = label->contentsRect().height();
            }
            texts.append(shown);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            ShownText shown{where, button->text()};
            if (inView) {
                // Starts from the full width and takes off whatever is drawn beside the caption. A
                // push button 90 wide with an icon 16 wide has 90 - 6 - 20 = 64 left.
                int room = button->width();
                if (qobject_cast<QCheckBox*>(button))
                    room -= button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                        button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
                else if (qobject_cast<QRadioButton*>(button))
                    room -= button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
                        button->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
                else
                    room -= 6;  // the button's frame
                if (!button->icon().isNull())
                    room -= button->iconSize().width() + 4;
                // A caption drawn on several lines: every line must fit, across and down.
                const auto* wrapping = qobject_cast<WrappingButton*>(button);
                // A wrapping button starts at 0 and gets its width from the broken lines below;
                // its unbroken caption would be reported as too wide although it is never drawn
                // that way.
                shown.needed = wrapping ? 0 : widestLine(metrics, button->text());
                shown.available = room;
                shown.neededHeight = textHeight(metrics, button->text());
                if (wrapping) {
                    // The caption is broken for the same room it is judged by, so a line that
                    // still comes out wider shows up as clipped.
                    const QStringList lines = WrappingButton::captionLines(button->text(), metrics, room);
                    for (const QString& line : lines)
                        shown.needed = std::max(shown.needed, metrics.horizontalAdvance(line));
                    // Replaces the height set above, which knew only the line breaks already in
                    // the caption and not the ones made by wrapping.
                    shown.neededHeight = textHeight(metrics, lines.join(QLatin1Char('\n')));
                }
                shown.availableHeight = button->height() - 4;
            }
            texts.append(shown);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            ShownText shown{where, group->title()};
            if (inView) {
                shown.needed = metrics.horizontalAdvance(group->title());
                shown.available = group->width() - 12;
            }
            texts.append(shown);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // The style is asked for the text field inside the box, which leaves out the arrow.
            // The option is filled by hand because QComboBox's own initStyleOption() is protected.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const QStyle* style = combo->style();
            const int room =
                style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
            // Every item must be translated; the one shown in the closed box must fit it (the open list is
            // as wide as its widest item).
            for (int i = 0; i < combo->count(); ++i) {
                ShownText shown{QStringLiteral("%1 item %2").arg(where).arg(i), combo->itemText(i)};
                if (inView && i == combo->currentIndex()) {
                    shown.needed = metrics.horizontalAdvance(combo->itemText(i));
                    shown.available = room;
                }
                texts.append(shown);
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // Its text is data; its placeholder is an interface text, drawn inside the box's margins.
            ShownText shown{where + QStringLiteral(" placeholder"), edit->placeholderText()};
            if (inView && !edit->placeholderText().isEmpty()) {
                const QMargins margins = edit->textMargins();
                shown.needed = metrics.horizontalAdvance(edit->placeholderText());
                shown.available = edit->width() - margins.left() - margins.right() - 8;  // frame and padding
            }
            texts.append(shown);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            texts.append({where + QStringLiteral(" placeholder"), memo->placeholderText()});
        } else if (auto* pages = qobject_cast<QTabWidget*>(widget)) {
            // Every tab title is collected, also those of pages not in front; their widths are not
            // measured.
            for (int i = 0; i < pages->count(); ++i)
                texts.append({QStringLiteral("%1 tab %2").arg(where).arg(i), pages->tabText(i)});
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            // Column titles and whatever rows the view already shows.
            const QAbstractItemModel* model = view->model();
            // Takes the model's top-level rows as they are now, so a window that loads its rows in
            // the background must have them before this runs.
            for (int column = 0; column < model->columnCount(); ++column) {
                texts.append({QStringLiteral("%1 column %2").arg(where).arg(column),
                              model->headerData(column, Qt::Horizontal).toString()});
                for (int row = 0; row < model->rowCount(); ++row)
                    texts.append({QStringLiteral("%1 cell %2,%3").arg(where).arg(row).arg(column),
                                  model->index(row, column).data().toString()});
            }
        } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            // Menu entries are collected only from here: a QMenu met in the widget loop matches
            // none of these branches.
            for (const QAction* action : bar->actions())
                if (action->menu())
                    addMenuTexts(action->menu(), texts);
        }
    }
    return texts;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase before and
// cleanupTestCase after them; a slot ending in _data supplies the rows for the test of the same
// name.
class TranslationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void everyTextHasItsTranslation();
    void windowsShowNoUntranslatedText_data();
    void windowsShowNoUntranslatedText();
    void settingChoosesTheLanguage_data();
    void settingChoosesTheLanguage();
    void menuStoresTheChoiceWhereSettingsAreRead();
    void switchesKeepWorkingInEnglish();
    void customEntryStaysCustomInEnglish();
    void siteReportIsWrittenInEnglish();
    void screenshots();

private:
    QTemporaryDir m_dir;
    // Owned by this object. Installing it in the application or removing it there does not change
    // that, so screenshots() can take it out and put it back.
    QTranslator* m_english = nullptr;
    QSet<QString> m_translatedSources;  // source texts whose translation differs from them
};

void TranslationTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The environment is set before any window or setting is touched, so the tests neither read
    // nor change the settings of the person who runs them.
    qputenv("MIRAVEL_SETTINGS", m_dir.filePath(QStringLiteral("miravel.ini")).toLocal8Bit());
    qputenv("MIRAVEL_DATA_DIR", m_dir.path().toLocal8Bit());
    // Drops a language choice inherited from the shell that started the test.
    qunsetenv("MIRAVEL_LANGUAGE");
    // Messages are read back through shownMessages() and shownErrors() in the tests below, so this
    // has to be on before the first window is made.
    Dialogs::setTestMode(true);
    // Calendar and day names follow the locale, not the translation: keep the machine's locale out of the walk.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_english = new QTranslator(this);
    QVERIFY2(m_english->load(LanguageChoice::catalogue(LanguageChoice::Language::English)),
             "the English catalogue is not built into the program");
    QCoreApplication::installTranslator(m_english);
    for (const auto& messages : readCatalogue(QStringLiteral(MIRAVEL_TS_FILE)))
        for (auto it = messages.begin(); it != messages.end(); ++it)
            if (it->finished && it->translation != it.key())
                m_translatedSources.insert(it.key());
}

void TranslationTest::cleanupTestCase()
{
    Dialogs::setTestMode(false);
}

// The texts freshly collected from the sources against the committed catalogue: a text added without its
// English (a message box, a memo line, a new window) fails here, wherever it is shown.
void TranslationTest::everyTextHasItsTranslation()
{
    const auto fresh = readCatalogue(QStringLiteral(MIRAVEL_FRESH_TS));
    const auto committed = readCatalogue(QStringLiteral(MIRAVEL_TS_FILE));
    QStringList faults;
    int count = 0;
    // Goes from the fresh texts to the committed ones, so a catalogue entry that the sources no
    // longer use is not a fault.
    for (auto context = fresh.begin(); context != fresh.end(); ++context) {
        for (auto message = context->begin(); message != context->end(); ++message) {
            ++count;
            // value() returns an empty default for an unknown context or source, and so the text
            // ends up under "no finished translation".
            const Message found = committed.value(context.key()).value(message.key());
            if (!found.finished)
                faults << QStringLiteral("%1: \"%2\" has no finished translation").arg(context.key(), message.key());
            else if (hasChinese(found.translation))
                faults << QStringLiteral("%1: \"%2\" translates to Chinese text").arg(context.key(), message.key());
        }
    }
    // Without this, a collection step that produced nothing would pass, as there would be no text
    // to find fault with.
    QVERIFY2(count > 0, "no texts were collected from the sources");
    QVERIFY2(faults.isEmpty(),
             qPrintable(faults.join(QLatin1Char('\n')) +
                        QStringLiteral("\n(refresh with: cmake --build build --target "
                                       "update_translations, then translate in translations/)")));
}

void TranslationTest::windowsShowNoUntranslatedText_data()
{
    QTest::addColumn<int>("row");
    // The rows carry an index instead of the entry, and the test fetches the list again. This
    // works because the order is fixed: "main-window" is 0 and "cloud-page" is 1.
    const QList<TranslatedWindow> windows = translatedWindows();
    for (int i = 0; i < windows.size(); ++i)
        QTest::newRow(qPrintable(windows[i].name)) << i;
}

void TranslationTest::windowsShowNoUntranslatedText()
{
    QFETCH(int, row);
    // Copied out of the list, which is a temporary here; a reference to its element would dangle
    // after this statement.
    const TranslatedWindow entry = translatedWindows().at(row);
    const std::shared_ptr<QWidget> window = entry.make();
    window->show();
    if (entry.showPart)
        entry.showPart(window.get());
    // Lets the layout work caused by show() and showPart() finish, since widths and heights are
    // read right after.
    QCoreApplication::processEvents();

    QStringList faults;
    for (const ShownText& shown : shownTexts(window.get())) {
        if (shown.text.isEmpty())
            continue;
        // Each text is reported once, for the first reason that holds. Language comes before size,
        // because the size of an untranslated text says nothing about the English one.
        if (hasChinese(shown.text))
            faults << QStringLiteral("%1 shows untranslated \"%2\"").arg(shown.where, shown.text);
        else if (m_translatedSources.contains(shown.text))
            faults << QStringLiteral("%1 shows the source text \"%2\"").arg(shown.where, shown.text);
        else if (shown.available >= 0 && shown.needed > shown.available)
            faults << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                          .arg(shown.where, shown.text)
                          .arg(shown.needed)
                          .arg(shown.available);
        else if (shown.availableHeight >= 0 && shown.neededHeight > shown.availableHeight)
            faults << QStringLiteral("%1: \"%2\" needs %3 px in height, has %4")
                          .arg(shown.where, shown.text)
                          .arg(shown.neededHeight)
                          .arg(shown.availableHeight);
    }
    // Each fault is logged on its own and the test fails once at the end, so one run shows
    // everything wrong with the window.
    for (const QString& fault : faults)
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 texts untranslated or clipped").arg(faults.size())));
}

void TranslationTest::settingChoosesTheLanguage_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("english");
    // In the rows with a fixed language the locale speaks for the other one, which shows that the
    // setting decides. Only "system" looks at the locale, and an unknown value gives Chinese even
    // on an English machine.
    QTest::newRow("default") << QString() << "en_US" << false;
    QTest::newRow("zh_CN") << "zh_CN"
                           << "en_US" << false;
    QTest::newRow("en") << "en"
                        << "zh_CN" << true;
    QTest::newRow("EN, spaced") << " EN "
                                << "zh_CN" << true;
    QTest::newRow("system, English locale") << "system"
                                            << "en_GB" << true;
    QTest::newRow("system, German locale") << "system"
                                           << "de_DE" << true;
    QTest::newRow("system, Chinese locale") << "system"
                                            << "zh_CN" << false;
    QTest::newRow("system, Taiwan locale") << "system"
                                           << "zh_TW" << false;
    QTest::newRow("unknown value") << "klingon"
                                   << "en_US" << false;
}

void TranslationTest::settingChoosesTheLanguage()
{
    QFETCH(QString, setting);
    QFETCH(QString, locale);
    QFETCH(bool, english);
    // Only "English or not" is compared, as the column `english` is a plain yes or no.
    QCOMPARE(LanguageChoice::resolve(setting, QLocale(locale)) == LanguageChoice::Language::English, english);
}

void TranslationTest::menuStoresTheChoiceWhereSettingsAreRead()
{
    ConsoleShell shell;
    QMenu* menu = shell.languageMenu();
    QCOMPARE(menu->title(), QStringLiteral("语言 / Language"));
    auto* chinese = menu->findChild<QAction*>(QStringLiteral("actLanguageChinese"));
    auto* english = menu->findChild<QAction*>(QStringLiteral("actLanguageEnglish"));
    auto* system = menu->findChild<QAction*>(QStringLiteral("actLanguageSystem"));
    QVERIFY(chinese && system);
    QVERIFY(chinese->isChecked());  // nothing stored yet: the default

    // Clears messages left by earlier steps, so that the count of 1 below belongs to this click
    // alone.
    Dialogs::clearShown();
    english->trigger();
    // The choice is read back by two routes, the general settings reader and LanguageChoice, which
    // have to agree on the place.
    QCOMPARE(AppSettings::text(LanguageChoice::settingKey()), QStringLiteral("en"));
    QCOMPARE(LanguageChoice::setting(), QStringLiteral("en"));
    QCOMPARE(Dialogs::shownMessages().size(), 1);
    // The notice speaks the language chosen, not the one the window speaks now.
    QCOMPARE(Dialogs::shownMessages().first(),
             QStringLiteral("The language is saved; it applies the next time Miravel starts."));
    Dialogs::clearShown();
    chinese->trigger();
    QCOMPARE(Dialogs::shownMessages().value(0), QString::fromUtf8("语言设置已保存，下次启动 Miravel 时生效。"));
    // The other settings in the file stay as they were.
    {
        // The inner scope matters: QSettings writes its changes to the file at the latest when it
        // is destroyed, so the value is there before the next choice is stored.
        QSettings file(AppSettings::settingsFilePath(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Miravel/factory_password"), QStringLiteral("87654321"));
    }
    system->trigger();
    QCOMPARE(LanguageChoice::setting(), QStringLiteral("system"));
    QCOMPARE(AppSettings::factoryPassword(), QStringLiteral("87654321"));
    {
        // A new shell has to take its check mark from the stored setting, as it shares no menu
        // with the first one.
        ConsoleShell reopened;
        QVERIFY(reopened.languageMenu()->findChild<QAction*>(QStringLiteral("actLanguageSystem"))->isChecked());
    }

    // An unwritable settings file is reported, not taken for a saved choice (its folder is a plain file).
    const QString notAFolder = m_dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The path now leads through a plain file, so no settings file can be created there. The shell
    // already exists, so this also relies on the path being looked up when the choice is stored.
    qputenv("MIRAVEL_SETTINGS", (notAFolder + QStringLiteral("/miravel.ini")).toLocal8Bit());
    Dialogs::clearShown();
    chinese->trigger();
    // Put back before the checks, because a failing check leaves the function at once and the
    // tests after it would keep the unusable path.
    qputenv("MIRAVEL_SETTINGS", m_dir.filePath(QStringLiteral("miravel.ini")).toLocal8Bit());
    QCOMPARE(Dialogs::shownErrors().size(), 1);
    QVERIFY(Dialogs::shownMessages().isEmpty());
    // The failed attempt chose Chinese, yet the earlier "system" must still be stored.
    QCOMPARE(LanguageChoice::setting(), QStringLiteral("system"));
}

// The connect button and the listener switch keep their state in their captions, which are English now.
void TranslationTest::switchesKeepWorkingInEnglish()
{
    qputenv("MIRAVEL_LISTENER_HOST", "127.0.14.1");
    qputenv("MIRAVEL_LISTENER_PORT", "9901");
    // A guard is used because a failing QVERIFY or QCOMPARE returns from the function, and the
    // variables must be unset on that path too.
    const auto restore = qScopeGuard([] {
        qunsetenv("MIRAVEL_LISTENER_HOST");
        qunsetenv("MIRAVEL_LISTENER_PORT");
    });
    Dialogs::clearShown();
    ConsoleShell shell;
    TfrmFaceOpenDemo& window = shell.mainWindow();
    auto* connectButton = window.findChild<QPushButton*>(QStringLiteral("BitBtn48"));
    QVERIFY(connectButton);
    // The caption is compared before and after each click together with the session's client: a
    // handler that looked for the Chinese caption would take the wrong branch in English.
    QCOMPARE(connectButton->text(), QStringLiteral("Connect"));
    connectButton->click();
    QCOMPARE(connectButton->text(), QStringLiteral("Disconnect"));
    QVERIFY(window.session()->hasClient());
    connectButton->click();
    QCOMPARE(connectButton->text(), QStringLiteral("Connect"));
    QVERIFY(!window.session()->hasClient());

    QPushButton* listener = window.listenerButton();
    QCOMPARE(listener->text(), QStringLiteral("Start listener"));
    listener->click();
    // The error texts are part of the failure message, so a listener that could not start, for
    // example on a port in use, explains itself.
    QVERIFY2(Dialogs::shownErrors().isEmpty(), qPrintable(Dialogs::shownErrors().join(QLatin1Char('\n'))));
    QCOMPARE(listener->text(), QStringLiteral("Stop listener"));
    // Only the end of the memo is compared, which leaves open what stands before this text.
    QVERIFY2(window.offlineMemo()->toPlainText().endsWith(QStringLiteral(" HTTP service started, port 9901")),
             qPrintable(window.offlineMemo()->toPlainText()));
    listener->click();
    QCOMPARE(listener->text(), QStringLiteral("Start listener"));
}

// The lists show "100: Custom" in English; the terminal must still be sent 100 for it.
void TranslationTest::customEntryStaysCustomInEnglish()
{
    const QString shown = QCoreApplication::translate("TfrmFaceOpenDemo", "100：自定义");
    QCOMPARE(shown, QStringLiteral("100: Custom"));
    // The number at the start of the text wins over the position: position 2 with "100: Custom"
    // gives 100, and the same holds for the Chinese text with its full-width colon.
    QCOMPARE(RecognitionConfig::customOrPosition(2, shown), 100);
    QCOMPARE(RecognitionConfig::customOrPosition(2, QString::fromUtf8("100：自定义")), 100);
    // Here position and number differ on purpose: position 1 with "2: Say the name" must give 2.
    QCOMPARE(RecognitionConfig::customOrPosition(1, QStringLiteral("2: Say the name")), 2);
}

// The site report follows the interface language: every heading, label and state of it is English, for a
// terminal that has each part filled and for one that has none.
void TranslationTest::siteReportIsWrittenInEnglish()
{
    HistoryEntry setting;
    setting.timeUtcMs = 1766282400000;
    setting.ip = QStringLiteral("127.0.14.21");
    setting.op = QStringLiteral("setConfig");
    setting.args = {{QStringLiteral("doorDelay"), QStringLiteral("3")}};
    setting.outcome = true;
    HistoryEntry failure = setting;
    failure.op = QStringLiteral("setTime");
    failure.outcome = false;
    failure.message = QStringLiteral("{\"success\":false}");

    TerminalReport full;
    full.name = QStringLiteral("gate");
    full.ip = QStringLiteral("127.0.14.21");
    full.serial = QStringLiteral("84E0F42000000001");
    full.settings = {setting};
    // The character at index 3 tells the names apart: 'I' in setIdentifyCallBack and
    // setImgRegCallBack, 'D' in setDeviceHeartBeat. The heartbeat entry thus gets 0 as its last
    // value and the other two a time, so both cases are written.
    for (const char* op : {"setIdentifyCallBack", "setDeviceHeartBeat", "setImgRegCallBack"})
        full.callbacks.push_back({QString::fromLatin1(op), QStringLiteral("http://127.0.14.1:9901/"), setting.timeUtcMs,
                                  op[3] == 'I' ? setting.timeUtcMs : 0});
    full.personCount = 1;
    full.faceCount = 1;
    full.persons = {QStringLiteral("1001 Li Wei (faces: 1)")};
    full.lastHeartbeatUtcMs = setting.timeUtcMs;
    full.lastRecordUtcMs = setting.timeUtcMs;
    full.online = true;
    full.clockOffsetMs = 250;
    full.openFailures = {failure};
    // Gets just a name and an address; the other fields keep their defaults, which makes the
    // report write its wording for parts without data.
    TerminalReport empty;
    empty.name = QStringLiteral("door");
    empty.ip = QStringLiteral("127.0.14.22");
    // A copy of the full terminal with another name and `online` set to false, so the offline
    // wording appears next to filled parts.
    TerminalReport offline = full;
    offline.name = QStringLiteral("side");
    offline.online = false;

    SiteReportData data;
    data.site = QStringLiteral("Plant 2");
    data.generatedUtcMs = setting.timeUtcMs;
    data.terminals = {full, empty, offline};
    // The number marker is filled in after translating, because the catalogue knows the text only
    // with its %1.
    data.notes = {QCoreApplication::translate("SiteReport", "无法读取事件日志：%1").arg(QStringLiteral("locked"))};
    // The second report has a site name but no terminals and no notes, which covers the texts of
    // an empty report.
    for (const SiteReportData& report : {data, SiteReportData{QStringLiteral("Empty site"), 1, {}, {}}}) {
        const QString html = SiteReport::html(report);
        QVERIFY2(!hasChinese(html), qPrintable(html));
        QVERIFY2(html.contains(QStringLiteral("Site report")), qPrintable(html));
    }
    QVERIFY(SiteReport::html(data).contains(QStringLiteral("Heartbeat callback")));
}

// With MIRAVEL_SCREENSHOT_DIR set, writes every window in English and in Chinese as <name>-en.png and
// <name>-zh.png (run under a real display for the README's pictures: see scripts/screenshots).
void TranslationTest::screenshots()
{
    const QString folder = qEnvironmentVariable("MIRAVEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("MIRAVEL_SCREENSHOT_DIR is not set");
    QVERIFY(QDir().mkpath(folder));
    for (const bool english : {true, false}) {
        // English is done first with the translator in place; once it is removed, the windows show
        // their source texts, which are Chinese.
        if (!english)
            QCoreApplication::removeTranslator(m_english);
        for (const TranslatedWindow& entry : translatedWindows()) {
            // Each window is made anew for each language, after the translator was switched, since
            // texts fetched while a window is built do not change by themselves later.
            const std::shared_ptr<QWidget> window = entry.make();
            window->show();
            if (entry.showPart)
                entry.showPart(window.get());
            // Under a real display the window appears only after a delay, and a picture taken
            // earlier could miss its contents.
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QTest::qWait(200);  // let the window manager draw the frame; the picture is not asserted on
            const QString file = QDir(folder).filePath(entry.name + (english ? "-en.png" : "-zh.png"));
            QVERIFY(window->grab().save(file));
        }
    }
    // Puts English back for whatever runs after this test in the same process.
    QCoreApplication::installTranslator(m_english);
}

QTEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
