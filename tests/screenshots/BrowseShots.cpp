// Takes the README's screenshots of the download window: the program's own
// window, page host and browser over the fake file-share server, in the
// grid and the list layout, a wrong password's banner, a protected folder
// locked after three wrong passwords, and a path too long for its bar. Run
// under the tests' X server:
//
//   run_in_session BUILD/tests/screenshots/browse-shots OUT_DIR
//
// in a shell that sourced scripts/test-env.sh and ran start_test_services.
//
// Without a window manager the window stands at the screen's top left
// corner; each picture is that area of the X screen. Not a test.

#include "FakeFileShareServer.h"
#include "FakePlatform.h"
#include "FakeTavlin.h"

#include "AFNetwork/QVNetWork.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadSelectFileVC.h"
#include "Main/ViewController/Root/QVPageHost.h"
#include "Main/ViewController/Root/QVWindow.h"
#include "Main/ViewController/Root/QVWindowControllers.h"
#include "PublicManager/QVBundleAdd.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"

#include "../common/TestAppContext.h"
#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Runs the event loop for the whole span in slices of at most 10 ms, so timers, loopback replies
// and repaints go on while the shots wait. It never returns early, even when nothing is pending.
void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Draws a small landscape and returns it as PNG bytes for the server's image files. Both ground
// ellipses are centred on the bottom edge, so only their upper halves show. For 320x200 the hills
// sit at (106,200) with radii 160x100 and at (320,200) with 160x66, and the sun at (240,50) with
// radius 25.
QByteArray picture(const QColor &sky, const QColor &ground, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), sky);
    painter.setBrush(ground);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(w / 3, h), w / 2, h / 2);
    painter.drawEllipse(QPoint(w, h), w / 2, h / 3);
    painter.setBrush(QColor(255, 230, 120));
    painter.drawEllipse(QPoint(w * 3 / 4, h / 4), h / 8, h / 8);
    // The painter has to finish before the image is encoded, or the writer would read an image
    // that is still being painted.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: browse-shots OUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Settings go to a temporary folder that is deleted at exit, and Qt's test mode moves the
    // standard paths. Together they keep the shots from reading or changing the user's own
    // settings.
    QTemporaryDir settings;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QCoreApplication::setOrganizationName(QStringLiteral("QuavdeskShots"));
    QCoreApplication::setApplicationName(QStringLiteral("QuavdeskShots"));
    QVBundleAdd::installTexts(QStringLiteral("en"));

    FakeServers::FakeFileShareServer server;
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1"))))
        return 1;
    server.addRoot({QStringLiteral("Root-Local"), QStringLiteral("Local files"), false, {}, 0});
    server.addRoot({QStringLiteral("Root-Download"), QStringLiteral("Downloads"), false, {}, 0});
    server.addRoot({QStringLiteral("Root-Share"), QStringLiteral("Shared with me"), false, {}, 0});
    server.addRoot({QStringLiteral("Root-Meeting"), QStringLiteral("Meeting recordings"), false, {}, 1});
    server.addRoot({QStringLiteral("Root-Picture"), QStringLiteral("Pictures"), false, {}, 1});
    // Only this root is protected. None of the wrong passwords typed below equals its password.
    server.addRoot(
        {QStringLiteral("Root-Encrypt"), QStringLiteral("Private folder"), true, QStringLiteral("246810"), 2});
    // Each file added is stamped one hour (3,600,000 ms) older than the one before it. Harbour
    // gets this starting stamp, Team photo one hour less, and so on down to Voice memo.
    qint64 stamp = 1733700000000;
    const auto add = [&](const QString &path, const QByteArray &bytes, const QString &type) {
        server.addFile(QStringLiteral("Root-Local/") + path, bytes, type, stamp);
        stamp -= 3600000;
    };
    server.addFolder(QStringLiteral("Root-Local/Projects"));
    server.addFolder(QStringLiteral("Root-Local/Board meeting 2024"));
    add(QStringLiteral("Harbour at dawn.png"), picture(QColor(120, 170, 230), QColor(40, 110, 80), 320, 200),
        QStringLiteral("IMAGE"));
    add(QStringLiteral("Team photo.png"), picture(QColor(250, 190, 140), QColor(90, 60, 120), 200, 300),
        QStringLiteral("IMAGE"));
    add(QStringLiteral("Quarterly report Q3 final version with appendix.pdf"), QByteArray(40000, 'p'),
        QStringLiteral("PDF"));
    add(QStringLiteral("Budget 2025.xlsx"), QByteArray(12000, 'x'), QStringLiteral("EXCEL"));
    add(QStringLiteral("Kick-off slides.pptx"), QByteArray(90000, 's'), QStringLiteral("PPT"));
    add(QStringLiteral("Minutes.docx"), QByteArray(7000, 'm'), QStringLiteral("DOC"));
    add(QStringLiteral("Product demo.mp4"), QByteArray(120000, 'v'), QStringLiteral("VIDEO"));
    add(QStringLiteral("Release notes.txt"), QByteArray(900, 't'), QStringLiteral("DOCUMENT"));
    add(QStringLiteral("Archive.zip"), QByteArray(5000, 'z'), QStringLiteral("ZIP"));
    add(QStringLiteral("Voice memo.m4a"), QByteArray(3000, 'a'), QStringLiteral("AUDIO"));
    // Builds a chain of eight folders under Projects, each nested in the one before. deep ends at
    // .../Scans/December, which holds the two contracts.
    QString deep = QStringLiteral("Root-Local/Projects");
    for (const char *name : {"Customers", "Northern region", "Harbour office", "Contracts 2024", "Renewals",
                             "Signed copies", "Scans", "December"}) {
        deep += QLatin1Char('/') + QString::fromLatin1(name);
        server.addFolder(deep);
    }
    server.addFile(deep + QStringLiteral("/Contract 118.pdf"), QByteArray(8000, 'c'), QStringLiteral("PDF"));
    server.addFile(deep + QStringLiteral("/Contract 119.pdf"), QByteArray(8000, 'c'), QStringLiteral("PDF"));

    auto fake = std::make_shared<FakeTavlin::Shared>();
    QVShareManager manager(fakeServices(fake, std::make_shared<Platform::Fake::FakeScreenCaptureAccess>()));
    QVShareManager::setSharedShareManager(&manager);
    // The page reaches the fake server only through the shared manager, so the manager is
    // installed and pointed at the server before the window is made.
    manager.setFileShareIp(server.baseUrl());

    // The namespace the shots run in has no network but loopback, which the
    // system's network information calls no network.
    QVNetWork::shareNetWork()->setIsConnect(true);
    spin(200);
    // The flag is set again after 200 ms of events have run, so the page starts out connected
    // whatever those events did.
    QVNetWork::shareNetWork()->setIsConnect(true);

    QVDownLoadFileWindowController controller(TestSupport::appContext(&manager));
    controller.showWindow();
    QWidget *window = controller.windowChrome();
    // With no window manager, nothing else places the window; at the top left corner it matches
    // the area the shots grab.
    window->move(0, 0);
    const auto page = [&] {
        return qobject_cast<QVDownLoadSelectFileVC *>(controller.pageHost()->currentViewController());
    };
    // Waits 300 ms, then up to 50 more 100 ms slices while the page loads, then 500 ms for
    // painting. That is at most 5.8 s per call.
    const auto settle = [&] {
        spin(300);
        for (int i = 0; i < 50 && page()->isLoading(); ++i)
            spin(100);
        spin(500);
    };
    // Grabs the screen area under the window's frame from the root window (id 0), not the widget
    // itself. Anything drawn over that area appears in the picture too.
    const auto grab = [&](const char *name) {
        const QRect area = window->frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(out + QLatin1Char('/') + QString::fromLatin1(name));
    };
    settle();
    QVDownLoadSelectFileVC *browser = page();
    if (!browser)
        return 1;
    // Selects the Harbour image and the Budget sheet, so the grid shot shows selected items of two
    // kinds.
    for (const QVRemoteFileEntryPtr &entry : browser->fileListArray()) {
        if (entry->name.startsWith(QLatin1String("Harbour")) || entry->name.startsWith(QLatin1String("Budget")))
            browser->selectItemWithModel(entry);
    }
    // If each click switches between two layouts, both branches end on layoutType 0. From another
    // type one click gets there; from 0 two clicks go away and back, so the layout is freshly laid
    // out either way.
    if (browser->layoutType() != 0)
        browser->layoutBtnClick();
    else
        browser->layoutBtnClick(), browser->layoutBtnClick();
    settle();
    grab("browser-grid.png");
    // One click switches to the other layout for the second shot, and the click at 175 switches
    // back before the folders are opened.
    browser->layoutBtnClick();
    settle();
    grab("browser-list.png");
    browser->layoutBtnClick();

    // A path deeper than its bar.
    for (const QVRemoteFileEntryPtr &entry : browser->fileListArray()) {
        if (entry->name == QLatin1String("Projects")) {
            browser->openFolder(entry);
            break;
        }
    }
    settle();
    // Opens the first folder of each level, at most eight times, and stops early at a level with
    // no folders. In Projects this follows the chain down to December, whose path is longer than
    // its bar.
    for (int level = 0; level < 8; ++level) {
        const QList<QVRemoteFileEntryPtr> entries = browser->fileListArray();
        const auto folder = std::find_if(entries.begin(), entries.end(), [](const auto &e) { return e->isFolder(); });
        if (folder == entries.end())
            break;
        browser->openFolder(*folder);
        settle();
    }
    grab("path-bar-overflow.png");

    // Three wrong passwords lock the protected folder.
    browser->chooseRoot(2, 0);
    settle();
    // None of the three matches the folder's password. The grab at 203 runs only on the first,
    // "111111", to catch the banner of a single wrong password.
    for (const char *wrong : {"111111", "222222", "333333"}) {
        browser->secureTextField()->setText(QString::fromLatin1(wrong));
        browser->confirmPwdBtnClick();
        settle();
        if (wrong[0] == '1')
            grab("browser-wrong-password.png");
    }
    // After the third wrong password, waits a further 2.6 s beyond settle before grabbing the
    // locked folder.
    spin(2600);
    grab("locked-folder.png");
    // The shared pointer is cleared before the manager, a local of main, is destroyed. This leaves
    // no dangling shared manager during teardown.
    QVShareManager::setSharedShareManager(nullptr);
    return 0;
}
