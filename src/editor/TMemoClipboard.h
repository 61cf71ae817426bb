#pragma once

#include <QString>

// Plain-text clipboard access, behind an interface so that tests use an in-memory one.
class IMemoClipboard {
public:
    virtual ~IMemoClipboard() = default;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
};

class TMemoryClipboard : public IMemoClipboard {
public:
    QString Text() const override { return text_; }
    void SetText(const QString& text) override { text_ = text; }

private:
    QString text_;
};

// The system clipboard when a GUI application runs, else a process-wide in-memory one.
IMemoClipboard& SystemClipboard();
