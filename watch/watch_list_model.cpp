/*
 * Presents the watch entries as a read-only table of three columns, with data() passing display
 * requests on to cellText(). Row numbers run one ahead of the vector's indices.
 */
#include "watch/watch_list_model.h"

namespace watch {

int WatchListModel::rowCount(const QModelIndex& parent) const
{
    // Three entries give four rows; a valid parent gives none, as table cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size()) + 1;
}

int WatchListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QString WatchListModel::cellText(int row, int column) const
{
    if (row < 1 || row > static_cast<int>(entries_.size())) return QString();
    const WatchEntry& entry = entries_[row - 1];
    switch (column) {
    case 0: return QString::number(row);
    case 1: return entry.path;
    case 2: return entry.size < 0 ? QString() : QString::number(entry.size);
    }
    return QString();
}

QVariant WatchListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return cellText(index.row(), index.column());
}

void WatchListModel::setEntries(std::vector<WatchEntry> entries)
{
    // Attached views drop their old indexes through the reset, so the swap must stay inside it.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

}  // namespace watch
