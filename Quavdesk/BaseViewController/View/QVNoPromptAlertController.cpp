/*
 * Builds the message alert with a "do not ask again" toggle and hands each button click to the
 * caller's block. The constructor runs baseSetting, which takes the layer, the box and most parts
 * from QVAlertParts, stacks them in the box's layout, wires the four clicks and starts with the
 * single button showing. The toggle's state lives only in the toggle button's isSelect:
 * setNoPromptAgainBtnStyle writes it, and the right and single clicks read it at click time and
 * pass it to their blocks. resizeEvent keeps the box fitted to the alert's new size.
 */
#include "BaseViewController/View/QVNoPromptAlertController.h"

#include "BaseViewController/View/QVAlertParts.h"
#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "Categories/RVColor.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>

QVNoPromptAlertController::QVNoPromptAlertController(QWidget *parent)
    : QWidget(parent)
{
    baseSetting();
}

void QVNoPromptAlertController::baseSetting()
{
    m_bgView = QVAlertParts::makeDimmingLayer(this);
    m_showBgView = QVAlertParts::makeBox(m_bgView);
    QBoxLayout *content = QVAlertParts::boxLayout(m_showBgView);

    m_titleLabel = QVAlertParts::makeTitleLabel(m_showBgView);
    m_titleLabel->setText(QCoreApplication::translate("Localizable", "permissionPrompt_tips_title"));
    m_contentLabel = QVAlertParts::makeContentLabel(m_showBgView);
    m_doubleLeftBtn = QVAlertParts::makeCancelButton(
        QCoreApplication::translate("Localizable", "alert_shareCode_cancel"), m_showBgView);
    m_doubleRightBtn = QVAlertParts::makeConfirmButton(
        QCoreApplication::translate("Localizable", "alert_shareCode_sure"), m_showBgView);
    m_singleBtn = QVAlertParts::makeConfirmButton(QCoreApplication::translate("Localizable", "alert_shareCode_sure"),
                                                  m_showBgView);

    m_noPromptAgainBtn =
        new QVBaseButton(QCoreApplication::translate("Localizable", "alert_btn_noPromptAgain"), m_showBgView);
    QPalette palette = m_noPromptAgainBtn->palette();
    palette.setColor(QPalette::ButtonText, rv_colorWithHexString(QStringLiteral("0x666666")));
    m_noPromptAgainBtn->setPalette(palette);
    QFont font = m_noPromptAgainBtn->font();
    font.setPixelSize(12);
    m_noPromptAgainBtn->setFont(font);
    // Starts the toggle off and gives the button its first image; this must follow the button's
    // creation, since the call dereferences it.
    setNoPromptAgainBtnStyle(false);

    content->addWidget(m_titleLabel);
    content->addWidget(m_contentLabel);
    // AlignHCenter keeps the toggle at its own size in the middle of the box instead of stretched
    // across it.
    content->addWidget(m_noPromptAgainBtn, 0, Qt::AlignHCenter);
    content->addSpacing(4);
    // The row gets all three buttons; which of them show is left to setAlertType.
    content->addLayout(QVAlertParts::makeButtonRow(m_doubleLeftBtn, m_doubleRightBtn, m_singleBtn));

    connect(m_doubleLeftBtn, &QAbstractButton::clicked, this, &QVNoPromptAlertController::doubleLeftBtnClick);
    connect(m_doubleRightBtn, &QAbstractButton::clicked, this, &QVNoPromptAlertController::doubleRightBtnClick);
    connect(m_singleBtn, &QAbstractButton::clicked, this, &QVNoPromptAlertController::singleBtnClick);
    connect(m_noPromptAgainBtn, &QAbstractButton::clicked, this, &QVNoPromptAlertController::noPromptAgainBtnClick);
    // Type 0 hides the left and right buttons and shows the single one; it has to run after the
    // buttons exist.
    setAlertType(0);
}

void QVNoPromptAlertController::setAlertType(qint64 alertType)
{
    m_alertType = alertType;
    const bool single = alertType == 0;
    m_doubleLeftBtn->setVisible(!single);
    m_doubleRightBtn->setVisible(!single);
    m_singleBtn->setVisible(single);
}

void QVNoPromptAlertController::setNoPromptAgainBtnStyle(bool selected)
{
    m_noPromptAgainBtn->setIsSelect(selected);
    m_noPromptAgainBtn->setImage(QVNamedImage(selected ? QStringLiteral("alert_noPromptAgain_select")
                                                       : QStringLiteral("alert_noPromptAgain_normal")));
    // Resizes the button to its size hint after its image has changed.
    m_noPromptAgainBtn->adjustSize();
}

void QVNoPromptAlertController::noPromptAgainBtnClick()
{
    // Flips the stored state, so two clicks bring the toggle back to where it was.
    setNoPromptAgainBtnStyle(!m_noPromptAgainBtn->isSelect());
}

void QVNoPromptAlertController::doubleLeftBtnClick()
{
    // With no block set, a click does nothing.
    if (m_doubleLeftBtnClickBlock)
        m_doubleLeftBtnClickBlock();
}

void QVNoPromptAlertController::doubleRightBtnClick()
{
    if (m_doubleRightBtnClickBlock)
        m_doubleRightBtnClickBlock(m_noPromptAgainBtn->isSelect());
}

void QVNoPromptAlertController::singleBtnClick()
{
    if (m_singleBtnClickBlock)
        m_singleBtnClickBlock(m_noPromptAgainBtn->isSelect());
}

void QVNoPromptAlertController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The base handler runs first, then the box is placed for the alert's new size.
    QVAlertParts::fitBox(m_showBgView, this);
}
