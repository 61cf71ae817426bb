#pragma once

#include "editor/TCharStyle.h"
#include "editor/TFreeNotifier.h"
#include "platform/TOwnedCollection.h"

#include <QChar>
#include <QString>
#include <QStringList>

class TAdvCustomMemo;
class TAdvCustomMemoStyler;

enum class TStyleType { stKeyword, stBracket, stSymbol };

// Only colour and style are used when drawing; face and size come from the editor.
struct TMemoFont {
    QString Name = QStringLiteral("Courier New");
    int Size = 8;
    TColor Color = clBlack;
    TFontStyles Style = 0;
};

// One element style: a keyword list, a quoted-run bracket pair, or a set of delimiter symbols.
class TElementStyle : public TCollectionItem {
public:
    const QStringList& KeyWords() const { return keyWords_; }
    void SetKeyWords(const QStringList& words) {
        keyWords_ = words;
        sortedMode_ = -1;
    }
    // Lower-cases the words unless case-sensitive, then sorts them for bisection.
    void PrepareKeyWords(bool caseSensitive);
    // Bisects the sorted list; `word` must already be lower case unless case-sensitive.
    bool IsKeyWord(QStringView word, bool caseSensitive) const;

    TMemoFont Font;
    TColor BGColor = clWhite;
    TStyleType StyleType = TStyleType::stKeyword;
    QChar BracketStart;
    QChar BracketEnd;
    QString Symbols;
    QString Info;

private:
    void sortFor(bool caseSensitive) const;

    mutable QStringList keyWords_;
    mutable int sortedMode_ = -1; // -1 unsorted, 0 sorted ignoring case, 1 sorted by case
};

// The styler's element styles; their index is the style index of a run.
class TElementStyles : public TOwnedCollection<TElementStyle, TAdvCustomMemoStyler> {
public:
    using TOwnedCollection::TOwnedCollection;
    // The editor that uses these styles last (new items take its background).
    TAdvCustomMemo* Memo = nullptr;
    // Set whenever an item is destroyed.
    bool ItemDestroyed = false;

protected:
    void Notify(TCollectionItem* item, TCollectionNotification action) override;
};

struct THintParameter {
    TColor TextColor = clBlack;
    TColor BkColor = clInfoBk;
    QString HintCharStart = QStringLiteral("(");
    QString HintCharEnd = QStringLiteral(")");
    QString HintCharDelimiter = QStringLiteral(";");
    QString HintCharWriteDelimiter = QStringLiteral(",");
    QStringList Parameters;
};

// Tells an editor how to colour its text.
class TAdvCustomMemoStyler : public TFreeNotifier {
public:
    TAdvCustomMemoStyler();
    ~TAdvCustomMemoStyler() override;

    TElementStyles& AllStyles() { return allStyles_; }
    const TElementStyles& AllStyles() const { return allStyles_; }

    QString LineComment;
    QString MultiCommentLeft;
    QString MultiCommentRight;
    TCharStyle CommentStyle{clSilver, clWhite, fsItalic};
    TCharStyle NumberStyle{clNavy, clWhite, fsBold};
    QStringList AutoCompletion;
    THintParameter HintParameter;
    QString Description;
    QString Filter;
    QString DefaultExtension;
    QString StylerName;
    QString Extensions;

    static const QString& NumberChars();

    // 1 = CommentStyle, 2 = NumberStyle.
    virtual void SetStyle(int index, const TCharStyle& style);
    // Custom keyword drawing; nothing by default.
    virtual void DrawKeyword() {}

    // After loading persisted settings: a styler whose stored form carried no style list of its own
    // keeps no built-in styles.
    void Loaded();

private:
    TElementStyles allStyles_{this};
};
