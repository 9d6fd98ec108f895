#pragma once

#include <QFrame>
#include <QString>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// The frame dialogs are drawn in. Four states: "normal", "disabled" (the whole frame at half
// opacity), "closed" and "disabledAndClosed" (the frame hidden), with a fade between them.
class VXAlertSkin : public QFrame
{
    Q_OBJECT

public:
    static inline const QString NORMAL = QStringLiteral("normal");
    static inline const QString DISABLED = QStringLiteral("disabled");
    static inline const QString CLOSED = QStringLiteral("closed");
    static inline const QString DISABLED_AND_CLOSED = QStringLiteral("disabledAndClosed");

    static constexpr int FADE_MS = 150;

    explicit VXAlertSkin(QWidget *parent = nullptr);

    QString currentState() const { return m_state; }
    // Moves to `state` (one of the four; anything else is ignored), fading from the current
    // opacity to the state's one. Entering a closed state hides the frame when the fade ends.
    void setCurrentState(const QString &state);

    // The frame's opacity now (1 normal, 0.5 disabled, 0 closed once faded).
    qreal opacity() const;
    // The opacity the current state fades to.
    static qreal targetOpacity(const QString &state);
    bool isTransitionRunning() const;

signals:
    // The fade into the current state has ended.
    void transitionFinished(const QString &state);

private:
    QString m_state = CLOSED;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};
