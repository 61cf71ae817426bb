/*
 * Stores images at one fixed size, converting and scaling each as it is added, and cuts horizontal
 * strips into frames of that width.
 */
#include "platform/gui/TImageList.h"

int TImageList::Add(const QImage& image) {
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // An image of another size is stretched to fit, ignoring its aspect ratio.
    if (img.width() != width_ || img.height() != height_)
        img = img.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    images_.push_back(img);
    return Count() - 1;
}

int TImageList::AddStrip(const QImage& strip, TColor transparent) {
    if (strip.isNull() || width_ <= 0 || height_ <= 0)
        return 0;
    QImage img = strip.convertToFormat(QImage::Format_ARGB32);
    // System colours are not used as keys. Otherwise every pixel whose RGB equals the key,
    // whatever its alpha, becomes fully transparent.
    if (transparent != clNone && !IsSystemColor(transparent)) {
        const QRgb key = qRgb(ColorRed(transparent), ColorGreen(transparent), ColorBlue(transparent));
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                    line[x] = 0;
        }
    }
    int added = 0;
    // Only whole frames are taken, left to right. A 40-pixel strip with width 16 gives two images
    // and drops the last 8 columns.
    for (int x = 0; x + width_ <= img.width(); x += width_) {
        Add(img.copy(x, 0, width_, height_));
        ++added;
    }
    return added;
}

int TImageList::LoadStrip(const QString& path, TColor transparent) {
    return AddStrip(QImage(path), transparent);
}

QImage TImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return images_[static_cast<size_t>(index)];
}
