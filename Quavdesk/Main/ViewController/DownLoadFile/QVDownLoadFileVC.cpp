/*
 * Builds the download page. It turns the shared tools' hand-over list into file models a part at a
 * time on a zero-interval timer, feeds them to the download engine, and shows the engine's queue
 * as rows. Row clicks, the engine's alerts and the transfer button are routed to the engine or to
 * a page change. Leaving stops the engine and the feed first, then removes the page from the cache
 * on a later turn of the event loop.
 */
#include "Main/ViewController/DownLoadFile/QVDownLoadFileVC.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "BaseViewController/View/QVBaseButton.h"
#include "Main/Model/QVKVOModel.h"
#include "Main/ViewController/DownLoadFile/QVDownLoadFileListCellView.h"
#include "Main/ViewController/TransferFile/QVTransferListModel.h"
#include "Main/ViewController/TransferFile/QVTransferTableView.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "PublicManager/QVLocalizable.h"

QV_REGISTER_PAGE(QVDownLoadFileVC)

namespace {

const QString ShareScreenPage = QStringLiteral("QVShareScreenViewController");
const QString MainPage = QStringLiteral("QVMainViewController");
// A hand-over the size of a usual selection is listed at once; a longer one
// is made into files a part at a time, each part taking about this long of
// the GUI thread.
constexpr qsizetype FirstPartFiles = 256;
// In nanoseconds, as QElapsedTimer::nsecsElapsed counts: 4 ms.
constexpr qint64 PartNs = 4'000'000;

} // namespace

QVDownLoadFileVCServices QVDownLoadFileVCServices::fromContext(const QVAppContext &context)
{
    return {QVDownloadEngineServices::fromContext(context), context.platform.fileRevealer};
}

QVDownLoadFileVC::QVDownLoadFileVC(const QVAppContext &context)
    : QVDownLoadFileVC(context, QVDownLoadFileVCServices::fromContext(context))
{
}

QVDownLoadFileVC::QVDownLoadFileVC(const QVAppContext &context, QVDownLoadFileVCServices services, QWidget *parent)
    : QVTransferPageViewController(parent)
    , m_context(context)
    , m_services(std::move(services))
    , m_engine(std::make_unique<QVDownloadEngine>(m_services.engine))
{
    // baseSetting lists the first part before the engine starts its head; the timer starts only
    // when that part did not finish the hand-over, since the last part's stopFeed ends it.
    baseSetting();
    m_engine->checkFileApiWithIndex(0);
    if (m_engine->isHandOverPending())
        m_feed->start();
}

QVDownLoadFileVC::~QVDownLoadFileVC()
{
    // The engine stops before the rows go, and the rows, which show the engine's queue, are
    // deleted before the engine itself.
    m_engine->stop();
    stopFeed();
    deleteRows();
    m_rows = nullptr;
    m_engine.reset();
}

void QVDownLoadFileVC::feedHandOver(qsizetype atLeast)
{
    QElapsedTimer clock;
    clock.start();
    QList<QVDownloadEngine::File> part;
    const qsizetype count = m_handOver.size();
    while (m_handOverNext < count) {
        if (auto file = QVDownLoadFileModel::modelWithHandOverEntry(m_handOver.at(m_handOverNext)))
            part.append(std::move(file));
        ++m_handOverNext;
        // A part ends only once at least `atLeast` entries are done, at a multiple of 32 so the
        // clock is read rarely, and after PartNs. Example: 1,000 entries with atLeast 256 stop at
        // 256 if 4 ms have passed by then, else at the first later multiple of 32 where they have;
        // entries that give no model are skipped but counted.
        if (m_handOverNext >= atLeast && m_handOverNext % 32 == 0 && clock.nsecsElapsed() >= PartNs)
            break;
    }
    // Called even when the part is empty.
    m_engine->addFiles(part);
    if (m_handOverNext == count)
        stopFeed();
}

void QVDownLoadFileVC::stopFeed()
{
    // Runs for the last part, on leaving and in the destructor, so the hand-over may be ended more
    // than once; the list is dropped and the index reset each time.
    if (m_feed)
        m_feed->stop();
    m_handOver = {};
    m_handOverNext = 0;
    m_engine->endHandOver();
}

void QVDownLoadFileVC::baseSetting()
{
    QVPublicTools *tools = m_context.publicTools;
    // The list and the work queue hold the same files, in the order of the
    // hand-over. Tens of thousands of files take long to make: the first
    // part is listed (and its head started) at once, the rest follows at
    // each turn of the event loop, so that the page answers meanwhile.
    m_handOver = tools->downLoadFileListArray();
    m_engine->beginHandOver();
    m_feed = new QTimer(this);
    m_feed->setInterval(0);
    // Later parts have no minimum: each timer turn makes files for about PartNs.
    connect(m_feed, &QTimer::timeout, this, [this] { feedHandOver(0); });
    feedHandOver(FirstPartFiles);
    tools->vcCacheDictionary().insert(ClassName, this);
    refreshTransferFileBtnStyle(0);

    m_rows = new QVTransferRows<QVDownLoadFileModel>(
        m_engine->queue().fileNormalArray(),
        {[](const QVDownLoadFileModel &file) { return file.name(); },
         [](const QVDownLoadFileModel &file) { return file.downLoadStatus(); },
         [](const QVDownLoadFileModel &file, float) {
             // The running file is shown as started before its first bytes;
             // a waiting one shows just what is already in.
             if (file.downLoadStatus() == QVDownLoadFileModel::Downloading)
                 return QVDownloadEngine::progressOf(file);
             // Example: size 1000 with 300 bytes in and 50 in the current chunk shows 0.35; a size
             // of 0 shows 0.
             const qint64 size = file.fileSizeValue();
             return size > 0 ? float(double(file.downLoadBytes() + file.currentChunkBytes()) / double(size)) : 0.0f;
         }},
        this);
    tableView()->setRowDelegate(new QVDownLoadFileListCellView);
    showRows(m_rows, m_engine.get());
    connect(tableView(), &QVTransferTableView::partClicked, this, &QVDownLoadFileVC::onPartClicked);

    connect(m_engine.get(), &QVDownloadEngine::transferFileBtnStyleChanged, this,
            [this](int style) { refreshTransferFileBtnStyle(style); });
    connect(m_engine.get(), &QVDownloadEngine::alertRequested, this, &QVDownLoadFileVC::onAlert);
}

void QVDownLoadFileVC::onPartClicked(int row, QVTransferRowDelegate::Part part)
{
    const QVDownloadEngine::File file = m_rows->fileAt(row);
    // With no file at the row the click is ignored.
    if (!file)
        return;
    switch (part) {
    case QVTransferRowDelegate::Continue: singleContinueWithModel(file); break;
    case QVTransferRowDelegate::Delete: singleDeleteWithModel(file); break;
    case QVTransferRowDelegate::Folder: folderBtnClickWithModel(file); break;
    default: break;
    }
}

void QVDownLoadFileVC::singleDeleteWithModel(const QVDownloadEngine::File &file)
{
    // The action may run after the page is gone; the guard makes it do nothing then.
    QPointer<QVDownLoadFileVC> self(this);
    singleDeleteWithAction([self, file] {
        if (self)
            self->m_engine->deleteItemWithModel(file);
    });
}

void QVDownLoadFileVC::singleContinueWithModel(const QVDownloadEngine::File &file)
{
    m_engine->singleContinueWithModel(file);
    reloadTableView();
}

void QVDownLoadFileVC::folderBtnClickWithModel(const QVDownloadEngine::File &file)
{
    // The file is revealed only when it exists and a revealer was given; otherwise, a missing
    // revealer included, the share manager's flag says the local file does not exist.
    if (QVDownloadEngine::finalFileExists(file) && m_services.revealer) {
        m_services.revealer->revealFile(file->finalFileURL());
        return;
    }
    if (QVShareManager *manager = m_context.shareManager)
        manager->kvoModel()->setLocalFileDoesNotExist(true);
}

bool QVDownLoadFileVC::noPromptAgain() const
{
    return m_context.publicTools->alert_downLoadFile_noPromptAgain();
}

void QVDownLoadFileVC::setNoPromptAgain(bool value)
{
    m_context.publicTools->setAlert_downLoadFile_noPromptAgain(value);
}

QVTransferPageViewController::AlertTexts QVDownLoadFileVC::networkDisconnectTexts() const
{
    return {localizable("alert_downLoad_networkDisconnect"), localizable("alert_downLoad_networkDisconnect_cancel"),
            localizable("alert_downLoad_networkDisconnect_continue")};
}

void QVDownLoadFileVC::networkReconnection()
{
    m_engine->networkReconnection();
}

void QVDownLoadFileVC::onAlert(QVDownloadEngine::Alert alert)
{
    switch (alert) {
    case QVDownloadEngine::Alert::Busy: setServerCUPLoadAlertVC(); break;
    case QVDownloadEngine::Alert::Refused: setServerRejectUploadAlertVC(); break;
    case QVDownloadEngine::Alert::NetworkLost: setNetworkReconnectAlert(); break;
    }
}

void QVDownLoadFileVC::applyTransferFileBtnStyle(qint64 style)
{
    // Style 1 is the finished look; any other value gives the cancel look.
    if (style == 1) {
        transferFileBtn()->setText(localizable("downLoadFileList_btn_done"));
        describeLabel()->hide();
    } else {
        transferFileBtn()->setText(localizable("downLoadFileList_btn_cancel"));
        describeLabel()->show();
    }
}

void QVDownLoadFileVC::transferFileBtnClick()
{
    // With work pending the user confirms first; otherwise the page leaves at once.
    if (m_engine->hasPendingWork())
        setCancelDownLoadAlertVC();
    else
        backToPreviousPage();
}

void QVDownLoadFileVC::setCancelDownLoadAlertVC()
{
    QPointer<QVDownLoadFileVC> self(this);
    showDefaultAlert(
        {localizable("alert_downLoad_unfinishedFiles"), localizable("alert_continueDownload_cancel"),
         localizable("alert_continueDownload_continue")},
        [self] {
            // The alert may answer after the page is gone; then nothing is done.
            if (!self)
                return;
            self->m_engine->cancelHead();
            self->removeAlertVC();
            self->backToPreviousPage();
        },
        [self] {
            if (self)
                self->removeAlertVC();
        });
}

void QVDownLoadFileVC::backToPreviousPage()
{
    // A second call while leaving does nothing, so the engine and feed stop once and only one page
    // change is queued.
    if (m_leaving)
        return;
    m_leaving = true;
    // Nothing more is asked of the device once the page goes, and no more
    // of the hand-over is listed.
    m_engine->stop();
    stopFeed();
    // The page change waits one turn of the event loop and runs only while this page lives, since
    // the timer is bound to it; inside, it uses the tools pointer, not the page.
    QTimer::singleShot(0, this, [tools = m_context.publicTools] {
        tools->vcCacheDictionary().remove(ClassName);
        // Back to the casting screen while that page is cached, else to the main page.
        const QString next = tools->vcCacheDictionary().contains(ShareScreenPage) ? ShareScreenPage : MainPage;
        if (QVRootViewControllerDelegate *host = tools->showNextViewDelegate())
            host->showNextPageViewWithClassStr(next);
        tools->closedFilePathSecurityScopedResource();
    });
}
