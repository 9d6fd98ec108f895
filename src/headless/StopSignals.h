#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (systemd stopping the unit, a shutdown), SIGINT (Ctrl-C) and SIGHUP (the terminal
// gone) as one request to stop, delivered on the event loop. The handler itself only writes a
// byte to a pipe that the loop watches (nothing else is safe in a signal handler); a second
// signal while the first one's stop is under way, or any signal once the object is gone, ends
// the process at once with the exit code given.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(int exitCodeAtOnce, QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    // The first signal: the number of the signal.
    void stopRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
