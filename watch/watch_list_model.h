#pragma once
// The grid of the watch list: row 0 is an empty row under the summary field,
// rows 1 … N hold row number, path and (for folder files) size. It is the
// only copy of the list; the watch cycle reads its entries.

#include <QAbstractTableModel>

#include "watch/watch_list.h"

namespace watch {

class WatchListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setEntries(std::vector<WatchEntry> entries);
    const std::vector<WatchEntry>& entries() const { return entries_; }
    // The text of a cell as the grid shows it (row 0 and cells past the list
    // are empty).
    QString cellText(int row, int column) const;

private:
    std::vector<WatchEntry> entries_;
};

}  // namespace watch
