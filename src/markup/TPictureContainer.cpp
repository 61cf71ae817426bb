/*
 * Owns pictures under names that are looked up without regard to case. Names and Items share one
 * bounds check that throws EListError with the index. Animate steps every picture to its next
 * frame, as the cache does.
 */
#include "markup/TPictureContainer.h"

#include "platform/Exception.h"

const TPictureContainer::Entry& TPictureContainer::at(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return items_[size_t(index)];
}

const QString& TPictureContainer::Names(int index) const {
    return at(index).name;
}

THTMLPicture* TPictureContainer::Items(int index) const {
    return at(index).picture.get();
}

THTMLPicture* TPictureContainer::AddPicture(const QString& name) {
    // Names are not checked on adding; when a name repeats, FindPicture returns the earlier entry.
    items_.push_back({name, std::make_unique<THTMLPicture>()});
    return items_.back().picture.get();
}

THTMLPicture* TPictureContainer::FindPicture(const QString& name) const {
    for (const auto& e : items_)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.picture.get();
    return nullptr;
}

bool TPictureContainer::Animate() {
    bool changed = false;
    for (const auto& e : items_) {
        try {
            // NextFrame runs before the ||, so every picture advances; a decoding failure in one
            // does not stop the others.
            changed = e.picture->NextFrame() || changed;
        } catch (const Exception&) {
        }
    }
    return changed;
}
