/*
 * Draws a line edit's caret in its own colour. A proxy style makes the style's caret zero wide,
 * and paintEvent adds a 1-pixel bar at the insertion point. A timer toggles m_caretOn at half the
 * platform's flash time. Cursor moves and text changes restart the blink, so the caret stays solid
 * while typing, and losing the focus stops it. Key equivalents go to
 * QVAdd::handleKeyEquivalentEvent before QLineEdit sees them.
 */
#include "BaseViewController/View/QVBuleCursorTextField.h"

#include "Categories/QVTextFieldAdd.h"
#include "Categories/RVColor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleHints>
#include <QTimer>

namespace {

// The line edit draws its caret in the text colour; this style makes that
// caret zero wide so the field can draw its own in another colour.
class HiddenCaretStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// QLineEdit's cursor rectangle reaches 5 pixels left of the insertion point.
constexpr int kCursorRectLead = 5;

} // namespace

QVBuleCursorTextField::QVBuleCursorTextField(QWidget *parent)
    : QLineEdit(parent)
{
    auto *style = new HiddenCaretStyle;
    // setStyle does not take ownership, so the style is parented to the field to be deleted with
    // it.
    style->setParent(this);
    setStyle(style);

    m_blink = new QTimer(this);
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        update();
    });
    connect(this, &QLineEdit::cursorPositionChanged, this, &QVBuleCursorTextField::restartBlink);
    connect(this, &QLineEdit::textChanged, this, &QVBuleCursorTextField::restartBlink);
}

bool QVBuleCursorTextField::event(QEvent *event)
{
    // An event the helper handles never reaches QLineEdit.
    if (QVAdd::handleKeyEquivalentEvent(this, event))
        return true;
    return QLineEdit::event(event);
}

void QVBuleCursorTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The colour is assigned again on every focus-in; the value does not change.
    if (hasFocus())
        m_insertionPointColor = rv_colorWithHexString(QStringLiteral("0x00BBE3"));
    restartBlink();
}

void QVBuleCursorTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_blink->stop();
    m_caretOn = false;
    update();
}

void QVBuleCursorTextField::restartBlink()
{
    if (!hasFocus())
        return;
    m_caretOn = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // Example: a 1000 ms flash time toggles the caret every 500 ms; zero or less means no
    // blinking, and the caret stays on.
    if (flashTime > 0)
        m_blink->start(flashTime / 2);
    else
        m_blink->stop();
    update();
}

void QVBuleCursorTextField::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // No caret is drawn while a selection shows, in a read-only field, or before a colour has been
    // set.
    if (!hasFocus() || !m_caretOn || isReadOnly() || hasSelectedText() || !m_insertionPointColor.isValid())
        return;
    const QRect around = cursorRect();
    QPainter painter(this);
    // The bar sits kCursorRectLead right of the cursor rectangle's left edge and is one pixel
    // shorter than it.
    painter.fillRect(QRect(around.x() + kCursorRectLead, around.y(), 1, around.height() - 1), m_insertionPointColor);
}
