/*
 * Builds a framed panel from a caption bar and a body widget stacked vertically. The bar's tool
 * button toggles the minimised state. That state hides or shows the body, refreshes the button's
 * icon and tooltip, and emits minimizedChanged. The child widgets are created without parents and
 * are reparented to the panel when the layouts take them.
 */
#include "widgets/TCaptionedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TCaptionedPanel::TCaptionedPanel(const QString& caption, QWidget* parent)
    : QFrame(parent), caption_(new QLabel(caption)), button_(new QToolButton), body_(new QWidget) {
    setFrameShape(QFrame::StyledPanel);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("captionBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Mid);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 2, 2);
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    barLayout->addWidget(caption_, 1);
    button_->setAutoRaise(true);
    button_->setFocusPolicy(Qt::TabFocus);
    barLayout->addWidget(button_);
    // Toggles through SetMinimized so the body, the button and the signal stay in step.
    connect(button_, &QToolButton::clicked, this, [this] { SetMinimized(!minimized_); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(body_, 1);
    // Sets the icon and tooltip for the initial, not minimised state.
    updateButton();
}

QString TCaptionedPanel::Caption() const {
    return caption_->text();
}

void TCaptionedPanel::SetCaption(const QString& caption) {
    caption_->setText(caption);
}

void TCaptionedPanel::SetMinimized(bool minimized) {
    // Setting the current state again returns early and emits nothing.
    if (minimized == minimized_)
        return;
    minimized_ = minimized;
    body_->setVisible(!minimized);
    updateButton();
    emit minimizedChanged(minimized);
}

void TCaptionedPanel::updateButton() {
    button_->setIcon(
        style()->standardIcon(minimized_ ? QStyle::SP_TitleBarMaxButton : QStyle::SP_TitleBarMinButton));
    button_->setToolTip(minimized_ ? tr("Restore") : tr("Minimise"));
}
