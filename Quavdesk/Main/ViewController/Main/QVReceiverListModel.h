#pragma once

#include <QAbstractListModel>
#include <QList>

#include "DeviceInformation.h"

// The receivers the list shows, one row each, in the casting library's order.
// A new list from the library is followed row by row: a receiver that left
// is removed, a new one inserted, one that moved is moved and one whose name
// changed is told as changed; the model is never reset, so the view keeps
// its rows, its scroll position and the pointer's row across changes.
// A receiver is known by its address.
//
// Roles: the display role is the receiver's name, AddressRole its address.
class QVReceiverListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        AddressRole = Qt::UserRole + 1,
    };

    explicit QVReceiverListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QList<DeviceInformation> devices() const { return m_devices; }
    // The receiver of `row`; an empty one past the end.
    DeviceInformation deviceAt(int row) const;
    void setDevices(const QList<DeviceInformation> &devices);

private:
    // The first row from `from` on with that address; -1 when none.
    int rowOfAddress(const QString &address, int from) const;

    QList<DeviceInformation> m_devices;
};
