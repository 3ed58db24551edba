/*
 * Copies the state of named input widgets into the INI settings file and back, and keeps single
 * lists and switches beside them under one key prefix. save() and restore() try the widget types
 * in the same order, so a value comes back through the branch that wrote it as long as the widget
 * keeps its type. A QSettings object is opened per call and nothing is held in between. Widget
 * names and the keys given to setList() and setFlag() share the prefix, so they must differ from
 * one another.
 */
#include "console/widgets/SessionFields.h"

#include "base/AppSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("Session/");

}  // namespace

namespace SessionFields {

void save(const QWidget* root, const QStringList& names)
{
    QSettings settings(AppSettings::settingsFilePath(), QSettings::IniFormat);
    for (const QString& name : names) {
        const QString key = kGroup + name;
        // The lookup goes by object name through all levels below root. A name that fits none of
        // the four types writes nothing and leaves an earlier value in the file.
        if (const auto* edit = root->findChild<const QLineEdit*>(name)) {
            if (edit->echoMode() == QLineEdit::Normal)
                settings.setValue(key, edit->text());
        } else if (const auto* combo = root->findChild<const QComboBox*>(name)) {
            // The position is kept, not the text, so reordering a combo box's entries changes what
            // a saved value selects.
            settings.setValue(key, combo->currentIndex());
        } else if (const auto* check = root->findChild<const QCheckBox*>(name)) {
            settings.setValue(key, check->isChecked());
        } else if (const auto* picker = root->findChild<const QDateTimeEdit*>(name)) {
            settings.setValue(key, picker->dateTime().toString(Qt::ISODate));
        }
    }
}

void restore(QWidget* root, const QStringList& names)
{
    const QSettings settings(AppSettings::settingsFilePath(), QSettings::IniFormat);
    for (const QString& name : names) {
        const QVariant value = settings.value(kGroup + name);
        // A key that was never written gives an invalid variant; skipping it keeps the widget's
        // own default.
        if (!value.isValid())
            continue;
        if (auto* edit = root->findChild<QLineEdit*>(name)) {
            if (edit->echoMode() == QLineEdit::Normal) {
                edit->setText(value.toString());
                // setText() leaves the cursor at the end, which would show the tail of a text
                // longer than the box.
                edit->setCursorPosition(0);
            }
        } else if (auto* combo = root->findChild<QComboBox*>(name)) {
            bool ok = false;
            const int index = value.toInt(&ok);
            // The list may have changed since the save. With 3 entries 0 to 2 are taken, while 3,
            // or the -1 saved when nothing was selected, leaves the current choice.
            if (ok && index >= 0 && index < combo->count())
                combo->setCurrentIndex(index);
        } else if (auto* check = root->findChild<QCheckBox*>(name)) {
            check->setChecked(value.toBool());
        } else if (auto* picker = root->findChild<QDateTimeEdit*>(name)) {
            const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODate);
            if (at.isValid())
                picker->setDateTime(at);
        }
    }
}

QStringList list(const QString& key)
{
    const QSettings settings(AppSettings::settingsFilePath(), QSettings::IniFormat);
    return settings.value(kGroup + key).toStringList();
}

void setList(const QString& key, const QStringList& values)
{
    QSettings settings(AppSettings::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(kGroup + key, values);
}

bool flag(const QString& key, bool absent)
{
    const QSettings settings(AppSettings::settingsFilePath(), QSettings::IniFormat);
    return settings.value(kGroup + key, absent).toBool();
}

void setFlag(const QString& key, bool on)
{
    QSettings settings(AppSettings::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(kGroup + key, on);
}

}  // namespace SessionFields
