/*
 * Builds the feedback page: a grey rounded text box with a clickable placeholder, a submit button,
 * a loading overlay made on first use and a tips banner. Every text change goes through
 * textDidChange to changeBtnStyle, which decides together whether submit is usable and whether the
 * placeholder shows. confirmAction shows the overlay and hands the text to m_feedbackApi. Its
 * callback reaches feedbackFinished only while the page still exists; that method hides the
 * overlay and shows a banner, and on acceptance it also clears the text and returns to the
 * settings list after a delay. Navigation back goes through the host delegate that the context's
 * public tools supply.
 */
#include "Main/ViewController/Setting/QVFeedbackViewController.h"

#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVFeedbackContentTextView.h"
#include "BaseViewController/View/QVLoadingView.h"
#include "Categories/QVViewAdd.h"
#include "Categories/RVColor.h"
#include "Main/ViewController/Root/QVTipsBanner.h"
#include "Main/ViewController/Setting/QVSettingLook.h"
#include "Main/ViewController/Setting/QVSettingTimings.h"
#include "Main/ViewController/Setting/QVSettingViewController.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPublicTools.h"
#include "QVWebServiceApi.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

QV_REGISTER_PAGE(QVFeedbackViewController)

using QVSettingLook::localizable;

namespace {

// Layout in pixels: the outer margin, the fixed height of the text box, the inset of the editor
// inside the box, and the height of the submit button.
constexpr int Margin = 20;
constexpr int TextHeight = 300;
constexpr int TextPadding = 10;
constexpr int SureHeight = 44;

} // namespace

QVFeedbackViewController::QVFeedbackViewController(const QVAppContext &context, QWidget *parent)
    : QVBaseViewController(parent)
    , m_context(context)
{
    setObjectName(ClassName);
    m_bgView = new QVBackgrounView(this);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    m_backBtn = new QVBaseButton(m_bgView);
    m_appNameLabel = new QLabel(m_bgView);
    m_titleLabel = new QLabel(m_bgView);
    m_textBgView = new QVBackgrounView(m_bgView);
    m_textBgView->setObjectName(QStringLiteral("textBgView"));
    m_contentTextView = new QVFeedbackContentTextView(m_textBgView);
    m_contentTextView->setObjectName(QStringLiteral("contentTextView"));
    m_tipsBtn = new QVBaseButton(m_textBgView);
    m_tipsBtn->setObjectName(QStringLiteral("tipsBtn"));
    m_sureBtn = new QVBaseButton(m_bgView);
    m_sureBtn->setObjectName(QStringLiteral("sureBtn"));
    // The banner belongs to the page itself, not to m_bgView, and takes its show and hide timings
    // from the current settings timings.
    m_tipsBanner = new QVTipsBanner(this, TipsHeight);
    m_tipsBanner->setTimings(QVSettingTimings::current().tips);
    m_feedbackApi = new QVFeedbackApi(this);
    // Must run after every child exists, because it styles them all and ends in changeBtnStyle,
    // which reads both the editor and the placeholder.
    baseSetting();
}

QVFeedbackViewController::~QVFeedbackViewController() = default;

void QVFeedbackViewController::baseSetting()
{
    m_bgView->setBackgroundColor(Qt::white);
    QVSettingLook::setUpBackButton(m_backBtn);
    connect(m_backBtn, &QAbstractButton::clicked, this, &QVFeedbackViewController::backBtnClick);
    QVSettingLook::setUpHeading(m_appNameLabel, m_titleLabel, QT_TRANSLATE_NOOP("Localizable", "feedBack_title"));

    m_textBgView->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0xF1F1F1")));
    m_textBgView->setIsRadius(true);
    m_textBgView->setCornerRadius(6.0);

    // The text types in its own family, at 18, on the box's grey.
    m_contentTextView->setFrameShape(QFrame::NoFrame);
    // Both steps are needed for the box's grey to show: the viewport would otherwise fill itself,
    // and the style sheet clears the editor's own background.
    m_contentTextView->viewport()->setAutoFillBackground(false);
    m_contentTextView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    QVSettingLook::setFont(m_contentTextView, 18, false);
    QVSettingLook::setTextColor(m_contentTextView, QVSettingLook::TitleColor);
    // Tab moves focus to the next widget instead of typing a tab character into the feedback.
    m_contentTextView->setTabChangesFocus(true);
    connect(m_contentTextView, &QPlainTextEdit::textChanged, this, &QVFeedbackViewController::textDidChange);

    m_tipsBtn->setText(QLatin1Char(' ') + localizable(QT_TRANSLATE_NOOP("Localizable", "feedBack_enter_prompt")));
    QVSettingLook::setFont(m_tipsBtn, 15, false);
    QVSettingLook::setButtonTextColor(m_tipsBtn, QColor::fromRgbF(0.70196, 0.70196, 0.70196, 1.0));
    // With no click styling and an I-beam cursor, the placeholder looks like part of the field;
    // its click only hands focus to the editor underneath.
    m_tipsBtn->setClickStyle(false);
    m_tipsBtn->setCursor(Qt::IBeamCursor);
    connect(m_tipsBtn, &QAbstractButton::clicked, this, &QVFeedbackViewController::tipsLabelClick);

    m_sureBtn->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "feedBack_submit")));
    m_sureBtn->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0x5983EC")));
    m_sureBtn->setIsRadius(true);
    m_sureBtn->setCornerRadius(6.0);
    QVSettingLook::setFont(m_sureBtn, 16, false);
    QVSettingLook::setButtonTextColor(m_sureBtn, Qt::white);
    connect(m_sureBtn, &QAbstractButton::clicked, this, &QVFeedbackViewController::confirmAction);
    // Starts unusable: the editor is empty here, so this also makes the placeholder visible.
    changeBtnStyle(false);
}

void QVFeedbackViewController::resizeEvent(QResizeEvent *)
{
    m_bgView->setGeometry(rect());
    QVSettingLook::layoutHeading(m_appNameLabel, m_titleLabel, QVSettingLook::HeadingLeftAfterBack, width());
    // Clamped so a very narrow page gets zero width rather than a negative one; for example, a
    // width of 30 gives 30 - 40 = -10, which becomes 0.
    const int contentWidth = qMax(0, width() - 2 * Margin);
    m_textBgView->setGeometry(Margin, QVSettingLook::ContentTop, contentWidth, TextHeight);
    // The editor sits 10 in from every edge of the box; with the box 300 tall, it is 280 tall.
    m_contentTextView->setGeometry(m_textBgView->rect().adjusted(TextPadding, TextPadding, -TextPadding, -TextPadding));
    // The placeholder stands where the first line of text will be.
    const int lineHeight = m_contentTextView->fontMetrics().height();
    // For a page 400 wide, contentWidth is 360, so the placeholder sits at (10, 14) and is 340
    // wide and one line tall.
    m_tipsBtn->setGeometry(TextPadding, TextPadding + 4, contentWidth - 2 * TextPadding, lineHeight);
    // Submit sits one margin below the box: ContentTop + 300 + 20.
    m_sureBtn->setGeometry(Margin, QVSettingLook::ContentTop + TextHeight + Margin, contentWidth, SureHeight);
    // Moved only once it exists; when made, the overlay already takes m_bgView's rect.
    if (m_loadingView)
        m_loadingView->setGeometry(m_bgView->rect());
}

// Because m_loadingView is a QPointer, an overlay that has been destroyed reads as null here, and
// a new one is made on the next call.
QVLoadingView *QVFeedbackViewController::loadingView()
{
    if (!m_loadingView) {
        m_loadingView = new QVLoadingView(m_bgView->rect(), m_bgView);
        m_loadingView->setObjectName(QStringLiteral("loadingView"));
        m_loadingView->setBackgroundColor(Qt::gray);
        m_loadingView->setIsOpacity(true);
        m_loadingView->setOpacity(0.5);
        // Made hidden, so callers show it only when a request is in flight.
        m_loadingView->hiddenLoadingView();
    }
    return m_loadingView.data();
}

void QVFeedbackViewController::tipsLabelClick()
{
    m_contentTextView->setFocus(Qt::MouseFocusReason);
}

void QVFeedbackViewController::textDidChange()
{
    // Decided from the whole text after every change, so that deleting a
    // selection, cutting or pasting over it cannot leave submit usable with
    // nothing to send. White space alone is nothing to send.
    changeBtnStyle(!m_contentTextView->toPlainText().trimmed().isEmpty());
}

void QVFeedbackViewController::changeBtnStyle(bool enabled)
{
    // Disabling alone is not enough: interaction is switched as well, and half opacity is the
    // visible sign that submit is unusable.
    m_sureBtn->setEnabled(enabled);
    m_sureBtn->setIsInteraction(enabled);
    QVAdd::setLayerOpacity(m_sureBtn, enabled ? 1.0 : 0.5);
    // White space alone hides the placeholder without enabling submit.
    m_tipsBtn->setVisible(!enabled && m_contentTextView->toPlainText().isEmpty());
}

void QVFeedbackViewController::confirmAction()
{
    const QString content = m_contentTextView->toPlainText();
    // Checked again because confirmAction is public and can be called while the button is
    // disabled. The text that is sent stays untrimmed.
    if (content.trimmed().isEmpty())
        return;
    loadingView()->showLoadingView();
    // Raised so the overlay covers the editor and the buttons, whatever order they were made in.
    loadingView()->raise();
    // Only the character count is logged, never the feedback itself.
    QVLogInfo(0, QStringLiteral("QVFeedbackViewController send feedback, %1 characters").arg(content.size()));
    // The reply can come after this page is gone, since each visit makes a new page; the guard
    // then drops the result.
    QPointer<QVFeedbackViewController> self(this);
    m_feedbackApi->send(content, [self](bool accepted) {
        if (self)
            self->feedbackFinished(accepted);
    });
}

void QVFeedbackViewController::feedbackFinished(bool accepted)
{
    // Hidden on both outcomes, before any banner appears.
    loadingView()->hiddenLoadingView();
    if (!accepted) {
        QVLogInfo(0, QStringLiteral("QVFeedbackViewController feedback not accepted"));
        // The text is not cleared on failure, so the user can send it again.
        mainThreadRefrshTipsWithTitle(localizable(QT_TRANSLATE_NOOP("Localizable", "network_bad")),
                                      QVTipsBanner::TypeBad);
        return;
    }
    QVLogInfo(0, QStringLiteral("QVFeedbackViewController feedback accepted"));
    mainThreadRefrshTipsWithTitle(localizable(QT_TRANSLATE_NOOP("Localizable", "feedBack_submit_success")),
                                  QVTipsBanner::TypeGood);
    // Clearing emits textChanged, so submit is disabled and the placeholder returns without any
    // extra call.
    m_contentTextView->clear();
    // With this as the context object, the return is dropped if the page is destroyed before the
    // delay ends.
    QTimer::singleShot(QVSettingTimings::current().feedbackReturnMs, this, &QVFeedbackViewController::showSettingList);
}

void QVFeedbackViewController::backBtnClick()
{
    showSettingList();
}

void QVFeedbackViewController::showSettingList()
{
    // With no host delegate, nothing happens and the page stays.
    if (QVSettingRootViewControllerDelegate *host = m_context.publicTools->showSettingRootNextViewDelegate())
        host->showSettingNextPageViewWithClassStr(QVSettingViewController::ClassName);
}

void QVFeedbackViewController::mainThreadRefrshTipsWithTitle(const QString &text, qint64 type)
{
    // Queued onto this object's thread, so callers on any thread can use it; because this is the
    // context object, a call still pending when the page is destroyed is dropped.
    QMetaObject::invokeMethod(
        this, [this, text, type] { m_tipsBanner->showTipsWithTitle(text, type); }, Qt::QueuedConnection);
}
