#pragma once

#include <QFrame>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A panel with a caption bar (bold text on the left) and a button that minimises the panel to its
// caption and restores it.
class TCaptionedPanel : public QFrame {
    Q_OBJECT
public:
    explicit TCaptionedPanel(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& caption);
    // The area below the caption where the panel's children go.
    QWidget* Body() const { return body_; }
    bool Minimized() const { return minimized_; }
    void SetMinimized(bool minimized);
    QToolButton* MinimizeButton() const { return button_; }

signals:
    void minimizedChanged(bool minimized);

private:
    void updateButton();

    QLabel* caption_;
    QToolButton* button_;
    QWidget* body_;
    bool minimized_ = false;
};
