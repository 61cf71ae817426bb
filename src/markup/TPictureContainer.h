#pragma once

#include "markup/THTMLPicture.h"

#include <memory>
#include <vector>

// Pictures known by name, for markup sources without an address ("<IMG src=\"logo\">").
class TPictureContainer {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const QString& Names(int index) const;
    THTMLPicture* Items(int index) const;
    // Adds an empty picture under that name and returns it.
    THTMLPicture* AddPicture(const QString& name);
    // The picture of that name (case ignored), or null.
    THTMLPicture* FindPicture(const QString& name) const;
    // Moves every animated picture to its next frame; returns whether any changed.
    bool Animate();

private:
    struct Entry {
        QString name;
        std::unique_ptr<THTMLPicture> picture;
    };
    const Entry& at(int index) const;
    std::vector<Entry> items_;
};
