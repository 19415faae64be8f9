/*
 * Builds the capture-permission warning from the shared alert parts: a dimming layer holding a box
 * with a title, a description, a hidden settings button and a close image button pinned to the
 * box's corner. Neither button acts by itself. A click runs the std::function the host set, if one
 * is set. setRefusal picks the description's text key by the cause of the refusal, and resizeEvent
 * fits the box again after each resize.
 */
#include "Main/ViewController/PermissionPrompt/QVPermissionPromptVC.h"

#include "BaseViewController/View/QVAlertParts.h"
#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "Categories/RVColor.h"
#include "PublicManager/QVLocalizable.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>

namespace {

// The close button is a 24-point square, kept 8 points in from the box's top and right edges.
constexpr int kCloseSide = 24;
constexpr int kCloseInset = 8;

// Keeps the close button in the box's upper right corner, outside the
// box's layout.
class CornerKeeper : public QObject {
public:
    // Parented to the box, so the filter lives exactly as long as the box.
    CornerKeeper(QWidget *box, QWidget *button)
        : QObject(box)
        , m_box(box)
        , m_button(button)
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Placed again on every resize and show, since the box's width fixes the x: a box 320 wide
        // puts the button at x 288, y 8.
        if (watched == m_box && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            m_button->setGeometry(m_box->width() - kCloseSide - kCloseInset, kCloseInset, kCloseSide, kCloseSide);
            // Raised so that widgets the layout places stay under it.
            m_button->raise();
        }
        // Returns false, so the box still handles its own resize and show.
        return false;
    }

private:
    QWidget *m_box;
    QWidget *m_button;
};

} // namespace

QVPermissionPromptVC::QVPermissionPromptVC(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QVPermissionPromptVC"));
    m_bgView = QVAlertParts::makeDimmingLayer(this);
    m_tipsBgView = QVAlertParts::makeBox(m_bgView);
    QBoxLayout *content = QVAlertParts::boxLayout(m_tipsBgView);

    m_titleLabel = QVAlertParts::makeTitleLabel(m_tipsBgView);
    m_titleLabel->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "permissionPrompt_tips_title")));
    m_describeLabel = QVAlertParts::makeContentLabel(m_tipsBgView);
    m_describeLabel->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "permissionPrompt_tips_describe")));

    m_toSettingBtn = QVAlertParts::makeConfirmButton(
        localizable(QT_TRANSLATE_NOOP("Localizable", "permissionPrompt_tips_toSetting")), m_tipsBgView);
    m_toSettingBtn->setObjectName(QStringLiteral("toSettingBtn"));
    m_toSettingBtn->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0x6798FC")));
    // Screen capture on this desktop is no setting the user can change.
    m_toSettingBtn->hide();

    m_closedBtn = new QVBaseButton(m_tipsBgView);
    m_closedBtn->setObjectName(QStringLiteral("closedBtn"));
    m_closedBtn->setImage(QVNamedImage(QStringLiteral("permissionPrompt_close")));
    m_closedBtn->setIsInteraction(true);
    m_closedBtn->setFocusPolicy(Qt::NoFocus);
    // Owned by the box; no pointer to it is kept.
    new CornerKeeper(m_tipsBgView, m_closedBtn);

    content->addSpacing(8);
    content->addWidget(m_titleLabel);
    content->addWidget(m_describeLabel);
    content->addLayout(QVAlertParts::makeButtonRow(m_toSettingBtn, nullptr, nullptr));

    connect(m_closedBtn, &QAbstractButton::clicked, this, &QVPermissionPromptVC::closedBtnClick);
    connect(m_toSettingBtn, &QAbstractButton::clicked, this, &QVPermissionPromptVC::toSettingBtnClick);
}

const char *QVPermissionPromptVC::describeKeyFor(Platform::CaptureRefusal refusal)
{
    // Only DisplayRefusesCapture and PortalRefused have texts of their own. None and NoDisplay
    // fall through to the general description, the one the constructor also sets.
    switch (refusal) {
    case Platform::CaptureRefusal::DisplayRefusesCapture:
        return QT_TRANSLATE_NOOP("Localizable", "permissionPrompt_tips_describe_displayRefused");
    case Platform::CaptureRefusal::PortalRefused:
        return QT_TRANSLATE_NOOP("Localizable", "permissionPrompt_tips_describe_portalRefused");
    case Platform::CaptureRefusal::None:
    case Platform::CaptureRefusal::NoDisplay: break;
    }
    return QT_TRANSLATE_NOOP("Localizable", "permissionPrompt_tips_describe");
}

void QVPermissionPromptVC::setRefusal(Platform::CaptureRefusal refusal)
{
    // Translated at each call, so the text follows the cause last given.
    m_describeLabel->setText(localizable(describeKeyFor(refusal)));
}

void QVPermissionPromptVC::closedBtnClick()
{
    // The block removes this prompt; nothing here runs after it.
    if (m_closedBtnClickBlock) {
        // The copy, not the member, is called, so the callable stays alive even when the prompt is
        // destroyed inside it.
        const auto block = m_closedBtnClickBlock;
        block();
    }
}

void QVPermissionPromptVC::toSettingBtnClick()
{
    if (m_toSettingBtnClickBlock) {
        // Copied for the same reason as the close block.
        const auto block = m_toSettingBtnClickBlock;
        block();
    }
}

void QVPermissionPromptVC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Fitted after the base handling, for the prompt's new size.
    QVAlertParts::fitBox(m_tipsBgView, this);
}
