#pragma once

#include "dataaccess/TField.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <memory>
#include <vector>

class SqlCursor;
struct sqlite3;

// Base of the data sets (query and table): an open data set has fields and a current row, moved
// forward with Next. Only the current row is held in memory. A QObject so that data sources and
// other holders of a reference see it go away.
class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(QObject* parent = nullptr);
    ~TDataSet() override;

    // Runs the data set's statement and positions on the first row. Throws on failure.
    void Open();
    void Close();
    bool Active() const { return cursor_ != nullptr; }
    void SetActive(bool value);

    // While disabled (counted), attached data sources ignore changes; they refresh on the last Enable.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    // Throws EListError when out of range.
    TField* Fields(int index) const;
    // Throws when there is no such field (names compare ignoring case).
    TField* FieldByName(const QString& name) const;
    TField* FindField(const QString& name) const;

    // True when the current position is past the last row (at once for an empty result).
    bool Eof() const;
    void Next();
    // Runs the statement again and positions on the first row.
    void First();

    // A second cursor over the same rows, independent of this data set's position. Null when closed.
    std::unique_ptr<SqlCursor> OpenCursor() const;

    // The engine the open data set's statement runs on; null when closed.
    sqlite3* Database() const;

    // Value of column `index` in the current row (null past the end).
    QVariant CurrentValue(int index) const;

signals:
    // After opening and before closing.
    void AfterOpen();
    void BeforeClose();
    // Display labels or other field presentation changed.
    void FieldsChanged();
    // The last EnableControls: attached controls refresh from the current state.
    void ControlsEnabled();

protected:
    // Prepares the statement behind the data set (not yet stepped). Throws on failure.
    virtual std::unique_ptr<SqlCursor> CreateCursor() = 0;
    virtual void DoAfterClose() {}

private:
    friend class TField;
    void notifyFieldsChanged();
    void readRow();

    std::unique_ptr<SqlCursor> cursor_;
    std::vector<std::unique_ptr<TField>> fields_;
    std::vector<QVariant> row_;
    bool eof_ = true;
    int disableCount_ = 0;
};
