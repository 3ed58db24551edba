#pragma once

#include <QByteArray>
#include <optional>

// Mends the text layer and font names of a PDF that Qt's PDF engine wrote, so that a reader's search and text
// extraction give the characters that were typed:
// - Qt's ToUnicode maps name, for a glyph that several characters share, the lowest of them: a CJK face's
//   ideograph comes out as its Kangxi radical look-alike (人 as ⼈ U+2F08), a Latin ligature as its
//   presentation form (ﬁ). Each such target is replaced by its compatibility equivalent (人, "fi").
// - The fonts are embedded as subsets, but the font dictionaries' /BaseFont lacks the subset tag that the
//   font descriptor's /FontName carries; it gets it, so readers see subsets.
// The objects are rewritten in place and the cross-reference table is made anew. Nullopt when the bytes are
// not a PDF of the form Qt writes (one classic cross-reference table).
namespace PdfTextLayer {

std::optional<QByteArray> mend(const QByteArray& pdf);

}  // namespace PdfTextLayer
