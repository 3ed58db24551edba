/*
 * Builds a page with both panels for a test and turns recorded form bodies and queries into pairs
 * that can be compared. Bodies and queries share one parser and differ in whether a plus sign
 * means a blank.
 */
#include "tests/console/main/PanelWindow.h"

#include <QTest>
#include <QUrl>

PanelWindow::PanelWindow()
{
    page.resize(988, 722);
    person = new PersonPanel(&page, session, &memo, reData);
    records = new RecordPanel(&page, session, &memo, reData);
    // The person panel shows its photos in the record panel's box, so the record panel has to
    // exist by now.
    person->showPhotosIn(records->photoBox());
    page.show();
}

bool PanelWindow::click(const char* name)
{
    QAbstractButton* target = button(name);
    if (!target)
        return false;
    const bool wasBusy = session.isBusy();
    QTest::mouseClick(target, Qt::LeftButton);
    // True means this click took the session from idle to busy. A click on a disabled button, or
    // during a running exchange, gives false.
    return !wasBusy && session.isBusy();
}

QStringList PanelWindow::memoLines() const
{
    const QString text = memo.toPlainText();
    // Splitting an empty text would give a list with one empty line, so an empty memo is handled
    // apart.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

namespace {

QString decode(QByteArray part, bool plusIsBlank)
{
    // Done before the percent decoding, so an encoded plus survives: "a+b%2Bc" becomes "a b+c".
    if (plusIsBlank)
        part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

QList<QPair<QString, QString>> pairs(const std::string& text, bool plusIsBlank)
{
    QList<QPair<QString, QString>> out;
    if (text.empty())
        return out;
    for (const QByteArray& pair : QByteArray::fromStdString(text).split('&')) {
        // The first "=" divides the pair, so "a=b=c" gives the key "a" and the value "b=c".
        const qsizetype eq = pair.indexOf('=');
        out.append({decode(pair.left(eq), plusIsBlank), decode(eq < 0 ? QByteArray() : pair.mid(eq + 1), plusIsBlank)});
    }
    return out;
}

}  // namespace

QList<QPair<QString, QString>> formFields(const std::string& body)
{
    return pairs(body, true);
}

QString formField(const std::string& body, const QString& name)
{
    // The first field of that name wins; a missing one gives a null string, which compares equal
    // to an empty one.
    for (const auto& [key, value] : formFields(body))
        if (key == name)
            return value;
    return QString();
}

QList<QPair<QString, QString>> queryItems(const std::string& query)
{
    return pairs(query, false);
}

QStringList pairsText(const QList<QPair<QString, QString>>& pairs)
{
    QStringList out;
    for (const auto& [key, value] : pairs)
        out.append(key + QLatin1Char('=') + value);
    return out;
}
