// The picture of the builder's widgets for the README. The test always builds and grabs the scene;
// with QW_WIDGETS_PICTURE set it also writes the picture there (from the source folder):
//   QW_WIDGETS_PICTURE=docs/widgets.png build/bin/test_widgets --gtest_filter=WidgetsPicture.*
#include "widgets/THTMListBox.h"
#include "widgets/TatParamTreeView.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage grabScene() {
    QWidget window;
    window.setStyleSheet(QStringLiteral("QWidget { background: white; }"));
    auto* layout = new QHBoxLayout(&window);
    auto* tree = new TatParamTreeView(&window);
    auto* list = new THTMListBox(&window);
    // With the stretch factors 3 and 1, the tree takes about three quarters of the 760-pixel width
    // and the list box takes the rest.
    layout->addWidget(tree, 3);
    layout->addWidget(list, 1);

    tree->SetItemHeight(20);
    tree->SetShowSelection(false);
    TTreeNode* tables = tree->AddChild(nullptr, QStringLiteral("<B>Source tables</B> ..."));
    tree->AddChild(tables, QStringLiteral("<A HREF=\"TNAM\" CLASS=\"MENU\">Orders</A> alias "
                                          "<A HREF=\"TALI\" CLASS=\"EDIT\">Orders</A>"));
    TTreeNode* fields = tree->AddChild(nullptr, QStringLiteral("<B>Data fields</B> ..."));
    tree->AddChild(fields, QStringLiteral("<A HREF=\"FKND\" CLASS=\"MENU\">Sum of</A> "
                                          "<A HREF=\"FTAL\" CLASS=\"MENU\">Orders</A>."
                                          "<A HREF=\"FNAM\" CLASS=\"MENU\">Freight</A> alias "
                                          "<A HREF=\"FALI\" CLASS=\"EDIT\">TotalFreight</A>, titled "
                                          "\"<A HREF=\"FDSP\" CLASS=\"EDIT\">Total freight</A>\""));
    TTreeNode* conditions = tree->AddChild(nullptr, QStringLiteral("<B>Filter conditions</B> ..."));
    TTreeNode* cond =
        tree->AddChild(conditions, QStringLiteral("<A HREF=\"CNT\" CLASS=\"MENU\">When</A> "
                                                  "<A HREF=\"CFLD\" CLASS=\"MENU\">Orders.ShipCountry</A> "
                                                  "<A HREF=\"COPR\" CLASS=\"MENU\">is equal to</A> "
                                                  "\"<A HREF=\"CVAL\" CLASS=\"EDIT\">France</A>\""));
    tree->FullExpand();

    list->AddItem(QStringLiteral("<B>Customers</B>"));
    list->AddItem(QStringLiteral("Employees"));
    list->AddItem(QStringLiteral("<B>Orders</B><BR><FONT color=\"clGray\">830 rows, "
                                 "<A HREF=\"tbl:Orders\">open</A></FONT>"));
    list->AddItem(QStringLiteral("Order Details"));
    list->AddItem(QStringLiteral("<I>Products</I>"));
    list->AddItem(QStringLiteral("Shippers"));
    // Index 2 is the third item, the two-line Orders entry with its grey link, so the picture
    // shows a selected multi-line item.
    list->SetItemIndex(2);

    window.resize(760, 200);
    window.show();
    // Without exposure there is nothing to grab, so the empty image returned here makes the test's
    // isNull assertion fail.
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    // The mouse on the condition's value shows the hover colours; the keyboard frame is on the
    // first anchor of the selected line.
    tree->SetSelected(cond);
    tree->setFocus();
    const TRect label = tree->LabelRect(cond);
    // The label's vertical middle, e.g. Top 40 and Bottom 60 give y = 50, is the row scanned for
    // the anchor.
    const int y = (label.Top + label.Bottom) / 2;
    // The scan walks the label one pixel at a time until the hit test reports the CVAL anchor. The
    // mouse then moves 4 pixels further right so it sits inside that anchor, not on its first
    // column. If no pixel hits CVAL, the mouse never moves and no hover is drawn.
    for (int x = label.Left; x < label.Right; ++x)
        if (tree->HitTestNode(cond, x, y).Href == QLatin1String("CVAL")) {
            QTest::mouseMove(tree->viewport(), {x + 4, y});
            break;
        }
    return window.grab().toImage();
}

TEST(WidgetsPicture, TreeAndListBoxGrabToAPicture) {
    const QImage img = grabScene();
    ASSERT_FALSE(img.isNull());
    // The window was resized to 760, and this bound checks the grab kept about that width.
    EXPECT_GE(img.width(), 700);
    // Anchors are drawn in their green, the hovered one on its green background.
    int green = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Each match adds 1. The white background and the grey text both fail this test, so
            // only strongly green pixels count.
            green += c.red() < 60 && c.green() > 100 && c.blue() < 60;
        }
    // More than 200 such pixels means the green anchors were actually drawn.
    EXPECT_GT(green, 200);
    const QString path = qEnvironmentVariable("QW_WIDGETS_PICTURE");
    // With the variable unset nothing is written. A failed save reports the path it tried.
    if (!path.isEmpty()) {
        EXPECT_TRUE(img.save(path)) << path.toStdString();
    }
}

} // namespace
