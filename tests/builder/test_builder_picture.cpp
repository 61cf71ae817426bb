/*
 * Sets up a visual query over the nwind connection whose current definition holds the
 * customer-orders query and two parameter definitions, applies it, selects one field line, and
 * grabs the window as an image. The image must match the window's size in device pixels and must
 * hold enough dark pixels to show it is not blank. It is saved as builder.png only when the
 * QW_PICTURE_DIR environment variable is non-empty; otherwise the test only checks the image.
 */
#include "BuilderTestUtil.h"
#include "NwindFixture.h"

#include "builder/TatVisualQuery.h"
#include "dataaccess/TADOQuery.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"
#include "widgets/TatParamTreeView.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace bqtest;

using BuilderPictureTest = qwtest::NwindTest;

// The README's picture of the builder: nwind.mdb with a joined, grouped query and its parameter editor.
// Written to QW_PICTURE_DIR when that is set (docs/ of the checkout), else only checked.
TEST_F(BuilderPictureTest, BuilderWithAJoinedQuery) {
    TatADODatabase database;
    database.SetConnection(connection_.get());
    TADOQuery target;
    ScriptedPrompts prompts;
    TatVisualQuery vq;
    vq.SetPrompts(&prompts);
    vq.SetSQLSyntax(ssAccessADO);
    vq.SetDatabase(&database);
    vq.SetTargetDataset(&target);
    // The current definition exists before any is added; its model gets a parameter condition
    // named "country", which the first parameter definition below matches by name.
    TatMetaSqlDef* def = vq.CurrentDefinition();
    def->SetTitle(QStringLiteral("Orders per customer"));
    buildCustomerOrders(*def->MetaSql());
    TatParamDef* country = def->ParamDefs().Add();
    country->SetName(QStringLiteral("country"));
    country->SetCaption(QStringLiteral("Country of the customer"));
    country->SetParamType(ptDistinctList);
    country->SetValue(QStringLiteral("Germany"));
    country->SetText(QStringLiteral("Germany"));
    TatParamDef* note = def->ParamDefs().Add();
    note->SetName(QStringLiteral("note"));
    note->SetCaption(QStringLiteral("Free text"));
    vq.resize(720, 560);
    vq.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&vq));
    // Applying runs the model into target; a prompt here would carry the failure's text, so the
    // asserts require no prompt and an open target.
    vq.ApplyChanges();
    ASSERT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    ASSERT_TRUE(target.Active());
    // Index 4 is the fifth field buildCustomerOrders adds (OCust, CCust, Country, Company,
    // Orders), so the order-count line is the selected one.
    vq.TreeView()->SetSelected(vq.TreeView()->FindNodeByData(def->MetaSql()->SQLFields()[4]));

    const QImage picture = vq.grab().toImage();
    // The grab is in device pixels: at a ratio of 2 the 720x560 window gives 1440x1120.
    ASSERT_EQ(picture.size(), vq.size() * picture.devicePixelRatio());
    // Not a blank image: the sentences put dark pixels on the light background.
    int dark = 0;
    // Every second pixel in each direction is sampled, a quarter of them; a gray level below 100
    // counts as dark, and more than 500 are needed.
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            dark += qGray(picture.pixel(x, y)) < 100;
    EXPECT_GT(dark, 500);

    const QString dir = qEnvironmentVariable("QW_PICTURE_DIR");
    if (!dir.isEmpty()) {
        // A failed save fails the test rather than leaving an old picture in place.
        ASSERT_TRUE(picture.save(QDir(dir).filePath(QStringLiteral("builder.png"))));
    }
}
