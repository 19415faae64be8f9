// The download folder page of the settings window: what it shows for a
// folder stored, missing or gone, and how the dialog's answers change it.

#include "FrameTestSupport.h"

#include "BaseViewController/View/QVBaseButton.h"
#include "Main/ViewController/DownLoadFilePath/QVDownLoadFilePathSettingVC.h"
#include "Main/ViewController/Root/QVPageHost.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

// Replaces the folder dialog with a recorder. Each opening of the dialog appends its title to
// `titles` and keeps its completion in `pending`, so a test answers the dialog later by calling
// `pending`. An empty QUrl plays the cancel.
class FolderPageTest : public FrameTest::Fixture {
protected:
    void SetUp() override
    {
        FrameTest::Fixture::SetUp();
        // Each test starts from "no folder stored", whatever an earlier test saved.
        store()->remove(QVPublicTools::DownLoadFilePathKey);
        // The chooser is static and the lambda captures `this`, so TearDown must clear it before
        // the fixture is gone.
        QVDownLoadFilePathSettingVC::setFolderChooser(
            [this](QWidget *, const QString &title, std::function<void(const QUrl &)> done) {
                titles.append(title);
                pending = std::move(done);
            });
    }
    void TearDown() override
    {
        QVDownLoadFilePathSettingVC::setFolderChooser(nullptr);
        store()->remove(QVPublicTools::DownLoadFilePathKey);
        FrameTest::Fixture::TearDown();
    }
    static std::shared_ptr<Platform::KeyValueStore> store()
    {
        return QVPublicTools::sharedPublicTools()->userDefaults();
    }

    QStringList titles;
    std::function<void(const QUrl &)> pending;
};

TEST_F(FolderPageTest, ShowsTheStoredFolderAndChangesItOnlyOnAChoice)
{
    QTemporaryDir first;
    QTemporaryDir second;
    {
        // The scope destroys this page before `again` is built, so the later check reads a fresh
        // page that only has the store to go on.
        QVDownLoadFilePathSettingVC page(context());
        EXPECT_EQ(page.filePathLabel()->text(), QStringLiteral("downLoad_filePath_tipsShow"));
        EXPECT_EQ(page.titleLabel()->text(), QStringLiteral("downLoad_filePath_setting"));
        EXPECT_FALSE(page.checkIsSaveBookMark());

        page.settingBtn()->click();
        EXPECT_EQ(titles, QStringList{"downLoad_filePath_selectTitle"});
        // Answering with an empty URL stores nothing and leaves the hint in place.
        pending(QUrl());
        EXPECT_FALSE(store()->contains(QVPublicTools::DownLoadFilePathKey));
        EXPECT_EQ(page.filePathLabel()->text(), QStringLiteral("downLoad_filePath_tipsShow"));

        // A choice: stored, and shown as a plain path.
        page.settingBtn()->click();
        pending(QUrl::fromLocalFile(first.path()));
        EXPECT_EQ(page.filePathLabel()->text(), QDir::toNativeSeparators(first.path()));
        // Turns true only once a choice has stored a folder.
        EXPECT_TRUE(page.checkIsSaveBookMark());
        page.settingBtn()->click();
        pending(QUrl::fromLocalFile(second.path()));
        EXPECT_EQ(QVPublicTools::sharedPublicTools()->getDownLoadFilePathWithBookMark(),
                  QUrl::fromLocalFile(second.path()));
        // A cancel keeps it.
        page.settingBtn()->click();
        pending(QUrl());
        EXPECT_EQ(page.filePathLabel()->text(), QDir::toNativeSeparators(second.path()));
    }
    // The next visit shows it as a "file:" address.
    QVDownLoadFilePathSettingVC again(context());
    // A fresh page shows the stored folder as its URL string, not the native path the choosing
    // page showed.
    EXPECT_EQ(again.filePathLabel()->text(), QUrl::fromLocalFile(second.path()).toString());
}

TEST_F(FolderPageTest, AFolderThatIsGoneShowsTheHintAndStaysStored)
{
    QString gone;
    {
        QTemporaryDir folder;
        // The path is saved, and QTemporaryDir then deletes the folder at the end of the scope, so
        // the store points at a folder that no longer exists.
        gone = folder.path();
        QVPublicTools::sharedPublicTools()->saveDownLoadFilePathWithWithUrl(QUrl::fromLocalFile(gone));
    }
    QVDownLoadFilePathSettingVC page(context());
    EXPECT_EQ(page.filePathLabel()->text(), QStringLiteral("downLoad_filePath_tipsShow"));
    EXPECT_FALSE(page.checkIsSaveBookMark());
    // The page shows the hint but leaves the stored value alone, and the store still holds the
    // removed folder's plain path.
    EXPECT_EQ(store()->value(QVPublicTools::DownLoadFilePathKey).toString(), gone);
}

TEST_F(FolderPageTest, TheSettingsWindowOpensItAndItsBackButtonLeads)
{
    standIn(QStringLiteral("QVSettingViewController"), true);
    QVSettingRootViewController host(context());
    host.showSettingNextPageViewWithClassStr(QVDownLoadFilePathSettingVC::ClassName);
    // qobject_cast yields nullptr if the host shows a page of another type, and the ASSERT stops
    // the test before that pointer is dereferenced.
    auto *page = qobject_cast<QVDownLoadFilePathSettingVC *>(host.currentViewController());
    ASSERT_NE(page, nullptr);
    page->backBtn()->click();
    EXPECT_EQ(host.currentViewController()->objectName(), QStringLiteral("QVSettingViewController"));
}
