/*
 * Fades a frame between its states by animating one opacity effect. setCurrentState() records the
 * state and starts the fade; the finished handler then reads that state to decide whether to hide
 * the frame, and reports the end.
 */
#include "window/skins/VXAlertSkin.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

VXAlertSkin::VXAlertSkin(QWidget *parent)
    : QFrame(parent)
    , m_state(NORMAL)
    , m_effect(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_effect, "opacity", this))
{
    setObjectName(QStringLiteral("alertSkin"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    m_effect->setOpacity(1.0);
    setGraphicsEffect(m_effect);
    m_fade->setDuration(FADE_MS);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_state == CLOSED || m_state == DISABLED_AND_CLOSED)
            hide();
        emit transitionFinished(m_state);
    });
}

qreal VXAlertSkin::targetOpacity(const QString &state)
{
    if (state == NORMAL)
        return 1.0;
    if (state == DISABLED)
        return 0.5;
    return 0.0;
}

qreal VXAlertSkin::opacity() const
{
    return isHidden() ? 0.0 : m_effect->opacity();
}

bool VXAlertSkin::isTransitionRunning() const
{
    return m_fade->state() == QAbstractAnimation::Running;
}

void VXAlertSkin::setCurrentState(const QString &state)
{
    if (state != NORMAL && state != DISABLED && state != CLOSED && state != DISABLED_AND_CLOSED)
        return;
    if (state == m_state)
        return;
    m_state = state;
    // A fade stopped part of the way does not emit finished, so an interrupted close neither hides
    // the frame nor reports its end.
    m_fade->stop();
    const qreal target = targetOpacity(state);
    // The effect may still hold 1.0, so it is cleared before show() to avoid a flash at full
    // opacity.
    if (isHidden() && target > 0.0) {
        m_effect->setOpacity(0.0);
        show();
    }
    m_fade->setStartValue(m_effect->opacity());
    m_fade->setEndValue(target);
    m_fade->start();
}
