#pragma once

#include "platform/TRect.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

class IDrawSurface;
class QIODevice;

// A picture named in markup: keeps the image's raw bytes and the decoded image (BMP, JPEG, PNG, GIF,
// ICO through Qt's image readers). Multi-frame GIFs show frame `Frame` (from 1).
// Sources: "RES://name" (the program's Qt resources, name case ignored) and "FILE://path". Other
// addresses are remembered as the source and stay empty: pictures are never fetched from a network.
class THTMLPicture {
public:
    THTMLPicture() = default;
    THTMLPicture(const THTMLPicture&) = delete;
    THTMLPicture& operator=(const THTMLPicture&) = delete;

    // Any failure leaves the picture empty; nothing is raised.
    void LoadFromFile(const QString& path);
    // Reads all bytes and decodes them; decoding failures raise Exception with their message and
    // leave the picture empty.
    void LoadFromStream(QIODevice& stream);
    void LoadFromBytes(const QByteArray& data);
    // Loads the Qt resource of that name when the program has one; otherwise nothing changes.
    void LoadFromResource(const QString& name);
    void LoadFromURL(const QString& url);
    // Copies another picture's bytes (none clears the picture); frame count and Frame start over.
    void Assign(const THTMLPicture* other);

    bool Empty() const { return image_.isNull(); }
    const QByteArray& Data() const { return data_; }
    // The decoded image of the current frame (null when empty).
    const QImage& Image() const { return image_; }

    // Size of the decoded image in pixels at 96 per inch; 0 when nothing is decoded.
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    // A GIF's logical screen size when it has one, else Width and Height.
    int FrameWidth() const { return screenWidth_ ? screenWidth_ : Width(); }
    int FrameHeight() const { return screenHeight_ ? screenHeight_ : Height(); }
    // Offset of the current frame inside the logical screen.
    int FrameLeft() const { return frameLeft_; }
    int FrameTop() const { return frameTop_; }
    // Frames of a GIF (graphic control extensions followed by an image); -1 for other data.
    int FrameCount() const;

    int Frame() const { return frame_; }
    void SetFrame(int frame);
    // Shows the next frame of an animated picture, back to the first after the last.
    // Returns whether the frame changed.
    bool NextFrame();

    // Draws into `rect`: stretched with Stretch, else at the top-left corner at natural size.
    void Draw(IDrawSurface& surface, const TRect& rect) const;

    bool Stretch = false;
    QString Source;     // the address it was loaded from
    bool Busy = false;  // a background load was asked for (none runs in this program)
    bool Asynch = true; // other addresses would load in the background

    std::function<void(THTMLPicture*)> OnFrameChange;
    std::function<void(THTMLPicture*)> OnChange;
    // Kept for layouts that set them; never raised, as nothing is downloaded.
    std::function<void(THTMLPicture*, qint64 size, qint64 total)> OnDownLoadProgress;
    std::function<void(THTMLPicture*, bool& cancel)> OnDownLoadCancel;
    std::function<void(THTMLPicture*)> OnDownLoadComplete;
    std::function<void(THTMLPicture*, const QString& error)> OnDownLoadError;

private:
    void setData(const QByteArray& data);
    void decode();
    void clear();
    // Offsets of the graphic control extensions that start frames.
    std::vector<qsizetype> frameStarts() const;

    QByteArray data_;
    QImage image_;
    int frame_ = 1;
    mutable std::optional<int> frameCount_;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    int frameLeft_ = 0;
    int frameTop_ = 0;
};
