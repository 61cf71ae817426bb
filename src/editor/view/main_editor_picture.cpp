// Draws the editor as the README shows it (coloured SQL, a selection, the completion list) under
// the offscreen platform and saves it as a PNG: editor_picture <file.png>.
#include "editor/TAdvSQLMemoStyler.h"
#include "editor/view/TAdvMemo.h"
#include "editor/view/TAdvMemoPopups.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_picture <file.png>\n");
        return 2;
    }
    TAdvSQLMemoStyler styler;
    TAdvMemo memo;
    memo.SetSyntaxStyles(&styler);
    memo.resize(640, 300);
    memo.SetLines({
        "' Orders shipped to Germany, newest first",
        "SELECT o.OrderID, c.CompanyName, o.OrderDate, o.Freight",
        "  FROM Orders o INNER JOIN Customers c ON o.CustomerID = c.CustomerID",
        "  WHERE c.Country = \"Germany\" AND o.Freight > 12.5",
        "  { totals are checked by the nightly job }",
        "  ORDER BY o.OrderDate DESC;",
        "",
        "SELECT Orders",
    });
    memo.SetDatabaseEntries({"Orders", "Customers", "Products"}, [](const QString& table) {
        return table == QLatin1String("Orders")
                   ? QStringList{"OrderID", "CustomerID", "EmployeeID", "OrderDate", "ShipCity", "Freight"}
                   : QStringList{};
    });
    memo.show();
    memo.activateWindow();
    memo.setFocus();
    QApplication::processEvents();
    // The list opens as it does after typing the dot and the delay.
    memo.CaretTo(13, 7);
    memo.ResetSelection();
    QKeyEvent dot(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    QApplication::sendEvent(&memo, &dot);
    QMetaObject::invokeMethod(memo.CompletionTimer(), "timeout");
    memo.SetSelection(7, 1, 19, 1);
    QApplication::processEvents();

    QImage image(memo.size() * memo.devicePixelRatio(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(memo.devicePixelRatio());
    {
        // Painted as focused, so that the selection shows.
        memo.setFocus();
        QPainter p(&image);
        memo.render(&p);
        if (TAdvAutoform* popup = memo.CompletionPopup(); popup && popup->isVisible())
            popup->render(&p, memo.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))));
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
