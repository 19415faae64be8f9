/*
 * Holds the receivers as a flat list model with one row per DeviceInformation: the name as display
 * text and the IP under AddressRole. setDevices turns the current rows into a new list, matching
 * rows by IP. Devices that left are removed, new ones inserted, moved ones moved, and changed ones
 * reported through dataChanged, so attached views update row by row rather than through a reset.
 */
#include "Main/ViewController/Main/QVReceiverListModel.h"

#include <QSet>

QVReceiverListModel::QVReceiverListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int QVReceiverListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant QVReceiverListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and ones from another model before the row is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DeviceInformation &device = m_devices.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return device.deviceName();
    case AddressRole: return device.deviceIP();
    default: return {};
    }
}

DeviceInformation QVReceiverListModel::deviceAt(int row) const
{
    // A row outside the list gives a default-constructed device, never an out-of-range read.
    return row >= 0 && row < m_devices.size() ? m_devices.at(row) : DeviceInformation();
}

int QVReceiverListModel::rowOfAddress(const QString &address, int from) const
{
    // Returns the first match at or after `from`, or -1 when none.
    for (int row = from; row < m_devices.size(); ++row) {
        if (m_devices.at(row).deviceIP() == address)
            return row;
    }
    return -1;
}

void QVReceiverListModel::setDevices(const QList<DeviceInformation> &devices)
{
    // Receivers that left go first, a run of neighbours at a time.
    QSet<QString> staying;
    for (const DeviceInformation &device : devices)
        staying.insert(device.deviceIP());
    // Walks from the end so removals never shift rows not yet visited. For old rows A, B, C, D
    // where only B and C left, last reaches 2, first runs back to 1, and rows 1 to 2 go in a
    // single removal.
    for (int last = int(m_devices.size()) - 1; last >= 0; --last) {
        if (staying.contains(m_devices.at(last).deviceIP()))
            continue;
        int first = last;
        while (first > 0 && !staying.contains(m_devices.at(first - 1).deviceIP()))
            --first;
        beginRemoveRows({}, first, last);
        m_devices.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
    // Then the new order, row by row: rows above `row` already match.
    for (int row = 0; row < devices.size(); ++row) {
        const DeviceInformation &device = devices.at(row);
        // The search starts at `row`, so rows already placed are never taken twice. When an
        // address occurs twice, the first copy at or after `row` is used.
        const int at = rowOfAddress(device.deviceIP(), row);
        if (at < 0) {
            beginInsertRows({}, row, row);
            m_devices.insert(row, device);
            endInsertRows();
            continue;
        }
        if (at != row) {
            // The match always lies below `row`, so this moves a row up and `row` is a valid
            // destination for beginMoveRows.
            beginMoveRows({}, at, at, {}, row);
            m_devices.move(at, row);
            endMoveRows();
        }
        // Same address, different contents: the row is replaced and only its own change is
        // reported.
        if (!(m_devices.at(row) == device)) {
            m_devices[row] = device;
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed);
        }
    }
    // An address listed twice before and once now leaves its spare rows at
    // the end.
    if (m_devices.size() > devices.size()) {
        beginRemoveRows({}, int(devices.size()), int(m_devices.size()) - 1);
        m_devices.resize(devices.size());
        endRemoveRows();
    }
}
