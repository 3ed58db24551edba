#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

// The interface language: the setting "language" ("zh_CN", the default and the language of the source texts;
// "en"; "system", which follows the locale) and the translator that puts it in place at start.
class LanguageChoice {
public:
    enum class Language { Chinese, English };

    static QString settingKey() { return QStringLiteral("language"); }
    // The setting as stored, lower-cased and trimmed; an unknown value counts as the default "zh_CN".
    static QString setting();
    // The language a setting stands for; "system" takes English for every locale that is not Chinese.
    static Language resolve(const QString& setting, const QLocale& systemLocale = QLocale::system());
    // Writes the setting into the settings file the settings are read from (applied at the next start).
    // False with the reason in `error` when the file cannot be written.
    static bool store(const QString& setting, QString* error);
    // Loads the translation of `language` into the application (Miravel's catalogue and Qt's own, for the
    // standard buttons and dialogs) and makes its locale the default one, so that dates follow the language;
    // the translators live as long as the app. False when Miravel's catalogue is missing (the Chinese source
    // texts then stay).
    static bool install(QCoreApplication& app, Language language);
    // The locale dates and numbers of `language` are written in: zh_CN, en_GB.
    static QLocale locale(Language language);
    // The name of the built-in catalogue of a language (empty for Chinese, which needs none).
    static QString catalogue(Language language);
};
