/*
 * Two tests call PdfTextLayer::mend on byte strings built in memory. pdfOf numbers the bodies it
 * is given from 1, notes where each one starts and writes the cross-reference table from those
 * offsets. expectTableMatches reads such a table back, once for the built input and once for the
 * mended result, so a fault in the builder shows apart from one in mend. The second test gives
 * input for which mend must return nothing.
 */
#include "history/PdfTextLayer.h"

#include <QList>
#include <QRegularExpression>
#include <gtest/gtest.h>

// PdfTextLayer on a small PDF of the form Qt writes: the targets it mends, the names it tags and a cross-
// reference table that still points at every object.
namespace {

// The trailer names object 1 as the root, so the catalog has to come first in the list. References
// inside the bodies, such as "6 0 R", count list positions from one.
QByteArray pdfOf(const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // The header takes 13 bytes, so the first object gives "0000000013 00000 n ". Padding keeps
    // each entry at the fixed width of the format.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<<\n/Size " + QByteArray::number(objects.size() + 1) + "\n/Root 1 0 R\n>>\nstartxref\n" +
        QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray stream(const QByteArray& contents)
{
    return "<< /Length " + QByteArray::number(contents.size()) + " >>\nstream\n" + contents + "\nendstream";
}

// Every in-use entry of the table points at its object's "N 0 obj".
void expectTableMatches(const QByteArray& pdf)
{
    const qsizetype at = pdf.lastIndexOf("startxref");
    // Ten bytes are "startxref" and its line break.
    const qsizetype xref = pdf.mid(at + 10).split('\n').value(0).toLongLong();
    ASSERT_TRUE(pdf.mid(xref).startsWith("xref\n"));
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    int number = 0;
    for (qsizetype i = 2; i < lines.size() && !lines[i].startsWith("trailer"); ++i, ++number) {
        if (!lines[i].endsWith("n "))
            continue;
        const qsizetype offset = lines[i].left(10).toLongLong();
        EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(number) + " 0 obj")) << number;
    }
}

}  // namespace

TEST(PdfTextLayer, mendsLookAlikeTargetsTagsBaseFontsAndKeepsTheTableTrue)
{
    const QByteArray cmap = "begincmap\n"
                            "2 beginbfchar\n<0001> <2F08>\n<0002> <0041>\nendbfchar\n"
                            "3 beginbfrange\n"
                            "<0003> <0005> [<65E5> <2F47> <FB01> ]\n"
                            "<0006> <0008> <2F07>\n"
                            "<0009> <000A> <0061>\n"
                            "endbfrange\nendcmap";
    const QByteArray pdf = pdfOf({
        "<<\n/Type /Catalog\n>>",
        stream("BT /F1 9 Tf (x) Tj ET"),
        "<< /Type /FontDescriptor\n/FontName /QABCDE+NotoSansCJKsc-Regular\n>>",
        "<< /Type /Font\n/Subtype /Type0\n/BaseFont /NotoSansCJKsc-Regular\n/ToUnicode 6 0 R>>",
        "<< /Type /Font\n/Subtype /CIDFontType2\n/BaseFont /NotoSansCJKsc-Regular\n/FontDescriptor 3 0 R>>",
        stream(cmap),
    });
    const std::optional<QByteArray> mended = PdfTextLayer::mend(pdf);
    ASSERT_TRUE(mended);
    expectTableMatches(pdf);
    expectTableMatches(*mended);

    EXPECT_EQ(mended->count("/BaseFont /QABCDE+NotoSansCJKsc-Regular"), 2);
    EXPECT_TRUE(mended->contains("<0001> <4EBA>"));  // ⼈ → 人
    EXPECT_TRUE(mended->contains("<0002> <0041>"));
    EXPECT_TRUE(mended->contains("<0003> <0005> [<65E5> <65E5> <00660069> ]"));  // ⽇ → 日, ﬁ → "fi"
    // A range onto consecutive targets that holds look-alikes is written out: ⼇ ⼈ ⼉ → 亠 人 儿.
    EXPECT_TRUE(mended->contains("<0006> <0008> [<4EA0> <4EBA> <513F> ]")) << mended->toStdString();
    EXPECT_TRUE(mended->contains("<0009> <000A> <0061>"));
    // The stream's length follows its contents.
    static const QRegularExpression length(QStringLiteral("/Length (\\d+) >>\nstream\n"));
    // Latin-1 gives one character for each byte, so positions in the text can be compared with the
    // byte count in /Length.
    const QString text = QString::fromLatin1(*mended);
    // The last match is kept because the character map is the last object.
    const QRegularExpressionMatch last = [&] {
        QRegularExpressionMatch found;
        for (const QRegularExpressionMatch& match : length.globalMatch(text))
            found = match;
        return found;
    }();
    ASSERT_TRUE(last.hasMatch());
    // "\nendstream" is ten characters. Reading the stated length plus ten and keeping the last ten
    // shows whether the contents end just where /Length says.
    EXPECT_EQ(text.mid(last.capturedEnd(0), last.captured(1).toInt() + 10).right(10), QStringLiteral("\nendstream"));
}

TEST(PdfTextLayer, refusesWhatIsNotAPdfOfQtsForm)
{
    EXPECT_FALSE(PdfTextLayer::mend("not a pdf"));
    // The header is right here, but the table's offset, 9999, lies past the end of the data.
    EXPECT_FALSE(PdfTextLayer::mend("%PDF-1.4\n1 0 obj\n<<>>\nendobj\nstartxref\n9999\n%%EOF\n"));
}
