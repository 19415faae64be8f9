// The receiver list's model as the library's lists come: each change told
// as the rows it touches (never a reset), for views that keep their rows.

#include "Main/ViewController/Main/QVReceiverListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

DeviceInformation receiver(const char *name, int host)
{
    return DeviceInformation(QStringLiteral("10.4.0.%1").arg(host), QString::fromLatin1(name));
}

const DeviceInformation Alpha = receiver("Alpha", 1);
const DeviceInformation Beta = receiver("Beta", 2);
const DeviceInformation Gamma = receiver("Gamma", 3);
const DeviceInformation Delta = receiver("Delta", 4);

class ReceiverListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checks every signal against the model's state as it is emitted.
        tester =
            std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (auto *spy : {&inserted, &removed, &moved, &changed, &reset})
            spy->clear();
    }

    // The signals one change gave, as "insert 1-1" and the like.
    QStringList told()
    {
        QStringList what;
        for (const QList<QVariant> &call : std::as_const(inserted))
            what << QStringLiteral("insert %1-%2").arg(call.at(1).toInt()).arg(call.at(2).toInt());
        for (const QList<QVariant> &call : std::as_const(removed))
            what << QStringLiteral("remove %1-%2").arg(call.at(1).toInt()).arg(call.at(2).toInt());
        for (const QList<QVariant> &call : std::as_const(moved))
            what << QStringLiteral("move %1 to %2").arg(call.at(1).toInt()).arg(call.at(4).toInt());
        for (const QList<QVariant> &call : std::as_const(changed))
            what << QStringLiteral("change %1-%2")
                        .arg(call.at(0).toModelIndex().row())
                        .arg(call.at(1).toModelIndex().row());
        for (int i = 0; i < reset.size(); ++i)
            what << QStringLiteral("reset");
        for (auto *spy : {&inserted, &removed, &moved, &changed, &reset})
            spy->clear();
        return what;
    }

    void expectRows(const QList<DeviceInformation> &devices)
    {
        ASSERT_EQ(model.rowCount(), devices.size());
        for (int row = 0; row < devices.size(); ++row) {
            const QModelIndex index = model.index(row);
            EXPECT_EQ(index.data().toString(), devices.at(row).deviceName()) << row;
            EXPECT_EQ(index.data(QVReceiverListModel::AddressRole).toString(), devices.at(row).deviceIP()) << row;
            EXPECT_EQ(model.deviceAt(row), devices.at(row)) << row;
        }
        EXPECT_EQ(model.devices(), devices);
    }

    QVReceiverListModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy moved{&model, &QAbstractItemModel::rowsMoved};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy reset{&model, &QAbstractItemModel::modelReset};
};

} // namespace

TEST_F(ReceiverListModelTest, ReceiversComingAndGoingAreToldAsTheirRowsOnly)
{
    model.setDevices({Alpha, Gamma});
    EXPECT_EQ(told(), (QStringList{"insert 0-0", "insert 1-1"}));
    expectRows({Alpha, Gamma});

    // One more in the middle: one row inserted, the others untouched.
    model.setDevices({Alpha, Beta, Gamma});
    EXPECT_EQ(told(), QStringList{"insert 1-1"});
    expectRows({Alpha, Beta, Gamma});

    // The same list again tells nothing.
    model.setDevices({Alpha, Beta, Gamma});
    EXPECT_TRUE(told().isEmpty());

    // Neighbours leaving go as one run; a lone one as itself.
    model.setDevices({Alpha, Beta, Gamma, Delta});
    told();
    model.setDevices({Delta});
    EXPECT_EQ(told(), QStringList{"remove 0-2"});
    expectRows({Delta});
    model.setDevices({Alpha, Delta, Gamma});
    told();
    model.setDevices({Alpha, Gamma});
    EXPECT_EQ(told(), QStringList{"remove 1-1"});

    // A lost network empties the list.
    model.setDevices({});
    EXPECT_EQ(told(), QStringList{"remove 0-1"});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.deviceAt(0), DeviceInformation());
}

TEST_F(ReceiverListModelTest, ARenamedOrMovedReceiverKeepsItsRowAndIsNeverAReset)
{
    model.setDevices({Alpha, Beta, Gamma});
    told();

    // Renamed: its row is told changed, in place.
    const DeviceInformation renamed(Beta.deviceIP(), QStringLiteral("Beta (3rd floor)"));
    model.setDevices({Alpha, renamed, Gamma});
    EXPECT_EQ(told(), QStringList{"change 1-1"});
    expectRows({Alpha, renamed, Gamma});

    // Renamed so that the library's name order moves it: a move and a
    // change of that row alone.
    const DeviceInformation last(Alpha.deviceIP(), QStringLiteral("Zulu"));
    model.setDevices({renamed, Gamma, last});
    EXPECT_EQ(told(), (QStringList{"move 1 to 0", "move 2 to 1", "change 2-2"}));
    expectRows({renamed, Gamma, last});

    // Everything at once: one leaves, one comes, one is renamed.
    const DeviceInformation gammaRenamed(Gamma.deviceIP(), QStringLiteral("Gamma 2"));
    model.setDevices({Delta, gammaRenamed, renamed});
    const QStringList all = told();
    EXPECT_FALSE(all.contains(QStringLiteral("reset")));
    expectRows({Delta, gammaRenamed, renamed});
}

TEST_F(ReceiverListModelTest, AnAddressListedTwiceIsTwoRowsAndLosesTheSpareOne)
{
    const DeviceInformation twin(Alpha.deviceIP(), QStringLiteral("Alpha twin"));
    model.setDevices({Alpha, twin, Beta});
    expectRows({Alpha, twin, Beta});
    told();
    model.setDevices({Alpha, Beta});
    const QStringList what = told();
    EXPECT_FALSE(what.contains(QStringLiteral("reset")));
    expectRows({Alpha, Beta});
}
