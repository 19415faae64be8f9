/*
 * Builds the banner's panel on first use and drives it through a fade-in, a hold and a fade-out.
 * tipsView makes the panel together with one animation whose value is the panel's opacity. When
 * that animation ends at 1 the hold timer starts, and when it ends at 0 the panel hides and
 * tipsHidden is sent. Every show and hide goes through fadeTo, which starts from the current
 * opacity, so an interrupted fade carries on from where it stood instead of jumping.
 */
#include "Main/ViewController/Root/QVTipsBanner.h"

#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVShowTipsView.h"
#include "Categories/RVColor.h"

#include <QLabel>
#include <QVariantAnimation>
#include <QWidget>

QVTipsBanner::QVTipsBanner(QWidget *host, int height)
    : QObject(host)
    , m_host(host)
    , m_height(height)
{
    // Single shot: each message gets one hold, and its timeout starts the fade-out.
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &QVTipsBanner::hiddenTipsView);
}

QVTipsBanner::~QVTipsBanner() = default;

QVShowTipsView *QVTipsBanner::tipsView()
{
    // While neither a panel nor a host exists this returns null, and the show methods then do
    // nothing.
    if (m_tipsView || !m_host)
        return m_tipsView;
    m_tipsView = new QVShowTipsView(m_host);
    m_tipsView->setObjectName(QStringLiteral("tipsView"));
    // Faded out it must not catch the clicks meant for the page's header.
    m_tipsView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tipsView->setGeometry(0, 0, Width, m_height);
    m_tipsView->tipsLabel()->setTextFormat(Qt::PlainText);
    // The fade is the panel's own layer opacity: one layer effect draws both
    // its rounded corners and its fade.
    m_tipsView->bgView()->setIsOpacity(true);
    m_tipsView->bgView()->setOpacity(0.0);
    m_animation = new QVariantAnimation(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        m_tipsView->bgView()->setOpacity(m_opacity);
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Fade-in and fade-out are told apart by where the opacity ended; a fade cut short by
        // fadeTo's stop() emits no finished, so only a completed fade lands here.
        if (m_opacity >= 1.0) {
            m_holdTimer.start(m_timings.holdMs);
        } else if (m_opacity <= 0.0) {
            m_tipsView->hide();
            emit tipsHidden();
        }
    });
    m_tipsView->hide();
    m_tipsView->raise();
    return m_tipsView;
}

void QVTipsBanner::showTipsWithTitle(const QString &text, qint64 type)
{
    if (!tipsView())
        return;
    m_tipsView->tipsLabel()->setText(text);
    showTipsViewWithType(type);
}

void QVTipsBanner::showTipsViewWithType(qint64 type)
{
    if (!tipsView())
        return;
    m_tipsView->bgView()->setBackgroundColor(rv_colorWithHexString(type == TypeGood ? GoodColor : BadColor));
    // Stopping the running hold keeps an earlier message's timer from fading the new one out
    // early.
    m_holdTimer.stop();
    m_tipsView->show();
    m_tipsView->raise();
    // text() reads the label, so the signal carries what showTipsWithTitle just set, or the
    // label's old text when this is called alone.
    emit tipsShown(text(), type);
    fadeTo(1.0, m_timings.fadeInMs);
}

void QVTipsBanner::hiddenTipsView()
{
    if (!m_tipsView)
        return;
    m_holdTimer.stop();
    fadeTo(0.0, m_timings.fadeOutMs);
}

void QVTipsBanner::fadeTo(double opacity, int durationMs)
{
    m_animation->stop();
    m_animation->setStartValue(m_opacity);
    m_animation->setEndValue(opacity);
    // A duration of zero or less becomes 1 ms, so the animation still runs and still emits
    // finished.
    m_animation->setDuration(std::max(1, durationMs));
    m_animation->start();
}

double QVTipsBanner::opacity() const
{
    // A hidden panel reads as 0 even if m_opacity still holds a value.
    return m_tipsView && m_tipsView->isVisible() ? m_opacity : 0.0;
}

QString QVTipsBanner::text() const
{
    return m_tipsView ? m_tipsView->tipsLabel()->text() : QString();
}
