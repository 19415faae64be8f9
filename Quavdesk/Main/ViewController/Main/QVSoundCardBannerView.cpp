/*
 * Builds and runs the banner that offers the virtual sound card. The constructor makes a white
 * card with a wrapped title and two fixed-height buttons, and leaves it hidden.
 * getAppStoreOssVirtualSoundCardStatus fetches a small JSON configuration, and
 * soundCardConfigArrived reads it. Each outcome of the fetch, the dismiss button and a completed
 * install click all end in showVirtualSoundCardWithStatus, which hands over to
 * applySoundCardStatus on a later turn of the event loop. applySoundCardStatus fills the texts and
 * calls layOutSoundCardView, which sizes the card to its parent's width and the title's wrapped
 * height.
 */
#include "Main/ViewController/Main/QVSoundCardBannerView.h"

#include "AFNetwork/QVNetWork.h"
#include "AFNetwork/QVServiceAddresses.h"
#include "BaseViewController/View/QVAlertParts.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "Categories/RVColor.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVLocalizable.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtMath>

namespace {

// The page's side margins, which the banner keeps from its parent's sides.
constexpr int kSideMargin = 20;
// The title wraps at 12 pixels; the padding around it and the button row
// below make up the 80 points added to its height.
constexpr int kSoundCardTitleSize = 12;
constexpr int kSoundCardPadding = 16;
constexpr int kSoundCardButtonHeight = 32;
constexpr int kSoundCardExtraHeight = 80;
// Worked: 3 × 16 + 32 = 80, made of the padding above the title, between the title and the
// buttons, and below the buttons, plus the button row; the assert keeps the four constants in
// step.
static_assert(3 * kSoundCardPadding + kSoundCardButtonHeight == kSoundCardExtraHeight);
// The remote configuration is a few lines of JSON.
constexpr qint64 kSoundCardConfigMaxBytes = 64 * 1024;
// Transfer timeout in milliseconds; a stalled fetch ends in an error, and so the banner hides.
constexpr int kSoundCardConfigTimeoutMs = 8000;

} // namespace

QVSoundCardBannerView::QVSoundCardBannerView(QWidget *parent)
    : QVBackgrounView(parent)
{
    setObjectName(QStringLiteral("soundCardView"));
    setBackgroundColor(Qt::white);
    setIsRadius(true);
    setCornerRadius(6.0);
    // A white card on the white page: a hairline sets it off.
    setIsBorder(true);
    setBorderColor(rv_colorWithHexString(QStringLiteral("0xEDEDED")));
    setBorderWidth(1.0);

    m_soundCardTitltLabel = new QLabel(this);
    QFont font = m_soundCardTitltLabel->font();
    font.setPixelSize(kSoundCardTitleSize);
    m_soundCardTitltLabel->setFont(font);
    QPalette palette = m_soundCardTitltLabel->palette();
    palette.setColor(QPalette::WindowText, rv_colorWithHexString(QStringLiteral("0x333333")));
    m_soundCardTitltLabel->setPalette(palette);
    m_soundCardTitltLabel->setObjectName(QStringLiteral("soundCardTitltLabel"));
    // Wrapped over as many lines as it needs; layOutSoundCardView measures that height.
    m_soundCardTitltLabel->setWordWrap(true);
    m_soundCardTitltLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The alerts' blue and grey buttons, with the banner's corners.
    m_installBtn = QVAlertParts::makeConfirmButton(QString(), this);
    m_installBtn->setObjectName(QStringLiteral("installBtn"));
    m_notInstallBtn = QVAlertParts::makeCancelButton(QString(), this);
    m_notInstallBtn->setObjectName(QStringLiteral("notInstallBtn"));
    // Both buttons get the same corners and the fixed 32-point height the layout counts on, and
    // they take no focus.
    for (QVBaseButton *button : {m_installBtn, m_notInstallBtn}) {
        button->setCornerRadius(5.0);
        button->setFixedHeight(kSoundCardButtonHeight);
        button->setIsInteraction(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_installBtn, &QAbstractButton::clicked, this, &QVSoundCardBannerView::installBtnClick);
    connect(m_notInstallBtn, &QAbstractButton::clicked, this, &QVSoundCardBannerView::notInstallBtnClick);
    // Stays hidden until a status of true is applied.
    hide();
}

void QVSoundCardBannerView::showVirtualSoundCardWithStatus(bool status)
{
    // The guard skips the queued call when the banner was destroyed before it ran.
    QPointer<QVSoundCardBannerView> banner(this);
    // Queued on this object's thread, so the change lands after the caller returns, whether that
    // is a button click or the network reply handler.
    QMetaObject::invokeMethod(
        this,
        [banner, status] {
            if (banner)
                banner->applySoundCardStatus(status);
        },
        Qt::QueuedConnection);
}

void QVSoundCardBannerView::applySoundCardStatus(bool status)
{
    // No page to download from: nothing to offer.
    if (!status || QVServiceAddresses::soundCardPageUrl().isEmpty()) {
        hide();
        return;
    }
    // The texts are set before layout, since the title's wrapped height depends on them.
    m_soundCardTitltLabel->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "main_soundCard_title")));
    m_installBtn->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "main_soundCard_btn_install")));
    m_notInstallBtn->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "main_soundCard_btn_notInstall")));
    // Laid out before show, so the card first appears at its final height.
    layOutSoundCardView();
    show();
}

void QVSoundCardBannerView::layOutSoundCardView()
{
    // Without a parent, width() + 40 stands in for the parent's width, which keeps the card's
    // current width. Worked: a parent of 400 gives a card of 360 and a title of 328.
    const int parentWidth = parentWidget() ? parentWidget()->width() : width() + 2 * kSideMargin;
    // qMax keeps the widths at least 1 when the parent is narrower than the margins.
    const int width = qMax(1, parentWidth - 2 * kSideMargin);
    const int labelWidth = qMax(1, width - 2 * kSoundCardPadding);
    const int labelHeight =
        qCeil(QVPublicTools::getLabelHeightWithText(m_soundCardTitltLabel->text(), kSoundCardTitleSize, labelWidth));
    m_soundCardViewHeight = labelHeight + kSoundCardExtraHeight;
    // A fixed height means a layout holding the banner can neither stretch nor squeeze it;
    // soundCardViewHeight reports the same value. Worked: a 34-point title gives a card 114 high,
    // with buttons at top 66.
    setFixedHeight(m_soundCardViewHeight);
    m_soundCardTitltLabel->setGeometry(kSoundCardPadding, kSoundCardPadding, labelWidth, labelHeight);
    const int buttonTop = kSoundCardPadding + labelHeight + kSoundCardPadding;
    // Integer halves of what remains after a 16-point gap: with a title 328 wide, each button is
    // 156 and the install button starts at 16 + 328 - 156 = 188. With 327, each is 155 and the gap
    // grows to 17.
    const int buttonWidth = (labelWidth - kSoundCardPadding) / 2;
    m_notInstallBtn->setGeometry(kSoundCardPadding, buttonTop, buttonWidth, kSoundCardButtonHeight);
    m_installBtn->setGeometry(kSoundCardPadding + labelWidth - buttonWidth, buttonTop, buttonWidth,
                              kSoundCardButtonHeight);
}

void QVSoundCardBannerView::installBtnClick()
{
    // Offline, the click does nothing and the banner stays.
    if (!QVNetWork::shareNetWork()->isConnect())
        return;
    const QString page = QVServiceAddresses::soundCardPageUrl();
    // The page address is read again at click time, and opened only if it is not empty.
    if (!page.isEmpty())
        QDesktopServices::openUrl(QUrl(page));
    // The banner hides once the page has been asked for.
    showVirtualSoundCardWithStatus(false);
}

void QVSoundCardBannerView::notInstallBtnClick()
{
    showVirtualSoundCardWithStatus(false);
}

void QVSoundCardBannerView::getAppStoreOssVirtualSoundCardStatus()
{
    const QString address = QVServiceAddresses::soundCardConfigUrl();
    // Offline or with no configuration address, the banner hides and no request is made.
    if (!QVNetWork::shareNetWork()->isConnect() || address.isEmpty()) {
        showVirtualSoundCardWithStatus(false);
        return;
    }
    // One manager, a child of the banner, is made on first use and reused by later checks.
    if (!m_soundCardNetwork)
        m_soundCardNetwork = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(kSoundCardConfigTimeoutMs);
    QNetworkReply *reply = m_soundCardNetwork->get(request);
    // A configuration larger than any real one is not read to its end.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kSoundCardConfigMaxBytes || total > kSoundCardConfigMaxBytes)
            reply->abort();
    });
    // Tied to the banner as context, so a reply that finishes after the banner is gone calls
    // nothing.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { soundCardConfigArrived(reply); });
}

void QVSoundCardBannerView::soundCardConfigArrived(QNetworkReply *reply)
{
    // Deferred, so the reply can still be read here and is freed after the handler returns.
    reply->deleteLater();
    const QByteArray body =
        reply->error() == QNetworkReply::NoError ? reply->read(kSoundCardConfigMaxBytes + 1) : QByteArray();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body that is too long, not JSON, or not a JSON object hides the banner.
    if (body.size() > kSoundCardConfigMaxBytes || error.error != QJsonParseError::NoError || !document.isObject()) {
        QVLogInfo(0, QStringLiteral("QVMainViewController sound card configuration not usable"));
        showVirtualSoundCardWithStatus(false);
        return;
    }
    const QJsonObject config = document.object();
    const QJsonValue build = config.value(QStringLiteral("build_number"));
    // build_number may be a number or a string; a number such as 412 becomes "412" to compare with
    // appBuild's text, and any other type becomes an empty string.
    const QString buildText = build.isDouble() ? QString::number(build.toInteger()) : build.toString();
    // While the store reviews this very build, the banner keeps quiet.
    const bool reviewing = config.value(QStringLiteral("appstore_reviewing")).toBool();
    // Hidden only when reviewing is true and the builds match; reviewing build 411 while this app
    // is 412 still offers the banner.
    showVirtualSoundCardWithStatus(!(reviewing && buildText == QVPublicTools::appBuild()));
}
