/*
 * Compares a descriptor's device and inode with the pair in JOURNAL_STREAM and, on a match,
 * rewrites a text line by line for the journal. tagged repeats the comparison on each call.
 */
#include "cli/JournalStream.h"

#include <QRegularExpression>
#include <sys/stat.h>

namespace JournalStream {

bool isJournal(int fd)
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat info { };
    return deviceOk && inodeOk && ::fstat(fd, &info) == 0 && static_cast<qulonglong>(info.st_dev) == device &&
        static_cast<qulonglong>(info.st_ino) == inode;
}

QString tagged(int fd, int priority, const QString& text)
{
    if (!isJournal(fd))
        return text;
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    const QString prefix = QStringLiteral("<%1>").arg(priority);
    QStringList lines = text.split(QLatin1Char('\n'));
    // An empty line gets the prefix too: at priority 4, "a", "" and "b" become "<4>a", "<4>" and
    // "<4>b".
    for (QString& line : lines)
        line = prefix + line.remove(stamp);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace JournalStream
