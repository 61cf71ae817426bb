/*
 * A tool dialog that hosts a nested TatVisualQuery for editing a query, above a separator line and
 * a row with Ok and Cancel buttons. The constructor builds this layout, turns on the builder's
 * auto-adjusted height and watches its resize events. The event filter then keeps the dialog
 * exactly as tall as the builder plus the line and button row. PlaceAt puts the dialog at a screen
 * point, or centres it on that screen when it would not fit there.
 */
#include "builder/TfmQueryEditor.h"

#include "builder/TatVisualQuery.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfmQueryEditor::TfmQueryEditor(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::Tool);
    setWindowTitle(QStringLiteral("Query for parameter editor"));
    resize(389, 170);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    visualQuery_ = new TatVisualQuery(this);
    // CurrentDefinition creates the first definition when none exists, so its title can be set at
    // once.
    visualQuery_->CurrentDefinition()->SetTitle(QStringLiteral("(New visual query)"));
    visualQuery_->SetResizeHeight(119);
    visualQuery_->SetSQLSyntax(ssCustom);
    layout->addWidget(visualQuery_, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    line_ = line;
    bottom_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(bottom_);
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->addStretch();
    QFont small(QStringLiteral("Small Fonts"));
    small.setPixelSize(9);
    ok_ = new QPushButton(QStringLiteral("&Ok"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    // Auto-default is off so that neither button becomes the default one that Enter would press
    // while typing in the builder.
    for (QPushButton* b : {ok_, cancel_}) {
        b->setFont(small);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addWidget(bottom_);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog's height follows the nested builder's as its content grows or shrinks.
    visualQuery_->SetAutoAdjustHeight(true);
    // Installing the filter routes the builder's Resize events through eventFilter below.
    visualQuery_->installEventFilter(this);
}

bool TfmQueryEditor::eventFilter(QObject* watched, QEvent* event) {
    // Once the layout has taken the builder's new height in (a smaller one included), the dialog
    // follows it: whatever else the dialog holds keeps its natural height.
    if (watched == visualQuery_ && event->type() == QEvent::Resize && isVisible())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // For example, a builder 119 high with a 3-pixel line hint and a 28-pixel
                // button-row hint gives 150.
                const int wanted =
                    visualQuery_->height() + line_->sizeHint().height() + bottom_->sizeHint().height();
                // Skipping an equal height avoids a needless resize and the events it would cause.
                if (wanted != height())
                    resize(width(), wanted);
            },
            Qt::QueuedConnection);
    // The event is never consumed; the builder still gets its Resize.
    return QDialog::eventFilter(watched, event);
}

void TfmQueryEditor::PlaceAt(const QPoint& screenPos) {
    QScreen* screen = QGuiApplication::screenAt(screenPos);
    // When no screen holds the point, the dialog's own screen is used instead.
    if (!screen)
        screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QRect wanted(screenPos, frameGeometry().size());
    // Any rectangle not wholly inside the available area is centred on it; with no valid area the
    // point is used unchanged.
    if (available.isValid() && !available.contains(wanted))
        wanted.moveCenter(available.center());
    move(wanted.topLeft());
}
