/*
 * Keeps each element style's keyword list sorted for bisection, either case-sensitively or not,
 * and records which order it is in so that a lookup asking for the other order sorts it again. The
 * style collection gives each added item the attached editor's background colour, or white when
 * there is no editor. It also records any deletion in ItemDestroyed, which Loaded reads before
 * deciding whether to empty the list.
 */
#include "editor/TAdvCustomMemoStyler.h"

#include "editor/TAdvCustomMemo.h"

#include <algorithm>

void TElementStyle::PrepareKeyWords(bool caseSensitive) {
    // Lower-casing can break the current order, so the mode is reset first. This forces sortFor to
    // sort again even when the sensitivity is unchanged.
    sortedMode_ = -1;
    if (!caseSensitive)
        for (QString& w : keyWords_)
            w = w.toLower();
    sortFor(caseSensitive);
}

void TElementStyle::sortFor(bool caseSensitive) const {
    const int mode = caseSensitive ? 1 : 0;
    // Repeated lookups with unchanged sensitivity cost only the bisection.
    if (sortedMode_ == mode)
        return;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    std::sort(keyWords_.begin(), keyWords_.end(),
              [cs](const QString& a, const QString& b) { return a.compare(b, cs) < 0; });
    sortedMode_ = mode;
}

bool TElementStyle::IsKeyWord(QStringView word, bool caseSensitive) const {
    // The editor's case sensitivity may have changed since the list was prepared.
    sortFor(caseSensitive);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Uses the same comparison as the sort, so a sorted list such as "begin", "end" bisects
    // correctly to "end" for the word "end".
    auto it =
        std::lower_bound(keyWords_.cbegin(), keyWords_.cend(), word,
                         [cs](const QString& a, QStringView b) { return QStringView(a).compare(b, cs) < 0; });
    return it != keyWords_.cend() && QStringView(*it).compare(word, cs) == 0;
}

void TElementStyles::Notify(TCollectionItem* item, TCollectionNotification action) {
    if (action == TCollectionNotification::cnAdded)
        static_cast<TElementStyle*>(item)->BGColor = Memo ? Memo->BkColor() : clWhite;
    else if (action == TCollectionNotification::cnDeleting)
        ItemDestroyed = true;
}

TAdvCustomMemoStyler::TAdvCustomMemoStyler() = default;
TAdvCustomMemoStyler::~TAdvCustomMemoStyler() = default;

const QString& TAdvCustomMemoStyler::NumberChars() {
    static const QString chars = QStringLiteral("+-.0123456789");
    return chars;
}

void TAdvCustomMemoStyler::SetStyle(int index, const TCharStyle& style) {
    if (index == 1)
        CommentStyle = style;
    else if (index == 2)
        NumberStyle = style;
}

void TAdvCustomMemoStyler::Loaded() {
    if (!allStyles_.ItemDestroyed)
        allStyles_.Clear();
}
