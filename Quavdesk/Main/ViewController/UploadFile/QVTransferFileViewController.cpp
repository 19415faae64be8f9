/*
 * Builds the upload page and connects it to its own upload engine. baseSetting lays out a head, a
 * drop zone that takes over the table view, and rows bound to the engine's normal file array.
 * Files arrive from a drop (didReceiveFiles) or the open panel (selectLocalFile). Both paths go
 * through addInitialDataWithArray, and the engine is started at index 0 only when its work queue
 * was empty. Engine signals drive the loading view, the alerts and the share manager's model
 * flags. Changes in the work-queue and fail-array counts restyle the button and reload the table.
 * backToPreviousPage stops the engine once, then on the next loop turn drops the observers and
 * asks the host for the next page.
 */
#include "Main/ViewController/UploadFile/QVTransferFileViewController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVLoadingView.h"
#include "Main/Model/QVKVOModel.h"
#include "Main/ViewController/TransferFile/QVTransferListModel.h"
#include "Main/ViewController/TransferFile/QVTransferTableView.h"
#include "Main/ViewController/UploadFile/QVTransferFileListCellView.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "QVNetWork.h"
#include "PublicManager/QVLocalizable.h"

QV_REGISTER_PAGE(QVTransferFileViewController)

namespace {

// Makes a word-wrapped white label at the given pixel size, parented to the given widget; the head
// and drop-zone texts are built with it.
QLabel *whiteLabel(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// backToPreviousPage goes to MainPage when m_tavlinDisconnect is set and to ShareScreenPage
// otherwise.
const QString ShareScreenPage = QStringLiteral("QVShareScreenViewController");
const QString MainPage = QStringLiteral("QVMainViewController");

// Heights of the drop zone before and after files were added.
constexpr int SelectBodyHeight = 440;
constexpr int TransferBodyHeight = 475;

} // namespace

// The kvoModel getter holds the share manager through a QPointer, so once that object has been
// destroyed it returns null instead of touching it; every caller in this page checks for null.
QVTransferFileVCServices QVTransferFileVCServices::fromContext(const QVAppContext &context)
{
    return {QVUploadEngineServices::fromContext(context),
            [manager = QPointer(context.shareManager)] { return manager ? manager->kvoModel() : nullptr; }};
}

// Delegates to the full constructor with services taken from the context and no parent widget.
QVTransferFileViewController::QVTransferFileViewController(const QVAppContext &context)
    : QVTransferFileViewController(context, QVTransferFileVCServices::fromContext(context))
{
}

// m_engine is built from m_services.engine after the services are moved in; this works because the
// class declares m_services before m_engine, so the member being read is already initialised.
QVTransferFileViewController::QVTransferFileViewController(const QVAppContext &context,
                                                           QVTransferFileVCServices services, QWidget *parent)
    : QVTransferPageViewController(parent)
    , m_context(context)
    , m_services(std::move(services))
    , m_engine(std::make_unique<QVUploadEngine>(m_services.engine))
{
    // baseSetting must come first, because setTransferStatus shows and hides the widgets it
    // creates; the page opens in the select state (false).
    baseSetting();
    setTransferStatus(false);
}

// Stops the engine first so nothing more is sent, then cuts the engine's signals to this page and
// the observer connections before the members their handlers use are destroyed.
QVTransferFileViewController::~QVTransferFileViewController()
{
    m_engine->stop();
    QObject::disconnect(m_engine.get(), nullptr, this, nullptr);
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        QObject::disconnect(observer);
}

void QVTransferFileViewController::baseSetting()
{
    // The head is inserted at index 1 of bgView's vertical layout.
    auto *layout = qobject_cast<QVBoxLayout *>(bgView()->layout());
    // The head: what the page does, under the program's name.
    m_headView = new QWidget(bgView());
    auto *headLayout = new QVBoxLayout(m_headView);
    headLayout->setContentsMargins(0, 0, 0, 0);
    m_transferTitleLabel = whiteLabel(localizable("transferFile_title"), 16, m_headView);
    m_transferToLabel = whiteLabel(localizable("transferFile_transferTo"), 13, m_headView);
    headLayout->addWidget(m_transferTitleLabel);
    headLayout->addWidget(m_transferToLabel);
    layout->insertWidget(1, m_headView);
    describeLabel()->setText(localizable("transferFile_transferringDescribe"));

    // The drop zone holds the rows.
    m_bodyView = new QVDraggingFileBgView(bgView());
    m_bodyView->setDelegate(this);
    m_bodyView->setAllowDraggingFile(true);
    m_bodyView->setAllowBack(true);
    auto *bodyLayout = new QVBoxLayout(m_bodyView);
    bodyLayout->setContentsMargins(8, 8, 8, 8);
    m_dragDescribeLabel = whiteLabel(localizable("transferFile_dragDescribe"), 14, m_bodyView);
    m_dragDescribeLabel->setAlignment(Qt::AlignCenter);
    bodyLayout->addWidget(m_dragDescribeLabel, 1);
    // The table view is taken out of bgView's layout and placed inside the drop zone, and the zone
    // takes over the table's old index with stretch 1, so the rows sit inside the area that
    // accepts drops.
    const int tableIndex = layout->indexOf(tableView());
    layout->removeWidget(tableView());
    tableView()->setParent(m_bodyView);
    bodyLayout->addWidget(tableView(), 1);
    layout->insertWidget(tableIndex, m_bodyView, 1);

    // Marks the upload page as open; backToPreviousPage clears the mark when the page leaves.
    m_context.publicTools->setIsInToUploadFilePage(true);
    // The rows read the engine's normal file array; the three functions give each row its name,
    // its status and its progress.
    m_rows = new QVTransferRows<QVUploadFileModel>(m_engine->queue().fileNormalArray(),
                                                   {[](const QVUploadFileModel &file) {
                                                        // The name the file was added under, also once it has gone.
                                                        return QFileInfo(file.sourceFileURL().toLocalFile()).fileName();
                                                    },
                                                    [](const QVUploadFileModel &file) { return file.uploadStatus(); },
                                                    [](const QVUploadFileModel &file, float reported) {
                                                        // A row shows no progress until its file is sent; then the
                                                        // offset the server named, until the first report.
                                                        if (file.uploadStatus() != QVUploadFileModel::Uploading)
                                                            return 0.0f;
                                                        // A negative reported value means no report has
                                                        // arrived yet: -1 falls back to progressOf(file, 0),
                                                        // while a report of 0.4 is shown as 0.4.
                                                        return reported >= 0 ? reported
                                                                             : QVUploadEngine::progressOf(file, 0);
                                                    }},
                                                   this);
    // The row delegate chooses each row's look from its file's status; clicks on a row's parts
    // come back through partClicked.
    tableView()->setRowDelegate(new QVTransferFileListCellView);
    QVUploadEngine *engine = m_engine.get();
    showRows(m_rows, engine);
    connect(tableView(), &QVTransferTableView::partClicked, this, &QVTransferFileViewController::onPartClicked);

    // Showing builds the loading view on first use, but hiding goes through hiddenLoadingView,
    // which never creates one.
    connect(engine, &QVUploadEngine::loadingChanged, this, [this](bool shown) {
        if (shown)
            loadingView()->showLoadingView();
        else
            hiddenLoadingView();
    });
    connect(engine, &QVUploadEngine::alertRequested, this, &QVTransferFileViewController::onAlert);
    // Both flags reach the share manager's model only while it exists; the getter may be unset or
    // may return null.
    connect(engine, &QVUploadEngine::fileDoesNotExist, this, [this] {
        if (QVKVOModel *model = m_services.kvoModel ? m_services.kvoModel() : nullptr)
            model->setFileDoesNotExist(true);
    });
    connect(engine, &QVUploadEngine::deleteFailed, this, [this] {
        if (QVKVOModel *model = m_services.kvoModel ? m_services.kvoModel() : nullptr)
            model->setUploadSuccess_deleteFail(true);
    });

    // Observation: the lists' counts and the casting connection.
    m_observers << connect(&engine->queue().workQueue(), &QVKVOMutableArrayBase::countChanged, this,
                           &QVTransferFileViewController::countsChanged);
    m_observers << connect(&engine->queue().fileFailArray(), &QVKVOMutableArrayBase::countChanged, this,
                           &QVTransferFileViewController::countsChanged);
    // The device-type observer is attached only if the model exists at set-up; a model that
    // appears later is not watched.
    if (QVKVOModel *model = m_services.kvoModel ? m_services.kvoModel() : nullptr)
        m_observers << connect(model, &QVKVOModel::disconnectDeviceTypeChanged, this,
                               &QVTransferFileViewController::onDisconnectDeviceType);
    // The reachability watch runs from its first use.
    QVNetWork::shareNetWork();
}

// Built on first use: it covers bgView with half-opaque gray, starts hidden and is raised above
// its siblings; resizeEvent keeps it matching bgView's rect.
QVLoadingView *QVTransferFileViewController::loadingView()
{
    if (!m_loadingView) {
        m_loadingView = new QVLoadingView(bgView()->rect(), bgView());
        m_loadingView->setBackgroundColor(Qt::gray);
        m_loadingView->setIsOpacity(true);
        m_loadingView->setOpacity(0.5);
        m_loadingView->hiddenLoadingView();
        m_loadingView->raise();
    }
    return m_loadingView;
}

// Unlike loadingView(), this does nothing when no view has been made yet.
void QVTransferFileViewController::hiddenLoadingView()
{
    if (m_loadingView)
        m_loadingView->hiddenLoadingView();
}

void QVTransferFileViewController::resizeEvent(QResizeEvent *event)
{
    QVTransferPageViewController::resizeEvent(event);
    if (m_loadingView)
        m_loadingView->setGeometry(bgView()->rect());
}

void QVTransferFileViewController::onPartClicked(int row, QVTransferRowDelegate::Part part)
{
    // A row with no file behind it (an empty handle) is ignored.
    const QVUploadEngine::File file = m_rows->fileAt(row);
    if (!file)
        return;
    switch (part) {
    case QVTransferRowDelegate::Continue: m_engine->singleContinueWithModel(file); break;
    case QVTransferRowDelegate::Delete: {
        // Delete goes through the base class's confirmation, and the action holds the page by
        // QPointer, so if the page is gone when the user confirms, nothing is sent to the server.
        QPointer<QVTransferFileViewController> self(this);
        singleDeleteWithAction([self, file] {
            if (self)
                self->m_engine->deleteFileFromServer(file);
        });
        break;
    }
    default: break;
    }
}

void QVTransferFileViewController::countsChanged()
{
    // Style 2 when the work queue is empty and 1 otherwise; applyTransferFileBtnStyle turns 2 into
    // the done text and 1 into the cancel text.
    refreshTransferFileBtnStyle(m_engine->queue().workQueue().isEmpty() ? 2 : 1);
    reloadTableView();
}

void QVTransferFileViewController::didReceiveFiles(const QList<QUrl> &files)
{
    // Once files arrive, back navigation from the zone is turned off.
    m_bodyView->setAllowBack(false);
    // The engine is told to start at index 0 only if it had nothing queued before; files added
    // while it is working are handed over without restarting it.
    const bool wasIdle = m_engine->queue().workQueue().isEmpty();
    addInitialDataWithArray(files);
    if (wasIdle)
        m_engine->getFileStartBytesWithIndex(0);
}

// Both the drop path and the panel path come through here; after handing the files over it
// switches the page to the transferring layout.
void QVTransferFileViewController::addInitialDataWithArray(const QList<QUrl> &files)
{
    m_engine->addInitialDataWithArray(files);
    setTransferStatus(true);
}

void QVTransferFileViewController::selectLocalFile()
{
    // Back stays disabled while the panel is open and is restored only on cancel.
    m_bodyView->setAllowBack(false);
    QPointer<QVTransferFileViewController> self(this);
    // The panel opens without blocking and deletes itself on close; its handlers hold the page by
    // QPointer, so a panel answered after the page is gone does nothing.
    auto *panel = new QFileDialog(window());
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setOption(QFileDialog::DontResolveSymlinks, true);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::filesSelected, this, [self](const QStringList &paths) {
        if (!self)
            return;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // Only regular files: a folder, a link, a device or a pipe would
        // block the hash or send nothing the user meant.
        const QList<QUrl> files = QVDraggingFileBgView::regularFiles(urls);
        // If filtering leaves nothing, the page stays as it is and back stays disabled.
        if (files.isEmpty())
            return;
        const bool wasIdle = self->m_engine->queue().workQueue().isEmpty();
        self->addInitialDataWithArray(files);
        if (wasIdle)
            self->m_engine->getFileStartBytesWithIndex(0);
    });
    connect(panel, &QFileDialog::rejected, this, [self] {
        if (!self)
            return;
        self->m_bodyView->setAllowBack(true);
        // A device disconnect that arrived while the panel was open, when onDisconnectDeviceType
        // saw back disabled and did not leave, is acted on here.
        if (self->m_tavlinDisconnect) {
            QVLogInfo(QVLog::ContextDefault, QStringLiteral("selectLocalFile %1").arg(int(self->m_tavlinDisconnect)));
            self->backToPreviousPage();
        }
    });
    panel->open();
}

void QVTransferFileViewController::setTransferStatus(bool transferring)
{
    // false shows the head and the drag text, hides the table and the describe label, and sets
    // button style 0; true does the reverse with style 1.
    m_headView->setVisible(!transferring);
    // The window is the page's limit: the zone takes what is left, up to its
    // height of the layout.
    m_bodyView->setMaximumHeight(transferring ? TransferBodyHeight : SelectBodyHeight);
    m_dragDescribeLabel->setVisible(!transferring);
    tableView()->setVisible(transferring);
    describeLabel()->setVisible(transferring);
    refreshTransferFileBtnStyle(transferring ? 1 : 0);
}

void QVTransferFileViewController::applyTransferFileBtnStyle(qint64 style)
{
    // Style 0 offers file selection, 1 offers to cancel, and any other value offers done; only
    // style 1 keeps the describe label shown.
    switch (style) {
    case 0:
        transferFileBtn()->setText(localizable("transferFile_btn_selectFile"));
        describeLabel()->hide();
        break;
    case 1:
        transferFileBtn()->setText(localizable("transferFile_btn_cancelUpload"));
        describeLabel()->show();
        break;
    default:
        transferFileBtn()->setText(localizable("transferFile_btn_doneUpload"));
        describeLabel()->hide();
        break;
    }
}

void QVTransferFileViewController::transferFileBtnClick()
{
    // Dispatches on the button's tag property: 100 opens the panel, 101 asks before cancelling,
    // 102 leaves, and any other tag does nothing.
    switch (transferFileBtn()->property("tag").toLongLong()) {
    case 100: selectLocalFile(); break;
    case 101: setCancelUploadAlert(); break;
    case 102: backToPreviousPage(); break;
    default: break;
    }
}

void QVTransferFileViewController::setNotEnoughSpaceAlert()
{
    showOneButtonAlert(localizable("alert_transferFile_notEnoughSpace"));
}

void QVTransferFileViewController::setCancelUploadAlert()
{
    QPointer<QVTransferFileViewController> self(this);
    // Both handlers check the QPointer first; the cancel side runs cancelCurrentTask, removes the
    // alert and then leaves, while the continue side only removes the alert.
    showDefaultAlert(
        {localizable("alert_transferFile_filesToBeUploaded"), localizable("transferFile_btn_cancelUpload"),
         localizable("transferFile_btn_continueUploading")},
        [self] {
            if (!self)
                return;
            self->m_engine->cancelCurrentTask();
            self->removeAlertVC();
            self->backToPreviousPage();
        },
        [self] {
            if (self)
                self->removeAlertVC();
        });
}

void QVTransferFileViewController::onAlert(QVUploadEngine::Alert alert)
{
    // Each engine alert kind opens its own dialog from the base class.
    switch (alert) {
    case QVUploadEngine::Alert::NoSpace: setNotEnoughSpaceAlert(); break;
    case QVUploadEngine::Alert::Refused: setServerRejectUploadAlertVC(); break;
    case QVUploadEngine::Alert::Busy: setServerCUPLoadAlertVC(); break;
    case QVUploadEngine::Alert::NetworkLost: setNetworkReconnectAlert(); break;
    }
}

void QVTransferFileViewController::onDisconnectDeviceType(qint64 type)
{
    // Types 4 and above are ignored. For lower types the flag is kept, and the page leaves at once
    // only if back is allowed; otherwise the panel's cancel or a later leave reads the flag and
    // goes to the main page.
    if (type >= 4)
        return;
    m_tavlinDisconnect = true;
    if (m_bodyView->allowBack())
        backToPreviousPage();
}

// QT_TRANSLATE_NOOP only marks the key for extraction and yields the key unchanged, so localizable
// receives the plain key.
QString QVTransferFileViewController::deleteQuestion() const
{
    // The upload's delete reaches the receiver's partial copy only; the
    // file on this computer is never touched.
    return localizable(QT_TRANSLATE_NOOP("Localizable", "alert_uploadFile_sureDelete"));
}

bool QVTransferFileViewController::noPromptAgain() const
{
    // The don't-ask-again choice for upload deletes is kept in the shared public tools, so it
    // lasts beyond this page.
    return m_context.publicTools->alert_uploadFile_noPromptAgain();
}

void QVTransferFileViewController::setNoPromptAgain(bool value)
{
    m_context.publicTools->setAlert_uploadFile_noPromptAgain(value);
}

QVTransferPageViewController::AlertTexts QVTransferFileViewController::networkDisconnectTexts() const
{
    return {localizable("alert_transferFile_networkDisconnect"), localizable("alert_btn_abortUpload"),
            localizable("alert_btn_reconnect")};
}

void QVTransferFileViewController::networkReconnection()
{
    m_engine->networkReconnection();
}

void QVTransferFileViewController::backToPreviousPage()
{
    // m_leaving makes leaving happen only once; later calls from the alert, the panel or a device
    // disconnect return at once.
    if (m_leaving)
        return;
    m_leaving = true;
    // Nothing more is sent once the page goes.
    m_engine->stop();
    // Navigation waits for the next event-loop turn so the caller, an alert button or a signal
    // handler, finishes before the host swaps pages; because the timer is bound to this, it does
    // not fire if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // m_kvoIsRemoved keeps the observers from being disconnected twice.
        if (!m_kvoIsRemoved) {
            for (const QMetaObject::Connection &observer : std::as_const(m_observers))
                QObject::disconnect(observer);
            m_observers.clear();
            m_kvoIsRemoved = true;
        }
        QVPublicTools *tools = m_context.publicTools;
        tools->setIsInToUploadFilePage(false);
        if (QVRootViewControllerDelegate *host = tools->showNextViewDelegate())
            host->showNextPageViewWithClassStr(m_tavlinDisconnect ? MainPage : ShareScreenPage);
    });
}
