// The program's context reaches what is made with it: the pages a host
// makes, the engines the pages build, the windows of the launch. Each case
// hands in objects of its own beside the process's, so that reading the
// process's instead shows.

#include "FrameTestSupport.h"

#include "AFNetwork/QVNetWork.h"
#include "Main/App/AppDelegate.h"
#include "Main/Browse/QVRemoteBrowser.h"
#include "Main/ViewController/Root/QVPageHost.h"
#include "Main/ViewController/Root/QVRootViewController.h"
#include "PublicManager/QVPingHelper.h"
#include "QVDownloadEngine.h"
#include "QVUploadEngine.h"

namespace {

// Fixture whose context carries tools, a page registry, a network object and a ping helper of the
// test's own, so each case can tell whether a component read these or the process's shared ones.
class AppContextTest : public FrameTest::Fixture {
protected:
    void SetUp() override
    {
        FrameTest::Fixture::SetUp();
        QVPublicToolsServices services;
        services.store = store;
        // The address is looked up on each call through the captured this, so after a case resets
        // manager the tools report an empty string rather than the old manager's address.
        services.fileShareIp = [this] { return manager ? manager->fileShareIp() : QString(); };
        tools = std::make_unique<QVPublicTools>(services);
        // Starts from the suite's context, which already points at the fixture's share manager,
        // then swaps in the test-owned objects; any field not set here keeps the suite's value.
        own = context();
        own.publicTools = tools.get();
        own.pages = &pages;
        own.network = &network;
        own.pingHelper = &ping;
    }

    std::shared_ptr<Platform::Fake::FakeKeyValueStore> store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    std::unique_ptr<QVPublicTools> tools;
    QVPageRegistry pages;
    QVNetWork network{nullptr};
    // The helper's address function is only stored here; the probe case checks that this helper
    // starts running, not what it reaches.
    QVPingHelper ping{[] { return QStringLiteral("http://127.0.0.61:1"); }};
    QVAppContext own;
};

TEST_F(AppContextTest, AHostMakesItsPagesWithItsOwnContext)
{
    QVPublicTools *madeWithTools = nullptr;
    QVShareManager *madeWithManager = nullptr;
    // The maker records the tools and manager it was handed, then puts its page into that
    // context's cache, which lets the page outlive the host below.
    pages.registerPage(QVSettingRootViewController::FirstPage, [&](const QVAppContext &context) -> QWidget * {
        madeWithTools = context.publicTools;
        madeWithManager = context.shareManager;
        auto *page = new QWidget;
        context.publicTools->vcCacheDictionary().insert(QVSettingRootViewController::FirstPage, page);
        return page;
    });
    QPointer<QWidget> page;
    {
        // Scoped so the host is destroyed before the checks that follow the block.
        QVSettingRootViewController host(own);
        page = host.currentViewController();
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(madeWithTools, tools.get());
        EXPECT_EQ(madeWithManager, manager.get());
        // Building the host registers it as the settings delegate of the context's tools; the
        // shared tools' delegate, checked next, must stay as it was.
        EXPECT_EQ(tools->showSettingRootNextViewDelegate(), &host);
        // Neither the process's registry (its stand-in) nor its tools took part.
        EXPECT_EQ(StandInPage::made(), 0);
        EXPECT_NE(QVPublicTools::sharedPublicTools()->showSettingRootNextViewDelegate(), &host);
    }
    // Held by the context's page cache, the page outlives its host.
    ASSERT_FALSE(page.isNull());
    // On destruction the host took the page out of its view, leaving it parentless and held only
    // by the cache.
    EXPECT_EQ(page->parentWidget(), nullptr);
    EXPECT_TRUE(tools->vcCacheDictionary().holds(page));
    // The fixture's TearDown clears only the shared tools' cache, so this case empties its own
    // cache and then runs pending deletions before it ends.
    tools->vcCacheDictionary().clear();
    FrameTest::runDeferredDeletes();
}

TEST_F(AppContextTest, EnginesReadTheirContextAndNothingOnceTheShareManagerIsGone)
{
    // Address and password are set on the context's own manager and tools; each service built next
    // must report exactly these values.
    manager->setFileShareIp(QStringLiteral("http://127.0.0.61:8652"));
    tools->setDownLoadFilePassWord(QStringLiteral("folder-secret"));
    // Each fromContext builds a bundle of callables over own; the manager reset at the end shows
    // they read their values at call time, not when built.
    const QVDownloadEngineServices download = QVDownloadEngineServices::fromContext(own);
    const QVUploadEngineServices upload = QVUploadEngineServices::fromContext(own);
    const QVRemoteBrowserServices browse = QVRemoteBrowserServices::fromContext(own);

    EXPECT_EQ(download.fileShareIp(), QStringLiteral("http://127.0.0.61:8652"));
    EXPECT_EQ(upload.fileShareIp(), QStringLiteral("http://127.0.0.61:8652"));
    EXPECT_EQ(browse.fileShareIp(), QStringLiteral("http://127.0.0.61:8652"));
    EXPECT_EQ(download.password(), QStringLiteral("folder-secret"));
    // The browser keeps the test's fake store, compared through its base-class pointer.
    EXPECT_EQ(browse.store, std::static_pointer_cast<Platform::KeyValueStore>(store));
    EXPECT_EQ(browse.thumbnailUrl(QStringLiteral("Root-Local/a b.png")),
              tools->getDownLoadThumbUrl(QStringLiteral("Root-Local/a b.png")));

    // Reachability is asked of the context's network object on each call, so flipping it is seen
    // at once in both directions.
    network.setIsConnect(false);
    EXPECT_FALSE(download.networkReachable());
    EXPECT_FALSE(browse.networkReachable());
    network.setIsConnect(true);
    EXPECT_TRUE(browse.networkReachable());

    // The probe asked is the context's.
    download.probe(QVPingHelper::DownloadCheck, [](bool) {});
    EXPECT_TRUE(ping.isRunning());
    EXPECT_FALSE(QVPingHelper::sharedPingHelper()->isRunning());

    // The process-wide pointer is cleared before the manager is destroyed, so nothing keeps a
    // dangling pointer; the services built above must then report empty addresses.
    QVShareManager::setSharedShareManager(nullptr);
    manager.reset();
    EXPECT_TRUE(download.fileShareIp().isEmpty());
    EXPECT_TRUE(upload.fileShareIp().isEmpty());
    EXPECT_TRUE(browse.fileShareIp().isEmpty());
}

TEST_F(AppContextTest, TheLaunchsShareManagerJoinsTheContextOfEveryWindow)
{
    // Launch services that skip the tray and logging, do nothing on quit, and hand the delegate
    // this test's manager.
    AppDelegateServices services;
    services.trayAvailable = [] { return false; };
    services.setUpLogging = [] {};
    services.shareManager = [this] { return manager.get(); };
    services.quit = [] {};
    // The context starts without a manager, so any manager the windows see can only have come
    // through the launch's shareManager service.
    own.shareManager = nullptr;
    // The root page stores the manager from the context it was made with, for the check at the
    // end.
    pages.registerPage(QVRootViewController::FirstPage, [](const QVAppContext &context) -> QWidget * {
        auto *page = new QWidget;
        page->setProperty("shareManager", QVariant::fromValue<QObject *>(context.shareManager));
        return page;
    });
    AppDelegate delegate(own, services);
    delegate.applicationDidFinishLaunching();

    EXPECT_EQ(delegate.context().shareManager, manager.get());
    QVRootViewController *root = delegate.mainWindowController()->rootViewController();
    EXPECT_EQ(root->context().shareManager, manager.get());
    // The root host registered itself with the context's tools, not with the shared ones.
    EXPECT_EQ(tools->showNextViewDelegate(), root);
    // The root host makes its first page on a later turn of the event loop, hence the wait.
    ASSERT_TRUE(TestSupport::waitFor([&] { return root->currentViewController() != nullptr; }));
    EXPECT_EQ(root->currentViewController()->property("shareManager").value<QObject *>(), manager.get());
}

} // namespace
