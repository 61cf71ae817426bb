/*
 * Owns pictures keyed by their exact source address. GetPicture looks the address up and, on a
 * miss, adds a picture, loads it at once and records the address, so each address is loaded only
 * once, even when that load failed. Animate steps every held picture to its next frame.
 */
#include "markup/THTMLPictureCache.h"

#include "platform/Exception.h"

THTMLPicture* THTMLPictureCache::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return items_[size_t(index)].get();
}

THTMLPicture* THTMLPictureCache::AddPicture() {
    items_.push_back(std::make_unique<THTMLPicture>());
    return items_.back().get();
}

THTMLPicture* THTMLPictureCache::FindPicture(const QString& source) const {
    for (const auto& p : items_)
        if (p->Source == source)
            return p.get();
    return nullptr;
}

THTMLPicture* THTMLPictureCache::GetPicture(const QString& source) {
    if (THTMLPicture* found = FindPicture(source))
        return found;
    THTMLPicture* pic = AddPicture();
    pic->Asynch = false;
    try {
        pic->LoadFromURL(source);
    } catch (const Exception&) {
        // A resource that is not a picture stays an empty picture.
    }
    // Set again after a possible exception so the next lookup of this address always finds this
    // entry.
    pic->Source = source;
    return pic;
}

bool THTMLPictureCache::Animate() {
    bool changed = false;
    for (const auto& p : items_) {
        try {
            // NextFrame is called before the || so every picture advances even once one has
            // changed; a picture that fails to decode does not stop the rest.
            changed = p->NextFrame() || changed;
        } catch (const Exception&) {
        }
    }
    return changed;
}
