#include "builder/TfmQueryEditor.h"

#include "builder/TatVisualQuery.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TfmQueryEditor::TfmQueryEditor(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::Tool);
    setWindowTitle(QStringLiteral("Query for parameter editor"));
    resize(389, 170);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    visualQuery_ = new TatVisualQuery(this);
    visualQuery_->CurrentDefinition()->SetTitle(QStringLiteral("(New visual query)"));
    visualQuery_->SetResizeHeight(119);
    visualQuery_->SetSQLSyntax(ssCustom);
    layout->addWidget(visualQuery_, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->addStretch();
    QFont small(QStringLiteral("Small Fonts"));
    small.setPixelSize(9);
    ok_ = new QPushButton(QStringLiteral("&Ok"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    for (QPushButton* b : {ok_, cancel_}) {
        b->setFont(small);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}
