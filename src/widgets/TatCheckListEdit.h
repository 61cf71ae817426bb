#pragma once

#include "platform/TColor.h"

#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QFrame;
class QListWidget;
class QToolButton;
class TatCheckListEdit;

enum class TatDropDirection { ddDown, ddUp };

// Which checks a text like "[a,b]" stands for. The body between the start and end characters is cut
// only at delimiters that separate known items, so an item whose own text holds the delimiter or
// the end character is still found. `toItem` maps a part to an item text (identity when unset).
// Returns one flag per item.
QList<bool> CheckListFromText(const QStringList& items, const QString& text, QChar start, QChar end,
                              QChar delimiter, const std::function<QString(const QString&)>& toItem = {});

// Where the drop-down opens: up when it would pass the screen's bottom, then down again when going
// up would pass the top.
TatDropDirection EffectiveDropDirection(TatDropDirection wanted, int controlScreenTop, int dropHeight,
                                        int screenHeight);

// A read-only edit box whose drop-down shows a list of check boxes; the text lists the checked items
// as "[a,b]".
class TatCheckListEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TatCheckListEdit(QWidget* parent = nullptr);
    ~TatCheckListEdit() override;

    QStringList Items() const { return items_; }
    void SetItems(const QStringList& items);
    // Throws std::out_of_range("Index out of bounds") for an index outside the items.
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    // Low two bits: 1 checked, 2 grayed; bit 3: checked.
    int State(int index) const { return states_.value(index); }

    // The joined text; setting it checks the items it names.
    QString Text() const { return text(); }
    void SetText(const QString& text);

    int DropWidth() const { return dropWidth_; }
    void SetDropWidth(int w) { dropWidth_ = w; }
    int DropHeight() const { return dropHeight_; }
    void SetDropHeight(int h) { dropHeight_ = h; }
    int DropColumns() const { return dropColumns_; }
    void SetDropColumns(int n) { dropColumns_ = n; }
    TColor DropColor() const { return dropColor_; }
    void SetDropColor(TColor c) { dropColor_ = c; }
    bool DropFlat() const { return dropFlat_; }
    void SetDropFlat(bool on) { dropFlat_ = on; }
    QFont DropFont() const { return dropFont_; }
    void SetDropFont(const QFont& f) { dropFont_ = f; }
    TatDropDirection DropDirection() const { return dropDirection_; }
    void SetDropDirection(TatDropDirection d) { dropDirection_ = d; }
    bool DropSorted() const { return dropSorted_; }
    void SetDropSorted(bool on) { dropSorted_ = on; }
    bool AutoDropWidthSize() const { return autoDropWidthSize_; }
    void SetAutoDropWidthSize(bool on) { autoDropWidthSize_ = on; }
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool on) { editorEnabled_ = on; }
    QString TextStartChar() const { return start_; }
    void SetTextStartChar(const QString& c);
    QString TextEndChar() const { return end_; }
    void SetTextEndChar(const QString& c);
    QString TextDelimiter() const { return delimiter_; }
    void SetTextDelimiter(const QString& c);
    QString Version() const { return QStringLiteral("1.0.0.0"); }

    std::function<void(TatCheckListEdit* Sender)> OnClose;
    std::function<void(TatCheckListEdit* Sender)> OnClickBtn;
    std::function<void(TatCheckListEdit* Sender, QString& text)> OnTextToCheckListItem;
    std::function<void(TatCheckListEdit* Sender, QString& text)> OnCheckListItemToText;

    void DropDown();
    void CloseUp();
    bool IsDropped() const { return drop_ != nullptr; }
    QListWidget* DropList() const { return list_; }
    QToolButton* DropButton() const { return button_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buttonClicked();
    void readText();
    void writeText();
    QChar startChar() const { return start_.isEmpty() ? QChar() : start_.at(0); }
    QChar endChar() const { return end_.isEmpty() ? QChar() : end_.at(0); }
    QChar delimiterChar() const { return delimiter_.isEmpty() ? QChar(',') : delimiter_.at(0); }

    QStringList items_;
    QList<int> states_;
    int dropWidth_ = 0;
    int dropHeight_ = 100;
    int dropColumns_ = 0;
    TColor dropColor_ = clWindow;
    bool dropFlat_ = true;
    QFont dropFont_;
    TatDropDirection dropDirection_ = TatDropDirection::ddDown;
    bool dropSorted_ = false;
    bool autoDropWidthSize_ = false;
    bool editorEnabled_ = true;
    QString start_ = QStringLiteral("[");
    QString end_ = QStringLiteral("]");
    QString delimiter_ = QStringLiteral(",");
    bool closedByButton_ = false;

    QToolButton* button_ = nullptr;
    QPointer<QFrame> drop_;
    QListWidget* list_ = nullptr;
    QList<int> dropOrder_; // item index of each list row
};
