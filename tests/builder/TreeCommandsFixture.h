#pragma once

// A visual query over nwind.mdb worked with the mouse and the keyboard: popup menus are read and
// picked through their own events, modal dialogs are filled by a step that runs once they show.

#include "BuilderTestUtil.h"
#include "NwindFixture.h"

#include "builder/TatVisualQuery.h"
#include "dataaccess/TADOQuery.h"
#include "dialogs/TfmCustomEditor.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"
#include "widgets/TatParamTreeView.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace bqtest {

class TreeCommandsTest : public bqtest::VisualQueryOverNwind {
protected:
    void SetUp() override { makeVisualQuery(QSize(800, 900), true); }

    TatMetaSQL& model() { return *vq->CurrentDefinition()->MetaSql(); }
    TatParamTreeView* tree() { return vq->TreeView(); }
    QWidget* viewport() { return tree()->viewport(); }
    TTreeNode* lineOf(const void* item) {
        TTreeNode* n = tree()->FindNodeByData(item);
        EXPECT_NE(n, nullptr);
        return n;
    }
    // The line whose plain text starts with the prefix.
    TTreeNode* lineByText(const QString& prefix) {
        for (int i = 0; i < tree()->NodeCount(); ++i) {
            TTreeNode* n = tree()->NodeAt(i);
            if (DecodeMarkupText(StripMarkup(n->Text())).startsWith(prefix))
                return n;
        }
        ADD_FAILURE() << "no line " << prefix.toStdString();
        return nullptr;
    }
    TTreeNode* sectionLine(TQuerySection section) {
        return lineByText(TatQueryTreeBuilder::SectionCaption(section));
    }

    // A point on the line: on its state image, or on its label right of the text (no anchor there).
    QPoint onStateIcon(TTreeNode* line) {
        const TRect r = tree()->LabelRect(line);
        return {r.Left - 8, (r.Top + r.Bottom) / 2};
    }
    QPoint besideText(TTreeNode* line) {
        const QRect r = tree()->visualItemRect(line);
        return {std::min(r.right(), viewport()->width()) - 6, r.center().y()};
    }
    void click(TTreeNode* line, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_NE(line, nullptr);
        tree()->scrollToItem(line);
        QTest::mouseClick(viewport(), button, {}, besideText(line));
    }
    void rightClick(TTreeNode* line) {
        ASSERT_NE(line, nullptr);
        const QPoint at = besideText(line);
        QTest::mouseClick(viewport(), Qt::RightButton, {}, at);
        if (!shownPopup()) {
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
            QApplication::sendEvent(viewport(), &menuEvent);
        }
    }
    // Selects the line through the keyboard's target, then presses the key on the tree.
    void key(TTreeNode* line, Qt::Key k) {
        ASSERT_NE(line, nullptr);
        tree()->SetSelected(line);
        tree()->setFocus();
        QTest::keyClick(tree(), k);
    }

    static QString plain(QString caption) {
        caption.replace(QLatin1String("&&"), QString(QChar(1)));
        caption.remove(u'&');
        return caption.replace(QChar(1), u'&');
    }
    // The menu's entries: "-" for separators, "name>" for submenus followed by their entries indented.
    static QStringList entries(QMenu* menu, const QString& indent = {}) {
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                out << indent + u'-';
            } else if (a->menu()) {
                out << indent + plain(a->text()) + u'>';
                out << entries(a->menu(), indent + QStringLiteral("  "));
            } else {
                out << indent + plain(a->text()) + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
            }
        }
        return out;
    }
    QMenu* shownPopup() {
        QMenu* m = vq->PopupMenu();
        return m && m->isVisible() ? m : nullptr;
    }
    // Picks an entry of the shown popup by its path of captions, with the mouse and the keyboard.
    void choose(const QStringList& path) {
        QMenu* menu = shownPopup();
        ASSERT_NE(menu, nullptr) << "no popup for " << path.join(u'/').toStdString();
        for (int level = 0; level < path.size(); ++level) {
            QAction* found = nullptr;
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && plain(a->text()) == path[level])
                    found = a;
            ASSERT_NE(found, nullptr)
                << path[level].toStdString() << " not in " << entries(menu).join(u'|').toStdString();
            const QPoint at = menu->actionGeometry(found).center();
            if (found->menu()) {
                QTest::mouseMove(menu, at);
                menu->setActiveAction(found);
                QTest::keyClick(menu, Qt::Key_Right);
                menu = found->menu();
                ASSERT_TRUE(menu->isVisible()) << path[level].toStdString();
            } else {
                ASSERT_EQ(level, path.size() - 1);
                QTest::mouseClick(menu, Qt::LeftButton, {}, at);
            }
        }
    }
    // Runs the step on the dialog of that class once it shows modally, then presses its Ok button.
    // A dialog that stays open (a rule refused the input) is cancelled so that the test goes on.
    template <class D> void whenDialog(std::function<void(D&)> fill, bool pressOk = true) {
        dialogSeen = false;
        QTimer::singleShot(0, vq.get(), [this, fill, pressOk] {
            D* d = nullptr;
            for (D* candidate : vq->findChildren<D*>())
                if (candidate->isVisible())
                    d = candidate;
            if (!d) {
                ADD_FAILURE() << "the dialog did not open";
                if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    other->reject();
                return;
            }
            dialogSeen = true;
            fill(*d);
            // A further dialog opened by Ok would wait for input forever.
            QTimer::singleShot(0, vq.get(), [outer = QPointer<QDialog>(d)] {
                auto* nested = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (outer && outer->isVisible() && nested && nested != outer) {
                    ADD_FAILURE() << "a further dialog opened: " << nested->windowTitle().toStdString();
                    nested->reject();
                }
            });
            if (pressOk)
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open: "
                              << (prompts.shown.isEmpty() ? std::string()
                                                          : prompts.shown.last().text.toStdString());
                d->reject();
            }
        });
    }
    void fire() { fireApply(*vq); }
    QList<QStringList> targetRows() { return rowsOf(target); }
    QString selectList() { return model().SQL().section(QStringLiteral("FROM"), 0, 0).simplified(); }

    bool dialogSeen = false;
};

} // namespace bqtest
