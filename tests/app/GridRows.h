#pragma once

// Reading every row of the window's grid: the rows come from the worker, so each fetch is waited for.

#include "dataaccess/TDataSource.h"

#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

namespace qwtest {

inline void waitForGridRows(TDataSource& rows) {
    while (rows.Fetching()) {
        QSignalSpy arrived(&rows, &TDataSource::RowsArrived);
        if (!rows.Fetching())
            return;
        if (!arrived.wait(60000)) {
            ADD_FAILURE() << "the grid's rows did not arrive";
            return;
        }
    }
}

inline void fetchAllGridRows(TDataSource& rows) {
    waitForGridRows(rows);
    while (rows.canFetchMore({})) {
        rows.fetchMore({});
        waitForGridRows(rows);
    }
}

// A cell as the grid shows it, once its rows are back in memory.
inline QString gridCell(TDataSource& rows, int row, int column) {
    QString text = rows.data(rows.index(row, column)).toString();
    if (rows.Fetching()) {
        waitForGridRows(rows);
        text = rows.data(rows.index(row, column)).toString();
    }
    return text;
}

// Every row of the grid as it shows them, fetched to the end first.
inline QList<QStringList> allGridRows(TDataSource& rows, const QAbstractItemModel& grid) {
    fetchAllGridRows(rows);
    QList<QStringList> out;
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid.columnCount(); ++c)
            row << grid.index(r, c).data().toString();
        out << row;
    }
    return out;
}

} // namespace qwtest
