/*
 * Loads picture bytes from files, Qt resources or memory, decodes them through Qt's image readers
 * and, for GIFs, picks out one frame by scanning the raw bytes for frame headers. The load paths
 * that take bytes end in setData, which clears the old state, stores the bytes and decodes them,
 * so the bytes and the decoded image change together and a decoding failure leaves the picture
 * empty. FrameCount is worked out once and kept until the next clear. SetFrame and NextFrame
 * decode again from the stored bytes, reading up to the wanted frame. Draw scales by the surface's
 * pixels per inch against 96.
 */
#include "markup/THTMLPicture.h"

#include "platform/Exception.h"
#include "platform/gui/DrawSurface.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <new>

namespace {

// Little-endian: bytes 0x40 0x01 give 64 + 256 = 320; a position past the end gives 0 instead of
// reading out of range.
int word16(const QByteArray& d, qsizetype at) {
    if (at + 1 >= d.size())
        return 0;
    return quint8(d[at]) | (quint8(d[at + 1]) << 8);
}

// The "GIF8" prefix covers both GIF87a and GIF89a.
bool isGif(const QByteArray& d) {
    return d.size() >= 5 && d.startsWith("GIF8");
}

// The Qt resource path for a name, compared without regard to case (markup hands names upper-cased).
QString findResource(QString name) {
    // Leading slashes are dropped so "/img/a.png" and "img/a.png" name the same resource.
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (name.isEmpty())
        return {};
    const QString exact = QStringLiteral(":/") + name;
    if (QFileInfo(exact).isFile())
        return exact;
    QString byFileName;
    // Walks the whole resource tree: a case-insensitive match of the full path returns at once,
    // while the first case-insensitive match of the bare file name is only kept as the fallback.
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // mid(2) drops the ":/" prefix so the comparison is against the path below the resource
        // root.
        if (QStringView(path).mid(2).compare(name, Qt::CaseInsensitive) == 0)
            return path;
        if (byFileName.isEmpty() && QFileInfo(path).fileName().compare(name, Qt::CaseInsensitive) == 0)
            byFileName = path;
    }
    return byFileName;
}

} // namespace

// Resetting frameCount_ makes FrameCount scan the new bytes; frame_ is kept, so a reload shows the
// same frame number.
void THTMLPicture::clear() {
    data_.clear();
    image_ = QImage();
    frameCount_.reset();
    screenWidth_ = screenHeight_ = frameLeft_ = frameTop_ = 0;
}

void THTMLPicture::setData(const QByteArray& data) {
    // Clearing first means a failed decode never pairs the old image with the new bytes; on
    // failure the new bytes are dropped too before the exception goes on, and OnChange fires only
    // on success.
    clear();
    data_ = data;
    try {
        decode();
    } catch (...) {
        clear();
        throw;
    }
    if (OnChange)
        OnChange(this);
}

void THTMLPicture::LoadFromFile(const QString& path) {
    // Only ordinary files of picture size: a device or an endless file named in markup must not hang.
    constexpr qint64 maxPictureBytes = 64 * 1024 * 1024;
    const QFileInfo info(path);
    QFile file(path);
    // isFile turns away devices and directories; the read asks for one byte over the limit, so a
    // file that has grown past it since the size check is still caught.
    if (!info.isFile() || info.size() > maxPictureBytes || !file.open(QIODevice::ReadOnly)) {
        clear();
        return;
    }
    try {
        const QByteArray data = file.read(maxPictureBytes + 1);
        if (data.size() > maxPictureBytes)
            throw Exception(QStringLiteral("Could not load image"));
        setData(data);
    } catch (...) {
        // A file that is not a picture just shows nothing.
        clear();
    }
}

void THTMLPicture::LoadFromStream(QIODevice& stream) {
    // Unlike LoadFromFile, decode failures reach the caller here as Exception.
    setData(stream.readAll());
}

void THTMLPicture::LoadFromBytes(const QByteArray& data) {
    setData(data);
}

void THTMLPicture::LoadFromResource(const QString& name) {
    const QString path = findResource(name);
    // An unknown name leaves the current picture as it was.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        LoadFromStream(file);
}

void THTMLPicture::LoadFromURL(const QString& url) {
    // The prefixes match without regard to case; 6 and 7 are their lengths. With Asynch on, an
    // address asked for while Busy leaves Source unchanged.
    if (url.startsWith(QLatin1String("RES://"), Qt::CaseInsensitive)) {
        Source = url;
        LoadFromResource(url.mid(6));
    } else if (url.startsWith(QLatin1String("FILE://"), Qt::CaseInsensitive)) {
        Source = url;
        LoadFromFile(url.mid(7));
    } else if (!Asynch) {
        Source = url;
    } else if (!Busy) {
        // No loader runs here: the picture stays empty.
        Source = url;
        Busy = true;
    }
}

void THTMLPicture::Assign(const THTMLPicture* other) {
    // Frame goes back to 1 before setData, so the copy decodes its first frame whatever frame the
    // other picture showed.
    frame_ = 1;
    if (!other || other->data_.isEmpty()) {
        clear();
        return;
    }
    setData(other->data_);
}

std::vector<qsizetype> THTMLPicture::frameStarts() const {
    std::vector<qsizetype> starts;
    if (!isGif(data_))
        return starts;
    const char* d = data_.constData();
    const qsizetype n = data_.size();
    // A graphic control extension (21 F9 04, five bytes) directly followed by an image descriptor.
    for (qsizetype i = 0; i + 9 < n; ++i)
        if (quint8(d[i]) == 0x21 && quint8(d[i + 1]) == 0xF9 && quint8(d[i + 2]) == 0x04 &&
            quint8(d[i + 8]) == 0x2C)
            starts.push_back(i);
    return starts;
}

int THTMLPicture::FrameCount() const {
    // A GIF whose bytes never show the pattern counts 0 frames and decodes as a single image.
    if (!frameCount_)
        frameCount_ = isGif(data_) ? int(frameStarts().size()) : -1;
    return *frameCount_;
}

void THTMLPicture::decode() {
    image_ = QImage();
    screenWidth_ = screenHeight_ = frameLeft_ = frameTop_ = 0;
    // Empty bytes throw before any reader is made, so setData with empty data clears and raises.
    if (data_.isEmpty())
        throw Exception(QStringLiteral("Empty image stream created"));
    QImage img;
    try {
        QBuffer buffer(&data_);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (!reader.canRead())
            throw Exception(QStringLiteral("Could not load image. Invalid format"));
        const std::vector<qsizetype> starts = frameStarts();
        if (!starts.empty()) {
            // The logical screen size sits at bytes 6 to 9, right after the six-byte signature.
            screenWidth_ = word16(data_, 6);
            screenHeight_ = word16(data_, 8);
            // frame_ is clamped to 1..count: frame 0 shows frame 1, frame 7 of 3 shows frame 3.
            // The descriptor starts 8 bytes after the extension, with left, top, width and height
            // at +1, +3, +5 and +7.
            const int wanted = std::clamp(frame_, 1, int(starts.size()));
            const qsizetype at = starts[size_t(wanted - 1)] + 8;
            const QRect frameRect(word16(data_, at + 1), word16(data_, at + 3), word16(data_, at + 5),
                                  word16(data_, at + 7));
            // Qt composes each frame over the earlier ones; read up to the wanted one and keep
            // the frame's own rectangle, which is drawn at the frame's offset.
            for (int i = 1; i <= wanted; ++i) {
                const QImage next = reader.read();
                if (next.isNull())
                    break;
                img = next;
            }
            if (!img.isNull()) {
                const QRect part = frameRect.intersected(img.rect());
                // Crops only to a proper, non-empty part: on a 100x80 screen, a 20x10 frame at
                // (30,40) becomes a 20x10 image with FrameLeft 30 and FrameTop 40; a full-screen
                // frame stays whole with offset 0.
                if (!part.isEmpty() && part != img.rect()) {
                    img = img.copy(part);
                    frameLeft_ = part.left();
                    frameTop_ = part.top();
                }
            }
        } else {
            img = reader.read();
        }
        // Other null reads fall through to the general "Could not load image" below.
        if (img.isNull() && reader.error() == QImageReader::UnsupportedFormatError)
            throw Exception(QStringLiteral("Could not load image. Invalid format"));
    } catch (const std::bad_alloc&) {
        throw Exception(QStringLiteral("Could not allocate memory for image"));
    }
    if (img.isNull())
        throw Exception(QStringLiteral("Could not load image"));
    // image_ was reset on entry, so it holds an image only after a decode that succeeded.
    image_ = img;
}

void THTMLPicture::SetFrame(int frame) {
    frame_ = frame;
    // Without bytes only the number is stored; the next setData decodes that frame.
    if (data_.isEmpty())
        return;
    // When decode throws, OnFrameChange is not raised and the picture is left empty.
    decode();
    if (OnFrameChange)
        OnFrameChange(this);
}

bool THTMLPicture::NextFrame() {
    const int count = FrameCount();
    if (Empty() || count < 2)
        return false;
    // Wraps round: with 3 frames it goes 1, 2, 3, 1. Non-GIF data counts -1 and never advances.
    SetFrame(frame_ >= count ? 1 : frame_ + 1);
    return true;
}

void THTMLPicture::Draw(IDrawSurface& surface, const TRect& rect) const {
    if (Empty())
        return;
    if (Stretch) {
        surface.StretchDrawImage(rect, image_);
        return;
    }
    const int ppx = surface.PixelsPerInchX();
    const int ppy = surface.PixelsPerInchY();
    // When not stretched only the top-left corner of rect is used; at 144 ppi a 100-pixel-wide
    // image is drawn 150 pixels wide.
    if (ppx == 96 && ppy == 96)
        surface.DrawImage(rect.Left, rect.Top, image_);
    else
        surface.StretchDrawImage(
            {rect.Left, rect.Top, rect.Left + Width() * ppx / 96, rect.Top + Height() * ppy / 96}, image_);
}
