/*
 * Holds a document's lines, its undo list (limit 100) and its styler. The styler is watched by
 * free notification, so its destruction nulls the pointer and tells the hooks. The read-only flag
 * lives in the attached editor, or in the saved state while no editor is attached.
 */
#include "editor/TAdvMemoSource.h"

#include "editor/TAdvCustomMemo.h"
#include "editor/TAdvCustomMemoStyler.h"

TAdvMemoSource::TAdvMemoSource() {
    undoList_.SetLimit(100);
}

TAdvMemoSource::~TAdvMemoSource() {
    if (editor_)
        editor_->SetMemoSource(nullptr);
    // Detaches first, so neither the editor nor the styler keeps a callback into this object.
    SetSyntaxStyler(nullptr);
}

void TAdvMemoSource::SetSyntaxStyler(TAdvCustomMemoStyler* styler) {
    if (styler_ == styler)
        return;
    if (styler_)
        styler_->RemoveFreeNotification(this);
    styler_ = styler;
    if (styler_)
        styler_->AddFreeNotification(this, [this] {
            styler_ = nullptr;
            if (hooks_)
                hooks_->DocumentStylerChanged();
        });
    if (hooks_)
        hooks_->DocumentStylerChanged();
}

bool TAdvMemoSource::ReadOnly() const {
    return editor_ ? editor_->ReadOnly() : saved_.ReadOnly;
}

void TAdvMemoSource::SetReadOnly(bool on) {
    if (editor_)
        editor_->SetReadOnly(on);
    else
        saved_.ReadOnly = on;
}
