/*
 * Keeps a picture's encoded bytes beside the pixmap shown, and turns those bytes into Base64 text
 * for sending. Both loaders decode first and store afterwards, so a refused picture leaves the
 * former bytes and pixmap together in place.
 */
#include "console/widgets/PictureBox.h"

#include "console/widgets/Dialogs.h"
#include "console/widgets/HandlerGuard.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

PictureBox::PictureBox(QWidget* parent)
    : QLabel(parent)
{
    setScaledContents(true);
    setFrameShape(QFrame::NoFrame);
}

void PictureBox::loadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw HandlerError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QPixmap picture;
    if (!picture.loadFromData(bytes))
        throw HandlerError(QStringLiteral("\"%1\" is not a picture that can be loaded (JPEG or BMP)").arg(path));
    // The bytes are kept as read, not encoded again from the pixmap.
    m_bytes = bytes;
    setPixmap(picture);
}

void PictureBox::loadBytes(const QByteArray& bytes)
{
    QPixmap picture;
    if (!picture.loadFromData(bytes))
        throw HandlerError(QStringLiteral("The photo is not a picture that can be shown"));
    m_bytes = bytes;
    setPixmap(picture);
}

void PictureBox::pick(QWidget* dialogParent)
{
    const QString path = Dialogs::getOpenFileName(dialogParent, tr("图片 (*.jpg *.jpeg *.bmp)"));
    if (!path.isEmpty())
        loadFile(path);
}

namespace PicturePayload {

QString wrapped(const QByteArray& bytes)
{
    const QByteArray base64 = bytes.toBase64();
    QByteArray out;
    // Room for the text and its breaks: 200 bytes give 268 characters, so 268 + 3 * 2 + 2 = 276
    // are reserved and 274 used.
    out.reserve(base64.size() + base64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        // Breaks stand between lines only, so the last line ends without one.
        if (i > 0)
            out.append("\r\n");
        out.append(base64.mid(i, 76));
    }
    return QString::fromLatin1(out);
}

QString joined(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString ofBox(const PictureBox* box, bool wrappedForm, const QString& missingMessage, QWidget* dialogParent)
{
    // Empty text means the operator has already been told, as a box with a picture gives at least
    // one Base64 group.
    if (!box->hasPicture()) {
        Dialogs::showMessage(dialogParent, missingMessage);
        return QString();
    }
    return wrappedForm ? wrapped(box->pictureBytes()) : joined(box->pictureBytes());
}

}  // namespace PicturePayload
