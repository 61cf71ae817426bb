#pragma once

#include <QComboBox>
#include <QTimer>
#include <QVariant>
#include <functional>

class TatComboBox;

enum class TQuickSearchMode { qsNone, qsInitial, qsFull };

// Which entry a quick search finds for `text` typed with the caret at `caret`, and the selection to
// show in it (start, length). index -1 when none.
struct TQuickSearchHit {
    int index = -1;
    int selStart = 0;
    int selLength = 0;
};
TQuickSearchHit QuickSearch(const QStringList& entries, const QString& text, int caret,
                            TQuickSearchMode mode);

// A drop-down list with incremental search; each entry carries an integer key, and KeyValue follows
// the chosen entry.
class TatComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TatComboBox(QWidget* parent = nullptr);

    void AddItem(const QString& text, int key) { addItem(text, key); }

    QVariant KeyValue();
    void SetKeyValue(const QVariant& value);
    TQuickSearchMode QuickSearchMode() const { return mode_; }
    void SetQuickSearchMode(TQuickSearchMode mode) { mode_ = mode; }
    bool KeyValueSearch() const { return keyValueSearch_; }
    void SetKeyValueSearch(bool on) { keyValueSearch_ = on; }
    int QuickSearchDelay() const { return searchTimer_.interval(); }
    void SetQuickSearchDelay(int ms) { searchTimer_.setInterval(std::max(0, ms)); }
    bool Autosize() const { return autosize_; }
    void SetAutosize(bool on);

    std::function<void(TatComboBox* Sender)> OnLoadItems;
    std::function<void(TatComboBox* Sender, int key, QString& text)> OnKeyValueNotFound;
    std::function<void(TatComboBox* Sender)> OnSetKeyValue;
    std::function<void(TatComboBox* Sender)> OnChangeItems;

    // Runs a search that waits for its delay at once (the timer calls it).
    void RunPendingSearch();
    bool SearchPending() const { return searchTimer_.isActive(); }

    void showPopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void search();
    void reloadItems();
    void followText();
    void itemsChanged();
    bool textIsNumber(int* value = nullptr) const;

    QVariant keyValue_;
    TQuickSearchMode mode_ = TQuickSearchMode::qsInitial;
    bool keyValueSearch_ = false;
    bool autosize_ = false;
    bool inSearch_ = false;
    QTimer searchTimer_;
};
