/*
 * Rewrites the bytes of a finished PDF in memory. mend() locates the classic cross-reference table
 * from the file's tail, cuts the file into objects by their offsets, and notes which objects are
 * ToUnicode CMaps and which font names have a subset tag. CMap streams go through withStream() and
 * mendCMap() down to mendTarget(), font dictionaries get their tagged names, and the objects are
 * then written out in their old order with new offsets. Object numbers do not change, so
 * references between objects hold; offsets and stream lengths do, so both are recomputed.
 */
#include "history/PdfTextLayer.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>
#include <map>

namespace {

// The characters a shared glyph is named by in place of the one typed: CJK radicals and Kangxi radicals, CJK
// compatibility ideographs, Latin ligatures.
bool isLookAlike(char16_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFB00 && c <= 0xFB06);
}

// Reads big-endian UTF-16 units, two bytes each: "00660069" gives "fi". A single byte left over at
// the end is dropped.
QString utf16FromHex(const QByteArray& hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
    return text;
}

// The inverse of utf16FromHex, high byte first and with uppercase digits.
QByteArray hexFromUtf16(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes.toHex().toUpper();
}

// A ToUnicode target (hex UTF-16) with each look-alike replaced by its compatibility equivalent.
QByteArray mendTarget(const QByteArray& hex)
{
    const QString text = utf16FromHex(hex);
    QString mended;
    bool changed = false;
    // Works on single UTF-16 units. Surrogate halves lie outside the look-alike ranges, so a pair
    // passes through intact. One unit may become several: "2F08" turns into "4EBA", but "FB01"
    // into "00660069".
    for (const QChar c : text) {
        const QString equivalent =
            isLookAlike(c.unicode()) ? QString(c).normalized(QString::NormalizationForm_KC) : QString(c);
        changed = changed || equivalent != QString(c);
        mended += equivalent;
    }
    // An unchanged target returns the very bytes that came in, whatever the case of their digits,
    // so mendCMap can compare input and result to see whether anything was replaced.
    return changed ? hexFromUtf16(mended) : hex;
}

QByteArray bracketed(const QByteArray& hex)
{
    return '<' + hex + '>';
}

// The CMap with every target of its bfchar and bfrange entries mended. A range that maps onto consecutive
// targets and crosses a look-alike is written out as a list.
QByteArray mendCMap(const QByteArray& cmap)
{
    static const QRegularExpression token(QStringLiteral("<([0-9A-Fa-f]*)>"));
    QByteArray out;
    enum class Section { None, Chars, Ranges } section = Section::None;
    for (const QByteArray& line : cmap.split('\n')) {
        if (!out.isEmpty())
            out += '\n';
        // The section lasts from its begin line to its end line. These marker lines hold no hex
        // tokens and so fall through to the plain copy below, as does everything outside a
        // section.
        if (line.endsWith("beginbfchar"))
            section = Section::Chars;
        else if (line.endsWith("beginbfrange"))
            section = Section::Ranges;
        else if (line.startsWith("endbf"))
            section = Section::None;
        QList<QByteArray> hex;
        for (const QRegularExpressionMatch& match : token.globalMatch(QString::fromLatin1(line)))
            hex << match.captured(1).toLatin1();
        // A bfchar entry is one source code and one target on a line; a line with another number
        // of tokens is copied as it is.
        if (section == Section::Chars && hex.size() == 2) {
            out += bracketed(hex[0]) + ' ' + bracketed(mendTarget(hex[1]));
        } else if (section == Section::Ranges && hex.size() >= 3) {
            QList<QByteArray> targets = hex.mid(2);
            // Without a bracket the third token is the target of the first code only, and the rest
            // count up from it. They are spelled out here to test each one: <0001> <0003> <2F06>
            // stands for 2F06, 2F07 and 2F08.
            if (!line.contains('[')) {
                const uint first = hex[0].toUInt(nullptr, 16);
                const uint last = hex[1].toUInt(nullptr, 16);
                const uint start = targets[0].toUInt(nullptr, 16);
                targets.clear();
                // The second condition ends the loop should the unsigned code wrap to zero after
                // the highest value. A range whose last code is below its first yields no targets,
                // and its line is then kept.
                for (uint code = first; code <= last && code >= first; ++code)
                    targets << QByteArray::number(start + (code - first), 16).toUpper().rightJustified(4, '0');
            }
            QByteArray listed;
            bool changed = false;
            for (const QByteArray& target : targets) {
                const QByteArray mended = mendTarget(target);
                changed = changed || mended != target;
                listed += bracketed(mended) + ' ';
            }
            // A consecutive range stays in its short form when no target changed. Once one did,
            // the targets may no longer be consecutive, so only the list form can express them.
            out += changed || line.contains('[') ? bracketed(hex[0]) + ' ' + bracketed(hex[1]) + " [" + listed + ']'
                                                 : line;
        } else {
            out += line;
        }
    }
    return out;
}

// A stream object "N 0 obj\n<< /Length L >>\nstream\n…\nendstream\nendobj" with new contents; the object as
// it was when it has another form (a filter, an indirect length).
QByteArray withStream(const QByteArray& object, const std::function<QByteArray(const QByteArray&)>& change)
{
    static const QRegularExpression head(
        QStringLiteral("^(\\d+ 0 obj\\s*<<\\s*/Length )(\\d+)(\\s*>>\\s*stream\\r?\\n)"));
    const QRegularExpressionMatch match = head.match(QString::fromLatin1(object));
    if (!match.hasMatch())
        return object;
    // Latin-1 maps each byte to one character, so a match length in the text is also a byte offset
    // in the object.
    const qsizetype start = match.capturedLength(0);
    const qsizetype length = match.captured(2).toLongLong();
    // The declared length is checked against the bytes at hand before the contents are cut out.
    if (start + length > object.size())
        return object;
    const QByteArray contents = change(object.mid(start, length));
    return match.captured(1).toLatin1() + QByteArray::number(contents.size()) + match.captured(3).toLatin1() +
        contents + object.mid(start + length);
}

// One line of the cross-reference table. For an object in use, offset first holds its place in the
// input and is overwritten with its place in the output.
struct Entry {
    int number = 0;
    qint64 offset = 0;
    bool inUse = false;
    QByteArray text;  // the table's line, for an entry that is not in use
};

}  // namespace

namespace PdfTextLayer {

std::optional<QByteArray> mend(const QByteArray& pdf)
{
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (!pdf.startsWith("%PDF-") || startxref < 0)
        return std::nullopt;
    // Skips the nine letters of "startxref" and reads the number on the line after it. Text that
    // is no number gives 0, which the next check rejects.
    const qint64 xrefAt = pdf.mid(startxref + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong();
    const qsizetype trailerAt = pdf.indexOf("trailer", xrefAt);
    // The offset must lead to the word "xref"; a file that keeps its cross-references in a stream
    // has an object there instead and is refused.
    if (xrefAt <= 0 || xrefAt >= pdf.size() || !pdf.mid(xrefAt).startsWith("xref") || trailerAt < 0)
        return std::nullopt;

    // The cross-reference table: subsections of "first count" followed by their entries.
    std::map<int, Entry> entries;
    const QList<QByteArray> lines = pdf.mid(xrefAt, trailerAt - xrefAt).split('\n');
    int next = 0;
    // Starts after the "xref" line. Two fields open a subsection and set the number of its first
    // object; three fields are an entry, which takes the current number and advances it. After "0
    // 3" the entries are objects 0, 1 and 2.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() == 2) {
            next = fields[0].toInt();
        } else if (fields.size() == 3) {
            Entry entry{next, fields[0].toLongLong(), fields[2] == "n", lines[i].trimmed()};
            if (entry.inUse && (entry.offset <= 0 || entry.offset >= xrefAt))
                return std::nullopt;
            entries[next++] = entry;
        }
    }
    QList<Entry*> objects;
    for (auto& [number, entry] : entries)
        if (entry.inUse)
            objects << &entry;
    // Later steps take the first object and the highest entry without asking, so an empty table
    // has to end here.
    if (objects.isEmpty())
        return std::nullopt;
    // The pointers stay valid because std::map does not move its nodes. Order by offset is needed
    // since an object's end is found from the start of the next one, and the last object ends at
    // the table.
    std::sort(objects.begin(), objects.end(), [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
    QHash<int, QByteArray> bytes;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const qint64 end = i + 1 < objects.size() ? objects[i + 1]->offset : xrefAt;
        bytes.insert(objects[i]->number, pdf.mid(objects[i]->offset, end - objects[i]->offset));
    }

    // The subset tags the font descriptors carry, and the CMaps the fonts name.
    static const QRegularExpression fontName(QStringLiteral("/FontName /([A-Z]{6})\\+([^\\s/<>\\[\\]()]+)"));
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode (\\d+) 0 R"));
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont /([^\\s/<>\\[\\]()]+)"));
    // Names and CMap numbers are gathered from all objects before any is changed: the hash has no
    // useful order, and a font dictionary may come up before its descriptor.
    QHash<QString, QString> tagged;
    QSet<int> cmaps;
    for (const QByteArray& object : std::as_const(bytes)) {
        const QString text = QString::fromLatin1(object);
        for (const QRegularExpressionMatch& match : fontName.globalMatch(text))
            tagged.insert(match.captured(2), match.captured(1) + QLatin1Char('+') + match.captured(2));
        for (const QRegularExpressionMatch& match : toUnicode.globalMatch(text))
            cmaps.insert(match.captured(1).toInt());
    }
    for (auto it = bytes.begin(); it != bytes.end(); ++it) {
        if (cmaps.contains(it.key())) {
            *it = withStream(*it, mendCMap);
            continue;
        }
        // Objects with a stream are passed over, because a longer name inside one would no longer
        // agree with its stated length.
        if (!it->contains("/BaseFont /") || it->contains("stream"))
            continue;
        QString text = QString::fromLatin1(*it);
        QString out;
        qsizetype from = 0;
        for (const QRegularExpressionMatch& match : baseFont.globalMatch(text)) {
            out += text.mid(from, match.capturedStart(1) - from);
            // The lookup key is the bare name, so a name that already has its tag is not found and
            // stays as it is, as does a font without a tagged descriptor.
            out += tagged.value(match.captured(1), match.captured(1));
            from = match.capturedEnd(1);
        }
        *it = (out + text.mid(from)).toLatin1();
    }

    // The same objects in the same order, then a table of their new places.
    QByteArray out = pdf.left(objects.first()->offset);
    for (Entry* object : objects) {
        // The offset is taken before the bytes are appended. The pointer leads into the entries
        // map, so the table written below sees the new value.
        object->offset = out.size();
        out += bytes.value(object->number);
    }
    const qint64 newXref = out.size();
    const int size = entries.rbegin()->first + 1;
    out += "xref\n0 " + QByteArray::number(size) + '\n';
    // Writes a single subsection from 0 to the highest number, with a free entry for each gap.
    // Entries must be exactly 20 bytes, since readers find them by multiplication: 10 digits plus
    // the 10 characters of " 00000 n \n", or 18 characters plus a blank and a newline.
    for (int number = 0; number < size; ++number) {
        const auto found = entries.find(number);
        if (found != entries.end() && found->second.inUse)
            out += QByteArray::number(found->second.offset).rightJustified(10, '0') + " 00000 n \n";
        else if (found != entries.end())
            out += found->second.text.leftJustified(18, ' ', true) + " \n";
        else
            out += "0000000000 65535 f \n";
    }
    // The trailer is copied unchanged, which works because it names objects by number; only the
    // table's position after it is new.
    out += pdf.mid(trailerAt, startxref - trailerAt);
    out += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}

}  // namespace PdfTextLayer
