/*
 * Builds the download browser page's widgets, wires them to one QVRemoteBrowser and keeps them in
 * step with its signals. The constructor creates the browser first; baseSetting then builds the
 * left root menu, the right pane's top bar, listing, bottom bar, panels, sort menu and banner. It
 * connects the browser and folder-model signals and runs each state handler once, and only after
 * that does the constructor ask for the root menu. layOut places every widget from the page size
 * on each resize. Clicks go to the browser or its folder model, and handlers that replace the
 * model a view is reading from are deferred with a queued call. Confirm and cancel pass control to
 * QVDownLoadHandOff, which closes the window through a callback.
 */
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadSelectFileVC.h"

#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVImageHoverButton.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "BaseViewController/View/QVShowTipsView.h"
#include "Categories/RVColor.h"
#include "Main/ViewController/DownLoadSelectFile/QVBrowseLook.h"
#include "Main/Browse/QVDownLoadHandOff.h"
#include "Main/Browse/QVProtectedRoot.h"
#include "Main/ViewController/DownLoadFilePath/QVDownLoadFilePathSettingVC.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadFileListView.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadFileMenuView.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadPanels.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadSortMenuView.h"
#include "Main/ViewController/DownLoadSelectFile/QVEncryptPanelView.h"
#include "Main/ViewController/DownLoadSelectFile/QVFilePathView.h"
#include "Main/ViewController/Root/QVTipsBanner.h"
#include "Main/ViewController/Root/QVWindow.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPublicTools.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

QV_REGISTER_PAGE(QVDownLoadSelectFileVC)

namespace {

// Width of the left root-menu column; the right pane starts at this x.
constexpr int LeftWidth = 170;
// Top of the listing inside the right pane, below the path bar (y 16 to 44) and the select-all row
// (y 54 to 84).
constexpr int FileListTop = 92;
// Height of the bottom bar with the not-shown line and the two buttons; the listing ends this far
// above the pane's bottom.
constexpr int BottomHeight = 64;
// Base x of the path bar, before pathChanged's offset: 50 - 30 = 20 with no back button, 50 + 20 =
// 70 with one.
constexpr int FilePathBase = 50;
// Left inset of the listing inside listArea; the panels still get the full listArea.
constexpr int GridSpacing = 10;

} // namespace

using QVBrowseLook::localizable;
using QVBrowseLook::setLook;

// Builds the services from the context and delegates, so both constructors share one set-up path.
QVDownLoadSelectFileVC::QVDownLoadSelectFileVC(const QVAppContext &context, QWidget *parent)
    : QVDownLoadSelectFileVC(context, QVRemoteBrowserServices::fromContext(context), parent)
{
}

// The browser is created in the initialiser list, as a child of the page, because baseSetting
// reads its models and state while building every view.
QVDownLoadSelectFileVC::QVDownLoadSelectFileVC(const QVAppContext &context, QVRemoteBrowserServices services,
                                               QWidget *parent)
    : QVBaseViewController(parent)
    , m_context(context)
    , m_browser(new QVRemoteBrowser(std::move(services), this))
{
    setObjectName(ClassName);
    resize(QVDownLoadWindow::ContentSize);
    baseSetting();
    // Runs only after baseSetting has built the views and connected the signals.
    m_browser->getRootMenuList();
}

QVDownLoadSelectFileVC::~QVDownLoadSelectFileVC() = default;

// ---------------------------------------------------------------------------
// Set-up

void QVDownLoadSelectFileVC::baseSetting()
{
    // Makes the page findable by its class name through the shared cache.
    m_context.publicTools->vcCacheDictionary().insert(ClassName, this);

    m_leftListBgView = new QVBackgrounView(this);
    m_leftListBgView->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0x5879FC")));
    m_appNameLabel = new QLabel(localizable("app_name"), m_leftListBgView);
    setLook(m_appNameLabel, 18, Qt::white, true);
    m_menuTitleLabel = new QLabel(localizable("shareScreen_downLoadFile_title"), m_leftListBgView);
    setLook(m_menuTitleLabel, 13, QColor(255, 255, 255, 200));
    m_menuListCollectionView = new QVDownLoadFileMenuView(m_leftListBgView);
    m_menuListCollectionView->setModel(m_browser->rootMenu());
    connect(m_menuListCollectionView, &QVDownLoadFileMenuView::rootClicked, this, [this](int section, int item) {
        // The menu changes under the press: leave the view's handler first.
        QPointer<QVDownLoadSelectFileVC> self(this);
        // The QPointer check drops the queued call if the page is destroyed before the event loop
        // runs it.
        QMetaObject::invokeMethod(
            this,
            [self, section, item] {
                if (self)
                    self->chooseRoot(section, item);
            },
            Qt::QueuedConnection);
    });

    m_bgView = new QVBackgrounView(this);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    m_bgView->setBackgroundColor(Qt::white);

    m_backBtn = new QVBaseButton(m_bgView);
    m_backBtn->setObjectName(QStringLiteral("backBtn"));
    m_backBtn->setImage(QVNamedImage(QStringLiteral("list_back")));
    m_backBtn->setIsInteraction(true);
    connect(m_backBtn, &QAbstractButton::clicked, this, &QVDownLoadSelectFileVC::backBtnClick);
    m_filePathBgView = new QWidget(m_bgView);
    m_topFilePathView = new QVFilePathView(m_filePathBgView);
    // A path segment click loads that folder's listing directly through the browser instead of
    // going through openFolder.
    m_topFilePathView->topFilePathClick = [this](const QVRemoteFileEntryPtr &folder) {
        m_browser->getFileListArrayWithFileModel(folder);
    };

    m_selectAllBtn = new QVBaseButton(m_bgView);
    m_selectAllBtn->setObjectName(QStringLiteral("selectAllBtn"));
    m_selectAllBtn->setClickStyle(false);
    connect(m_selectAllBtn, &QAbstractButton::clicked, this, &QVDownLoadSelectFileVC::selectAllBtnClick);
    m_allSelectLabel = new QLabel(localizable("downLoadFile_topBar_allSelect"), m_bgView);
    setLook(m_allSelectLabel, 13, QColor(0x33, 0x33, 0x33));
    m_selectedNItemsLabel = new QLabel(m_bgView);
    setLook(m_selectedNItemsLabel, 13, QColor(0x99, 0x99, 0x99));
    m_sortBtn = new QVImageHoverButton(m_bgView);
    m_sortBtn->setObjectName(QStringLiteral("sortBtn"));
    m_sortBtn->setImage(QVNamedImage(QStringLiteral("list_sort")));
    connect(m_sortBtn, &QAbstractButton::clicked, this, &QVDownLoadSelectFileVC::sortBtnClick);
    m_layoutBtn = new QVImageHoverButton(m_bgView);
    m_layoutBtn->setObjectName(QStringLiteral("layoutBtn"));
    connect(m_layoutBtn, &QAbstractButton::clicked, this, &QVDownLoadSelectFileVC::layoutBtnClick);

    m_fileListCollectionView = new QVDownLoadFileListView(m_bgView);
    // The listing view and the page share the browser's single folder model; its reset and pick
    // signals drive listingChanged and pickedChanged.
    m_fileListCollectionView->setModel(folder());
    connect(m_fileListCollectionView, &QVDownLoadFileListView::entryClicked, this,
            [this](const QVRemoteFileEntryPtr &entry) { folder()->togglePick(entry); });
    connect(m_fileListCollectionView, &QVDownLoadFileListView::entryDoubleClicked, this,
            [this](const QVRemoteFileEntryPtr &entry) {
                // Double-clicking a file does nothing; only folders open.
                if (!entry->isFolder())
                    return;
                // The listing is replaced: leave the view's handler first.
                QPointer<QVDownLoadSelectFileVC> self(this);
                QMetaObject::invokeMethod(
                    this,
                    [self, entry] {
                        if (self)
                            self->openFolder(entry);
                    },
                    Qt::QueuedConnection);
            });

    m_bottomViewLine = new QVBackgrounView(m_bgView);
    m_bottomViewLine->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0x979797")));
    m_notShownLabel = new QLabel(m_bgView);
    m_notShownLabel->setObjectName(QStringLiteral("notShownLabel"));
    setLook(m_notShownLabel, 12, QColor(0x99, 0x99, 0x99));
    // Stays hidden until listingChanged finds entries left out of the listing.
    m_notShownLabel->hide();
    m_confirmBtn = new QVBaseButton(localizable("downLoadFile_btn_selectFile_confirm"), m_bgView);
    m_confirmBtn->setObjectName(QStringLiteral("confirmBtn"));
    m_confirmBtn->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0x5879FC")));
    m_confirmBtn->setIsRadius(true);
    m_confirmBtn->setCornerRadius(5.0);
    setLook(m_confirmBtn, 14, Qt::white);
    connect(m_confirmBtn, &QAbstractButton::clicked, this, &QVDownLoadSelectFileVC::confirmBtnClick);
    m_cancelBtn = new QVBaseButton(localizable("downLoadFile_btn_selectFile_cancel"), m_bgView);
    m_cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    m_cancelBtn->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0xEDEDED")));
    m_cancelBtn->setIsRadius(true);
    m_cancelBtn->setCornerRadius(5.0);
    m_cancelBtn->setIsInteraction(true);
    setLook(m_cancelBtn, 14, QColor(0x33, 0x33, 0x33));
    connect(m_cancelBtn, &QAbstractButton::clicked, this, &QVDownLoadSelectFileVC::cancelBtnClick);

    // The panels take the right pane as host; layOut later hands them listArea so the message
    // panels cover only the listing.
    m_panels = new QVDownLoadPanels(m_browser, m_bgView);

    // The sort menu is a child of the page, not of m_bgView, so it can be laid over the right pane
    // and above its siblings; layOut gives it m_bgView's rectangle.
    m_sortMenuView = new QVDownLoadSortMenuView(this);
    m_sortMenuView->hide();
    m_sortMenuView->sortCellClickBlock = [this](qint64 sortType) { chooseSortType(sortType); };
    // Starts from the browser's current order so the highlighted row matches what the listing
    // uses.
    m_sortMenuView->setSortType(m_browser->sortType());

    m_tipsBanner = new QVTipsBanner(this);
    connect(protectedRoot(), &QVProtectedRoot::wrongPassword, this,
            [this](const QString &text) { m_tipsBanner->showTipsWithTitle(text, QVTipsBanner::TypeBad); });

    // Browser and model changes arrive only through these four connections.
    connect(m_browser, &QVRemoteBrowser::pathChanged, this, &QVDownLoadSelectFileVC::pathChanged);
    connect(m_browser, &QVRemoteBrowser::layoutTypeChanged, this, &QVDownLoadSelectFileVC::layoutTypeChanged);
    connect(folder(), &QAbstractItemModel::modelReset, this, &QVDownLoadSelectFileVC::listingChanged);
    connect(folder(), &QVRemoteFolderModel::pickedChanged, this, &QVDownLoadSelectFileVC::pickedChanged);

    // Each handler runs once by hand so the widgets show the browser's state before any signal
    // fires; listingChanged also runs pickedChanged, and pathChanged sets m_filePathLeft before
    // layOut reads it.
    layoutTypeChanged(m_browser->layoutType());
    listingChanged();
    pathChanged();
    layOut();
}

void QVDownLoadSelectFileVC::resizeEvent(QResizeEvent *event)
{
    QVBaseViewController::resizeEvent(event);
    layOut();
}

// Absolute geometry from the page size. For an 800 x 500 page: m_bgView is 630 wide, listArea is
// (0, 92, 630, 344), the sort and layout buttons sit at x 546 and 582, the bottom line at y 436,
// cancel at x 380 and confirm at x 496, both at y 452.
void QVDownLoadSelectFileVC::layOut()
{
    const int h = height();
    m_leftListBgView->setGeometry(0, 0, LeftWidth, h);
    m_appNameLabel->setGeometry(20, 16, LeftWidth - 30, 24);
    m_menuTitleLabel->setGeometry(20, 44, LeftWidth - 30, 20);
    m_menuListCollectionView->setGeometry(0, 80, LeftWidth, h - 80);
    m_bgView->setGeometry(LeftWidth, 0, width() - LeftWidth, h);
    const int w = m_bgView->width();
    m_backBtn->setGeometry(20, 18, 24, 24);
    // The path bar's visible width is capped at 660 and at the room right of m_filePathLeft.
    m_filePathBgView->setGeometry(m_filePathLeft, 16, std::min(660, w - m_filePathLeft), 28);
    // The path view is always 660 wide; its parent is narrower on small pages and clips it.
    m_topFilePathView->setGeometry(0, 0, 660, 28);
    m_selectAllBtn->setGeometry(20, 60, 18, 18);
    m_allSelectLabel->setGeometry(44, 56, 90, 26);
    m_selectedNItemsLabel->setGeometry(140, 56, 260, 26);
    m_sortBtn->setGeometry(w - 84, 54, 30, 30);
    m_layoutBtn->setGeometry(w - 48, 54, 30, 30);
    const QRect listArea(0, FileListTop, w, h - FileListTop - BottomHeight);
    // The listing is inset by GridSpacing on the left, for example x 10 and width 620 in a 630
    // wide pane.
    m_fileListCollectionView->setGeometry(listArea.adjusted(GridSpacing, 0, 0, 0));
    m_bottomViewLine->setGeometry(0, h - BottomHeight, w, 1);
    // std::max keeps the width from going negative on narrow pages; the label ends at w - 270, 20
    // px left of the cancel button.
    m_notShownLabel->setGeometry(20, h - 48, std::max(0, w - 290), 32);
    m_cancelBtn->setGeometry(w - 250, h - 48, 100, 32);
    m_confirmBtn->setGeometry(w - 134, h - 48, 114, 32);
    m_panels->layOut(listArea);
    // Because the menu is the page's child, m_bgView's geometry is already in its parent's
    // coordinates, and the menu's local coordinates then match m_bgView's.
    m_sortMenuView->setGeometry(m_bgView->geometry());
    // QRect::right() is x + width - 1, so the panel's right edge lands on the layout button's
    // right edge (w - 18) and its top 4 px below the sort button (54 + 30 - 1 + 4 = 87).
    m_sortMenuView->setPanelTopRight(QPoint(m_layoutBtn->geometry().right() + 1, m_sortBtn->geometry().bottom() + 4));
    // The banner lies across the page's top edge.
    m_tipsBanner->tipsView()->setGeometry(0, 0, width(), QVTipsBanner::DefaultHeight);
}

void QVDownLoadSelectFileVC::showEvent(QShowEvent *event)
{
    QVBaseViewController::showEvent(event);
    // Thumbnails are asked for in device pixels: a GridImageSide square scaled by the screen's
    // ratio, so at ratio 2.0 twice the side. The ratio is read on each show.
    m_browser->thumbnails()->setTargetSize(
        QSize(QVDownLoadFileItemDelegate::GridImageSide, QVDownLoadFileItemDelegate::GridImageSide) *
        devicePixelRatioF());
    // Resumes the lock-out countdown on each show; hideEvent stops it.
    protectedRoot()->resumeCountdown();
}

void QVDownLoadSelectFileVC::hideEvent(QHideEvent *event)
{
    // Qt marks hide events from the window system, such as minimising, as spontaneous; a hide()
    // call from the application is not.
    QVBaseViewController::hideEvent(event);
    // A minimised window still counts down; a page that went away does not.
    if (!event->spontaneous())
        protectedRoot()->stopCountdown();
}

// ---------------------------------------------------------------------------
// What the browser's state shows

QVBackgrounView *QVDownLoadSelectFileVC::panel(QVRemoteBrowser::Panel panel) const
{
    return m_panels->panel(panel);
}

QVEncryptPanelView *QVDownLoadSelectFileVC::encryptView() const
{
    return m_panels->encryptView();
}

// These getters for the password fields, confirm button and error label reach through the password
// page that m_panels owns.
QLineEdit *QVDownLoadSelectFileVC::secureTextField() const
{
    return encryptView()->secureTextField();
}

QLineEdit *QVDownLoadSelectFileVC::normalTextField() const
{
    return encryptView()->normalTextField();
}

QVBaseButton *QVDownLoadSelectFileVC::confirmPwdBtn() const
{
    return encryptView()->confirmPwdBtn();
}

QLabel *QVDownLoadSelectFileVC::errorLabel() const
{
    return encryptView()->errorLabel();
}

bool QVDownLoadSelectFileVC::isLoading() const
{
    return m_panels->isLoading();
}

bool QVDownLoadSelectFileVC::isLockTimerRunning() const
{
    return protectedRoot()->isLockTimerRunning();
}

void QVDownLoadSelectFileVC::pathChanged()
{
    const QList<QVRemoteFileEntryPtr> path = m_browser->topDirArray();
    m_topFilePathView->setFilePathArray(path);
    // The path bar moves left when there is no way back.
    const bool hidden = path.size() < 2;
    m_backBtn->setHidden(hidden);
    // The back button fills x 20 to 44, so the path bar starts at 70 beside it, or at 20 in its
    // place when it is hidden.
    m_filePathLeft = FilePathBase + (hidden ? -30 : 20);
    m_filePathBgView->move(m_filePathLeft, m_filePathBgView->y());
    // Uses the same 660 cap as layOut so the bar keeps its width between resizes.
    m_filePathBgView->resize(std::min(660, m_bgView->width() - m_filePathLeft), m_filePathBgView->height());
}

void QVDownLoadSelectFileVC::listingChanged()
{
    // A count of, say, 37 fills the %1 of the localised line; at zero the text is cleared and the
    // label is hidden.
    const qsizetype notShown = folder()->notShownCount();
    m_notShownLabel->setText(notShown > 0 ? localizable("downLoadFile_list_not_shown_n_items").arg(notShown)
                                          : QString());
    m_notShownLabel->setVisible(notShown > 0);
    // A reset replaces the entries, so the pick state shown must be recomputed as well.
    pickedChanged();
}

void QVDownLoadSelectFileVC::pickedChanged()
{
    // The all-selected state drives both the button's flag and its image, whose name ends in 1 or
    // 0.
    const bool all = folder()->checkIsAllSelect();
    m_selectAllBtn->setIsSelect(all);
    m_selectAllBtn->setImage(QVNamedImage(QStringLiteral("list_fileList_cell_select_%1").arg(all ? 1 : 0)));
    m_selectedNItemsLabel->setText(localizable("downLoadFile_topBar_select_n_items").arg(folder()->picked().size()));
    const bool any = !folder()->picked().isEmpty();
    m_confirmBtn->setEnabled(any);
    m_confirmBtn->setIsInteraction(any);
    // With nothing picked, the same colour gets an extra alpha byte and the button is disabled.
    m_confirmBtn->setBackgroundColor(
        rv_colorWithHexString(any ? QStringLiteral("0x5879FC") : QStringLiteral("0x5879FC80")));
}

// ---------------------------------------------------------------------------
// Picking, sort and layout

void QVDownLoadSelectFileVC::selectAllBtnClick()
{
    // When everything is already selected the click clears the picks; otherwise it picks all
    // files, unless checkAllFolderTypes returns true, and then the click does nothing.
    if (m_selectAllBtn->isSelect())
        folder()->clearPicks();
    else if (!folder()->checkAllFolderTypes())
        folder()->pickAllFiles();
}

void QVDownLoadSelectFileVC::sortBtnClick()
{
    // Each click flips the menu; raise puts it above siblings created after it, such as the tips
    // banner.
    m_sortMenuView->setVisible(m_sortMenuView->isHidden());
    m_sortMenuView->raise();
}

void QVDownLoadSelectFileVC::chooseSortType(qint64 sortType)
{
    // The browser is told first, then the menu's highlight follows, and the menu closes.
    m_browser->chooseSortType(sortType);
    m_sortMenuView->setSortType(sortType);
    m_sortMenuView->hide();
}

void QVDownLoadSelectFileVC::layoutBtnClick()
{
    // The list view and this button are updated only when layoutTypeChanged comes back from the
    // browser.
    m_browser->switchLayout();
}

void QVDownLoadSelectFileVC::layoutTypeChanged(qint64 layoutType)
{
    m_fileListCollectionView->setLayoutType(layoutType);
    // The button shows the other layout: in grid mode it offers the list, in any other mode the
    // grid.
    m_layoutBtn->setImage(QVNamedImage(layoutType == QVSortAndLayout::Grid ? QStringLiteral("list_layout_list")
                                                                           : QStringLiteral("list_layout_grid")));
}

// ---------------------------------------------------------------------------
// Confirm and cancel

void QVDownLoadSelectFileVC::orderOut()
{
    // Closes only when the top-level window is a QVWindowChrome; otherwise nothing happens.
    if (auto *chrome = qobject_cast<QVWindowChrome *>(window()))
        chrome->orderOut();
}

void QVDownLoadSelectFileVC::confirmBtnClick()
{
    // With nothing picked there is nothing to hand over.
    if (folder()->picked().isEmpty())
        return;
    QPointer<QVDownLoadSelectFileVC> self(this);
    // Passes the current root's encryptPwd and the picked entries to the download page; its
    // callback closes this window if the page still exists.
    const auto handOff = [self] {
        QVDownLoadHandOff::toDownLoadFilePage(*self->m_context.publicTools, self->currentRootMenuModel().encryptPwd,
                                              self->fileSelectArray(), [self] {
                                                  if (self)
                                                      self->orderOut();
                                              });
    };
    // When checkIsSaveBookMark returns true the hand-off happens at once; otherwise the user picks
    // a download folder first.
    if (QVDownLoadHandOff::checkIsSaveBookMark(*m_context.publicTools)) {
        handOff();
        return;
    }
    QVDownLoadFilePathSettingVC::chooseFolder(this, [self, handOff](const QUrl &chosen) {
        // A cancelled or non-local choice returns without handing off, and the picks stay as they
        // were.
        if (!self || chosen.isEmpty() || !chosen.isLocalFile())
            return;
        // The chosen folder is saved before the hand-off.
        self->m_context.publicTools->saveDownLoadFilePathWithWithUrl(chosen);
        handOff();
    });
}

void QVDownLoadSelectFileVC::cancelBtnClick()
{
    QPointer<QVDownLoadSelectFileVC> self(this);
    // The window closes only from the cancel callback, and only if the page still exists.
    QVDownLoadHandOff::cancel([self] {
        if (self)
            self->orderOut();
    });
}

void QVDownLoadSelectFileVC::confirmPwdBtnClick()
{
    // The page's own confirm call goes through the same path as the password page's button.
    encryptView()->confirmPwdBtnClick();
}
