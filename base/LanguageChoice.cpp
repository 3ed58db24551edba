/*
 * Turns the language setting into an enum value, and that into a locale and translators. At start,
 * setting() supplies the word, resolve() picks the language and install() puts it in place.
 * store() only writes the settings file and leaves the running interface as it is.
 */
#include "base/LanguageChoice.h"

#include "base/AppSettings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace {

// Lower case, because the values are lower-cased before they are compared.
const QString kChinese = QStringLiteral("zh_cn");
const QString kEnglish = QStringLiteral("en");
const QString kSystem = QStringLiteral("system");

}  // namespace

QString LanguageChoice::setting()
{
    const QString value = AppSettings::text(settingKey()).trimmed().toLower();
    if (value == kEnglish || value == kSystem)
        return value;
    return QStringLiteral("zh_CN");
}

LanguageChoice::Language LanguageChoice::resolve(const QString& setting, const QLocale& systemLocale)
{
    const QString value = setting.trimmed().toLower();
    if (value == kEnglish)
        return Language::English;
    if (value == kSystem)
        return systemLocale.language() == QLocale::Chinese ? Language::Chinese : Language::English;
    return Language::Chinese;
}

bool LanguageChoice::store(const QString& setting, QString* error)
{
    QSettings file(AppSettings::settingsFilePath(), QSettings::IniFormat);
    file.setValue(QStringLiteral("Miravel/") + settingKey(), setting);
    // Writes the file now; without it status() could not yet report a failed write.
    file.sync();
    if (file.status() == QSettings::NoError && file.isWritable())
        return true;
    // The reason handed back is the path of the settings file.
    if (error)
        *error = AppSettings::settingsFilePath();
    return false;
}

QString LanguageChoice::catalogue(Language language)
{
    return language == Language::English ? QStringLiteral(":/i18n/miravel_en.qm") : QString();
}

QLocale LanguageChoice::locale(Language language)
{
    return language == Language::English ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                         : QLocale(QLocale::Chinese, QLocale::China);
}

bool LanguageChoice::install(QCoreApplication& app, Language language)
{
    QLocale::setDefault(locale(language));
    // Qt's own texts (standard buttons, the file dialog) from Qt's catalogue of the language
    // (qt6-translations-l10n); its source texts are English.
    auto* qtTexts = new QTranslator(&app);
    // Qt's catalogue is optional: when it does not load, the translator is deleted and the
    // installation goes on.
    if (qtTexts->load(locale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
    const QString file = catalogue(language);
    // Chinese has no catalogue of its own since the source texts are Chinese, so this is success.
    if (file.isEmpty())
        return true;
    auto* translator = new QTranslator(&app);
    if (!translator->load(file)) {
        delete translator;
        return false;
    }
    // Qt searches the translator installed last first, so this catalogue comes before Qt's own.
    QCoreApplication::installTranslator(translator);
    return true;
}
