/*
 * Builds the code dialog from the shared QVAlertParts pieces: a dimming layer and a box holding
 * the title, the code panel and a Cancel and Sure row. Every user edit passes through limitedCode
 * before it stays in the field, and Sure is enabled only while the field holds text. Sure or
 * Return hands the model and code to the sure block, and Cancel calls the cancel block; what
 * becomes of the dialog after either is up to those blocks.
 */
#include "Main/ViewController/Main/QVInputViewController.h"

#include "BaseViewController/View/QVAlertParts.h"
#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVBuleCursorTextField.h"
#include "Categories/QVViewAdd.h"
#include "Categories/RVColor.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVLocalizable.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>

namespace {

constexpr double kDisabledOpacity = 0.5;

} // namespace

QVInputViewController::QVInputViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QVInputViewController"));
    m_bgView = QVAlertParts::makeDimmingLayer(this);
    m_inputBgView = QVAlertParts::makeBox(m_bgView);
    QBoxLayout *content = QVAlertParts::boxLayout(m_inputBgView);

    m_titleLabel = QVAlertParts::makeTitleLabel(m_inputBgView);
    // The receiver names itself: its name is shown as it is, never read as
    // markup.
    m_titleLabel->setTextFormat(Qt::PlainText);

    m_codeTextBgView = QVAlertParts::makeCodePanel(m_inputBgView, m_codeTextField);
    m_codeTextField->setObjectName(QStringLiteral("codeTextField"));
    QFont fieldFont = m_codeTextField->font();
    fieldFont.setPixelSize(20);
    fieldFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_codeTextField->setFont(fieldFont);

    // This dialog's own colours, not the other alerts' grey and blue.
    m_cannelBtn = QVAlertParts::makeCancelButton(
        localizable(QT_TRANSLATE_NOOP("Localizable", "alert_shareCode_cancel")), m_inputBgView);
    m_cannelBtn->setObjectName(QStringLiteral("cannelBtn"));
    m_cannelBtn->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0xF5F5F5")));
    m_sureBtn = QVAlertParts::makeConfirmButton(localizable(QT_TRANSLATE_NOOP("Localizable", "alert_shareCode_sure")),
                                                m_inputBgView);
    m_sureBtn->setObjectName(QStringLiteral("sureBtn"));
    m_sureBtn->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0x6798FC")));

    content->addWidget(m_titleLabel);
    content->addWidget(m_codeTextBgView);
    content->addLayout(QVAlertParts::makeButtonRow(m_cannelBtn, m_sureBtn, nullptr));

    connect(m_codeTextField, &QLineEdit::textEdited, this, &QVInputViewController::controlTextDidChange);
    // The filter sees Return in the field before the field itself handles it.
    m_codeTextField->installEventFilter(this);
    connect(m_cannelBtn, &QAbstractButton::clicked, this, &QVInputViewController::cannelBtnClick);
    connect(m_sureBtn, &QAbstractButton::clicked, this, &QVInputViewController::sureBtnClick);
    // The field starts empty, so Sure starts disabled.
    changeBtnStyle(false);
}

QString QVInputViewController::limitedCode(const QString &text)
{
    // Counting runs on the upper-cased text, whose length can differ from the input's. Example:
    // "ABCDEFG中" counts 7, then 中 would make 9, so the result is "ABCDEFG".
    const QString upper = text.toUpper();
    int count = 0;
    for (qsizetype i = 0; i < upper.size(); ++i) {
        const QChar unit = upper.at(i);
        const int weight = (unit.unicode() >= 0x0800 && !unit.isSurrogate()) ? 2 : 1;
        if (count + weight > MaxCodeCount) {
            qsizetype cut = i;
            // A character beyond U+FFFF whose low unit crosses the limit loses its high unit too:
            // "ABCDEFG" plus such a character counts 8 at the high unit and 9 at the low, so the
            // cut moves from 8 back to 7.
            if (cut > 0 && upper.at(cut - 1).isHighSurrogate())
                --cut;
            return upper.left(cut);
        }
        count += weight;
    }
    return upper;
}

void QVInputViewController::setModel(const DeviceInformation &model)
{
    m_model = model;
    QString title = localizable(QT_TRANSLATE_NOOP("Localizable", "alert_shareCode_title"));
    // Only a translation with a %1 placeholder gets the device name.
    if (title.contains(QLatin1String("%1")))
        title = title.arg(model.deviceName());
    m_titleLabel->setText(title);

    const std::optional<QVStorageModel> remembered = QVPublicTools::sharedPublicTools()->checkStorageModelWithDeviceIP(
        model.deviceIP(), QVPublicTools::ConnectStorageModelKey);
    if (remembered && !remembered->screenCastingCode().isEmpty()) {
        m_codeTextField->setText(remembered->screenCastingCode());
        // setText emits no textEdited, so the rule and Sure's state are applied here by hand; a
        // remembered code over the limit is cut.
        controlTextDidChange();
    }
}

void QVInputViewController::changeBtnStyle(bool enabled)
{
    m_sureBtn->setEnabled(enabled);
    m_sureBtn->setIsInteraction(enabled);
    QVAdd::setLayerOpacity(m_sureBtn, enabled ? 1.0 : kDisabledOpacity);
    m_sureBtn->update();
}

void QVInputViewController::controlTextDidChange()
{
    const QString typed = m_codeTextField->text();
    const QString text = limitedCode(typed);
    if (text != typed) {
        // Keep the insertion point after the same characters.
        const qsizetype cursor = typed.left(m_codeTextField->cursorPosition()).toUpper().size();
        m_codeTextField->setText(text);
        m_codeTextField->setCursorPosition(static_cast<int>(qMin(cursor, text.size())));
    }
    changeBtnStyle(!text.isEmpty());
}

void QVInputViewController::sendCode(const QString &code)
{
    // The block may remove this dialog; nothing here runs after it.
    if (m_sureBtnClickBlock) {
        // The local copy keeps the callable alive while it runs, even if the dialog and its member
        // are destroyed inside it.
        const auto block = m_sureBtnClickBlock;
        block(m_model, code);
    }
}

void QVInputViewController::sureBtnClick()
{
    const QString code = m_codeTextField->text();
    if (!code.isEmpty())
        sendCode(code);
}

void QVInputViewController::cannelBtnClick()
{
    if (m_cannelBtnClickBlock) {
        // Copied for the same reason as in sendCode: the block may remove the dialog.
        const auto block = m_cannelBtnClickBlock;
        block();
    }
}

bool QVInputViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_codeTextField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return never reaches anything behind the dialog; on an empty
            // field it does nothing at all.
            const QString code = m_codeTextField->text();
            if (!code.isEmpty())
                sendCode(code);
            // Return is swallowed whether or not a code went out; other keys go on to the field.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QVInputViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QVAlertParts::fitBox(m_inputBgView, this);
}

void QVInputViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus goes to the field each time the dialog appears so the code can be typed at once.
    m_codeTextField->setFocus(Qt::OtherFocusReason);
}
