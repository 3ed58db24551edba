#pragma once

#include <QByteArray>
#include <QLabel>
#include <QString>

class QWidget;

// An image box (imgFace, imgLogo, imgScreen, imgRecImg): shows its picture stretched to its own size and
// keeps the loaded file's own bytes, which the picture payload sends.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Loads a JPEG or BMP file; raises HandlerError with a message when it cannot be read as a picture.
    void loadFile(const QString& path);
    // Shows picture bytes that did not come from a file the operator picked (downloaded photos).
    void loadBytes(const QByteArray& bytes);

    bool hasPicture() const { return !m_bytes.isEmpty(); }
    const QByteArray& pictureBytes() const { return m_bytes; }

    // The picture picker: shows the open-file dialog ("图片|*.jpg;*.jpeg;*.bmp") and loads the picked file;
    // a cancelled dialog leaves the picture as it was.
    void pick(QWidget* dialogParent);

private:
    QByteArray m_bytes;
};

// The picture payload: Base64 (RFC 4648, "=" padding) of a picture's bytes.
namespace PicturePayload {
// Broken into lines of 76 characters separated by CR LF.
QString wrapped(const QByteArray& bytes);
// The same characters without line breaks.
QString joined(const QByteArray& bytes);
// The payload of a box in either form; shows `missingMessage` and returns empty text when the box is empty.
QString ofBox(const PictureBox* box, bool wrappedForm, const QString& missingMessage, QWidget* dialogParent);
}  // namespace PicturePayload
