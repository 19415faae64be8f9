/*
 * The harness opens the download window's file browser against a fake file-share server listening
 * on a loopback address, seeded with a local root holding two files, a folder with a nested
 * subfolder, and a download root holding only one empty folder. SetUp clears the stored layout,
 * sort, lock-out and download-folder settings, swaps the folder dialog for one that only records
 * its title and keeps its callback, and records the two hand-over notifications. Tests call open()
 * to build a page whose services read the test's shared wall clock and tick every 20 ms, then call
 * settle() after any action that may send a request. The click helpers find items by their shown
 * name, and TearDown deletes the page and restores the process-wide timings, connectivity and
 * hand-over state.
 */
#pragma once

// The remote file browser as the download window shows it, against the
// fake file-share server on a loopback address of the test's own: a share
// manager over the fake casting library carries the server's address, the
// browser's wall clock is the test's to move, its countdown ticks every
// few milliseconds, and the folder dialog is the test's.

#include "FrameTestSupport.h"

#include "AFNetwork/QVHttpBaseRequest.h"
#include "AFNetwork/QVNetWork.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "Main/Browse/QVEncryptLockout.h"
#include "Main/Browse/QVProtectedRoot.h"
#include "Main/Browse/QVRemoteBrowser.h"
#include "Main/Browse/QVRemoteFolderModel.h"
#include "Main/Browse/QVRootMenuModel.h"
#include "Main/Browse/QVSortAndLayout.h"
#include "Main/ViewController/DownLoadFilePath/QVDownLoadFilePathSettingVC.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadFileListView.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadFileMenuView.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadSelectFileVC.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadSortMenuView.h"
#include "Main/ViewController/DownLoadSelectFile/QVEncryptPanelView.h"
#include "Main/ViewController/DownLoadSelectFile/QVFilePathView.h"
#include "Main/ViewController/Root/QVTipsBanner.h"
#include "PublicManager/QVNotificationCenter.h"

#include "FakeFileShareServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

class BrowserHarness : public FrameTest::Fixture {
protected:
    // The value wall starts at; tests move the browser's clock by adding to wall or assigning it,
    // never by waiting.
    static constexpr qint64 WallStart = 1700000000;
    // Countdown period given to the browser in place of its own, so a waitFor loop sees a lock end
    // within a few ticks of moving wall.
    static constexpr int CountdownMs = 20;

    void SetUp() override
    {
        FrameTest::Fixture::SetUp();
        // The server's base URL goes to the share manager and is also the key under which the
        // lock-out record is stored for this address.
        ASSERT_TRUE(server.listen(TestSupport::uniqueLoopbackAddress()));
        // The last argument orders entries under the default time-descending sort: report.pdf at
        // 1000 is listed before notes.txt at 999.
        server.addFile(QStringLiteral("Root-Local/report.pdf"), QByteArray(3000, 'r'), QStringLiteral("PDF"), 1000);
        server.addFile(QStringLiteral("Root-Local/notes.txt"), QByteArray("notes"), QStringLiteral("DOCUMENT"), 999);
        server.addFile(QStringLiteral("Root-Local/docs/plan.doc"), QByteArray("plan"), QStringLiteral("DOC"), 5);
        // docs/deep gives a three-level path for the path-bar and back-button checks.
        server.addFile(QStringLiteral("Root-Local/docs/deep/inner.txt"), QByteArray("inner"),
                       QStringLiteral("DOCUMENT"));
        server.addFolder(QStringLiteral("Root-Download/only folders"));
        manager->setFileShareIp(server.baseUrl());
        QVNetWork::shareNetWork()->setIsConnect(true);
        // With these keys removed each test starts from the browser's defaults; the first test
        // checks they are written back as layout "0" and sort "1".
        store()->remove(QVSortAndLayout::LayoutSettingKey);
        store()->remove(QVSortAndLayout::SortSettingKey);
        store()->remove(QVEncryptLockout::StoreKey);
        store()->remove(QVPublicTools::DownLoadFilePathKey);

        // No dialog ever opens: the test answers later by calling pendingChoice with a folder URL,
        // or with an empty URL to cancel.
        QVDownLoadFilePathSettingVC::setFolderChooser(
            [this](QWidget *, const QString &title, std::function<void(const QUrl &)> done) {
                chooserTitles.append(title);
                pendingChoice = std::move(done);
            });
        QVNotificationCenter *center = QVNotificationCenter::defaultCenter();
        for (const QString &name :
             {QVNotificationName::MainDownLoadFileBtnClick, QVNotificationName::MainDownLoadFileList_Jump}) {
            // m_listener is the observer; each post is appended with its name, so tests check both
            // the order and the payload.
            center->addObserver(&m_listener, name, [this, name](const QVariantMap &info) {
                posted.append({name, info});
            });
        }
    }

    void TearDown() override
    {
        // page is a QPointer, so this is delete on null when no page was opened or it was already
        // destroyed.
        delete page.data();
        QVDownLoadFilePathSettingVC::setFolderChooser(nullptr);
        // The default timings are process-wide; a test that shortened or lengthened the request
        // time-out would otherwise carry it into the next test.
        QVHttpBaseRequest::setDefaultTimings(QVHttpTimings());
        QVNetWork::shareNetWork()->setIsConnect(true);
        QVPublicTools::sharedPublicTools()->setDownLoadFileListArray({});
        QVPublicTools::sharedPublicTools()->setDownLoadFilePassWord(QStringLiteral(""));
        FrameTest::Fixture::TearDown();
    }

    // The program's services with the test's clock and a quick countdown.
    QVRemoteBrowserServices services() const
    {
        // The clock lambda captures the shared pointer rather than this, so it reads the current
        // wall value on every call and stays valid as long as the browser keeps its services.
        QVRemoteBrowserServices services = QVRemoteBrowserServices::fromContext(context());
        services.countdownMs = CountdownMs;
        const std::shared_ptr<qint64> clock = wall;
        services.wallSeconds = [clock] { return *clock; };
        return services;
    }

    static std::shared_ptr<Platform::KeyValueStore> store()
    {
        // The program's shared user-defaults store, where sort, layout, lock-out and
        // download-folder settings live.
        return QVPublicTools::sharedPublicTools()->userDefaults();
    }

    // A browser as its window makes it, once its first answers are in.
    QVDownLoadSelectFileVC *open()
    {
        // The previous page is deleted first so only one browser, with one countdown, is alive at
        // a time.
        delete page.data();
        page = new QVDownLoadSelectFileVC(context(), services());
        page->resize(900, 620);
        page->show();
        settle();
        return page.data();
    }

    // Until every queued choice is made and no request is out.
    void settle(int timeoutMs = 5000)
    {
        // Queued meta-calls for the page are delivered first, so a choice posted through a queued
        // connection has started its request before isLoading is polled; the wait then fails the
        // test if loading does not end within timeoutMs.
        if (page)
            QCoreApplication::sendPostedEvents(page.data(), QEvent::MetaCall);
        EXPECT_TRUE(TestSupport::waitFor([this] { return page && !page->isLoading(); }, timeoutMs));
    }

    QStringList shownNames() const
    {
        QStringList names;
        for (const QVRemoteFileEntryPtr &entry : page->fileListArray())
            names.append(entry->name);
        return names;
    }
    QStringList pathNames() const
    {
        QStringList names;
        for (const QVRemoteFileEntryPtr &entry : page->topDirArray())
            names.append(entry->name);
        return names;
    }
    // Gives -1 when the name is not shown; entryNamed and itemCentre pass that index straight on.
    int indexOf(const QString &name) const { return static_cast<int>(shownNames().indexOf(name)); }
    QVRemoteFileEntryPtr entryNamed(const QString &name) const { return page->folder()->entry(indexOf(name)); }
    QPoint itemCentre(const QString &name) const
    {
        return page->fileListCollectionView()->itemRect(indexOf(name)).center();
    }
    void clickItem(const QString &name)
    {
        QTest::mouseClick(page->fileListCollectionView()->viewport(), Qt::LeftButton, {}, itemCentre(name));
    }
    // The single click before the double click follows the event order of a real double click;
    // settle then waits for any folder it opened.
    void doubleClickItem(const QString &name)
    {
        QWidget *viewport = page->fileListCollectionView()->viewport();
        const QPoint at = itemCentre(name);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        settle();
    }
    void clickRoot(int section, int item)
    {
        QVDownLoadFileMenuView *menu = page->menuListCollectionView();
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->rootRect(section, item).center());
        settle();
    }
    // rowOf maps the section and item to the model row, which counts separators between groups.
    bool rootMarked(int section, int item) const
    {
        QVRootMenuModel *menu = page->browser()->rootMenu();
        return menu->index(menu->rowOf(section, item)).data(QVRootMenuModel::SelectedRole).toBool();
    }
    // Clearing by select-all and Delete and then typing key by key runs the field's own input
    // filtering, which the digits-only checks rely on.
    void typePassword(const QString &text)
    {
        QLineEdit *field = page->secureTextField();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    FakeServers::FakeFileShareServer server;
    // The browser's wall clock, in seconds since 1970.
    std::shared_ptr<qint64> wall = std::make_shared<qint64>(WallStart);
    // Goes null if the page is destroyed elsewhere, which settle() and TearDown check.
    QPointer<QVDownLoadSelectFileVC> page;
    QStringList chooserTitles;
    // Latest folder-dialog callback, kept until the test answers it.
    std::function<void(const QUrl &)> pendingChoice;
    // Name and info of each observed notification, in the order they were posted.
    QList<QPair<QString, QVariantMap>> posted;

private:
    QObject m_listener;
};
