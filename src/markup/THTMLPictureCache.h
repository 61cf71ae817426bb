#pragma once

#include "markup/THTMLPicture.h"

#include <memory>
#include <vector>

// The pictures a control has met in its markup, by source address. Owns them.
class THTMLPictureCache {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    THTMLPicture* Items(int index) const;
    THTMLPicture* AddPicture();
    // The picture whose source equals `source` exactly, or null.
    THTMLPicture* FindPicture(const QString& source) const;
    // The cached picture for an address, loading it (without any background loader) the first time.
    THTMLPicture* GetPicture(const QString& source);
    void Clear() { items_.clear(); }
    // Moves every animated picture to its next frame; returns whether any changed.
    bool Animate();

private:
    std::vector<std::unique_ptr<THTMLPicture>> items_;
};
