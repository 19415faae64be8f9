/*
 * Builds the body that the download and upload pages share and runs their table and their alerts.
 * The constructor puts one blue background view in the page and lays every other widget inside it:
 * the title and describing labels, the table that takes the spare height, and a centred bottom
 * button. The table's rows are a model handed in through setRowsModel and freed by deleteRows;
 * reloadTableView folds all the list changes of one event-loop turn into a single refresh. Every
 * alert goes through one alert slot, and each alert's button blocks hold a QPointer to the page,
 * so a click that comes after the page is gone does nothing. Subclasses supply the texts, the
 * do-not-ask flag, the order of delete and dismissal, and the reconnect and the way back through
 * the virtual hooks.
 */
#include "Main/ViewController/TransferFile/QVTransferPageViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "BaseViewController/View/QVAlertSlot.h"
#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVDefaultAlertController.h"
#include "BaseViewController/View/QVNoPromptAlertController.h"
#include "Categories/RVColor.h"
#include "Main/ViewController/TransferFile/QVTransferTableView.h"
#include "PublicManager/QVLocalizable.h"

namespace {

QLabel *whiteLabel(const QString &text, int pixelSize, bool bold, QWidget *parent)
{
    // The text colour is set through the palette's WindowText role, which is the role a QLabel
    // draws its text with.
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

void QVTransferPageViewController::setRowsModel(QVTransferListModel *rows)
{
    // The page keeps its own pointer to the model because deleteRows frees it later; the view only
    // shows it.
    m_rows = rows;
    m_tableView->setModel(rows);
}

void QVTransferPageViewController::deleteRows()
{
    // The view lets go of the model first, so it never reads a model that is being deleted.
    // std::exchange clears m_rows before the delete, so a reload that is already queued finds null
    // and skips.
    m_tableView->setModel(nullptr);
    delete std::exchange(m_rows, nullptr);
}

void QVTransferPageViewController::reloadTableView()
{
    // The flag stays set until the queued call runs. For example, three listChanged signals in one
    // turn queue a single refresh. A page with no rows queues nothing.
    if (m_reloadPending || !m_rows)
        return;
    m_reloadPending = true;
    // Passing the page as the context drops the call if the page is destroyed first. m_rows is
    // checked again because deleteRows may have run between queuing and running.
    QTimer::singleShot(0, this, [this] {
        m_reloadPending = false;
        if (m_rows)
            m_rows->refresh();
    });
}

QVTransferPageViewController::QVTransferPageViewController(QWidget *parent)
    : QVBaseViewController(parent)
{
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_bgView = new QVBackgrounView(this);
    m_bgView->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0x5879FC")));
    pageLayout->addWidget(m_bgView);

    auto *layout = new QVBoxLayout(m_bgView);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(12);
    m_appNameLabel = whiteLabel(localizable("app_name"), 22, true, m_bgView);
    m_describeLabel = whiteLabel(localizable("transferFile_transferringDescribe"), 14, false, m_bgView);
    m_describeLabel->setWordWrap(true);
    layout->addWidget(m_appNameLabel);
    layout->addWidget(m_describeLabel);

    m_tableView = new QVTransferTableView(m_bgView);
    // A stretch factor of 1 gives the table all the spare height, so the labels and the button
    // keep their natural size.
    layout->addWidget(m_tableView, 1);

    m_transferFileBtn = new QVBaseButton(m_bgView);
    m_transferFileBtn->setBackgroundColor(Qt::white);
    m_transferFileBtn->setIsRadius(true);
    m_transferFileBtn->setCornerRadius(6.0);
    m_transferFileBtn->setIsInteraction(true);
    m_transferFileBtn->setFixedSize(180, 40);
    auto *buttonRow = new QHBoxLayout;
    // Equal stretches on both sides keep the 180 by 40 button centred at any width.
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_transferFileBtn);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    // The page reacts after the click has been handled: it may leave.
    connect(m_transferFileBtn, &QAbstractButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { transferFileBtnClick(); }); });

    m_alertSlot = new QVAlertSlot(m_bgView);
}

bool QVTransferPageViewController::checkShowingAlert() const
{
    return m_alertSlot->isShowing();
}

QVDefaultAlertController *QVTransferPageViewController::defaultAlertVC() const
{
    // qobject_cast yields null both when no alert is showing and when the showing alert is of the
    // other kind.
    return qobject_cast<QVDefaultAlertController *>(m_alertSlot->alert());
}

QVNoPromptAlertController *QVTransferPageViewController::noPromptAlertVC() const
{
    return qobject_cast<QVNoPromptAlertController *>(m_alertSlot->alert());
}

void QVTransferPageViewController::removeAlertVC()
{
    m_alertSlot->dismiss();
}

void QVTransferPageViewController::refreshTransferFileBtnStyle(qint64 style)
{
    QTimer::singleShot(0, this, [this, style] {
        // The tag and the button's look change in the same deferred call, so they always match.
        // For example, style 2 gives tag 102.
        m_transferFileBtn->setProperty("tag", qint64(100 + style));
        applyTransferFileBtnStyle(style);
    });
}

void QVTransferPageViewController::singleDeleteWithAction(const std::function<void()> &deleteNow)
{
    if (noPromptAgain()) {
        deleteNow();
        return;
    }
    setSingleDeleteAlert(deleteNow);
}

void QVTransferPageViewController::setSingleDeleteAlert(const std::function<void()> &deleteNow)
{
    auto *alert = m_alertSlot->present<QVNoPromptAlertController>();
    // A null alert means nothing is shown and the delete does not run.
    if (!alert)
        return;
    alert->setAlertType(1);
    alert->contentLabel()->setText(deleteQuestion());
    QPointer<QVTransferPageViewController> self(this);
    alert->setDoubleLeftBtnClickBlock([self] {
        if (self)
            self->removeAlertVC();
    });
    alert->setDoubleRightBtnClickBlock([self, deleteNow](bool noPrompt) {
        if (!self)
            return;
        // The toggle's state is stored before either delete order. In the download order deleteNow
        // may destroy the page, so self is checked again before the alert is removed.
        self->setNoPromptAgain(noPrompt);
        if (self->deletesBeforeRemovingAlert()) {
            deleteNow();
            if (self)
                self->removeAlertVC();
        } else {
            self->removeAlertVC();
            deleteNow();
        }
    });
}

QString QVTransferPageViewController::deleteQuestion() const
{
    // A download's delete takes the file out of the download folder too.
    return localizable(QT_TRANSLATE_NOOP("Localizable", "alert_transferFile_sureDelete"));
}

void QVTransferPageViewController::showOneButtonAlert(const QString &text)
{
    auto *alert = m_alertSlot->present<QVDefaultAlertController>();
    if (!alert)
        return;
    alert->setAlertType(0);
    alert->contentLabel()->setText(text);
    QPointer<QVTransferPageViewController> self(this);
    alert->setSingleBtnClickBlock([self] {
        if (self)
            self->removeAlertVC();
    });
}

void QVTransferPageViewController::setServerCUPLoadAlertVC()
{
    showOneButtonAlert(localizable("alert_transferFile_CPULoad"));
}

void QVTransferPageViewController::setServerRejectUploadAlertVC()
{
    showOneButtonAlert(localizable("downLoad_allowTransfer_title"));
}

void QVTransferPageViewController::setNetworkReconnectAlert()
{
    QPointer<QVTransferPageViewController> self(this);
    showDefaultAlert(
        networkDisconnectTexts(),
        [self] {
            if (!self)
                return;
            // Both buttons remove the alert before they leave the page or reconnect.
            self->removeAlertVC();
            self->backToPreviousPage();
        },
        [self] {
            if (!self)
                return;
            self->removeAlertVC();
            self->networkReconnection();
        });
}

void QVTransferPageViewController::showDefaultAlert(const AlertTexts &texts, std::function<void()> left,
                                                    std::function<void()> right)
{
    auto *alert = m_alertSlot->present<QVDefaultAlertController>();
    if (!alert)
        return;
    alert->setAlertType(1);
    alert->contentLabel()->setText(texts.text);
    if (!texts.leftTitle.isEmpty())
        alert->doubleLeftBtn()->setText(texts.leftTitle);
    if (!texts.rightTitle.isEmpty())
        alert->doubleRightBtn()->setText(texts.rightTitle);
    alert->setDoubleLeftBtnClickBlock(std::move(left));
    alert->setDoubleRightBtnClickBlock(std::move(right));
}
