/*
 * Uses the system clipboard when the running application object is a QGuiApplication, and an
 * in-memory clipboard otherwise, behind one process-wide object.
 */
#include "editor/TMemoClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

class TSystemClipboard : public IMemoClipboard {
public:
    QString Text() const override {
        if (QClipboard* cb = clipboard())
            return cb->text();
        return fallback_.Text();
    }
    void SetText(const QString& text) override {
        if (QClipboard* cb = clipboard())
            cb->setText(text);
        else
            fallback_.SetText(text);
    }

private:
    static QClipboard* clipboard() {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                            : nullptr;
    }
    TMemoryClipboard fallback_;
};

} // namespace

IMemoClipboard& SystemClipboard() {
    // A function-local static: built on the first call and shared by every caller after it.
    static TSystemClipboard clipboard;
    return clipboard;
}
