#pragma once

#include "platform/ProfileParameters.h"

#include <memory>

class BackupSession;
class DataSource;

// The objects one run of the program works with, built once in main and handed to the front
// end, the window or a headless job: the server-access object, the profile (with the launch
// arguments) and the backup session over it. The front end reads the profile when it starts.
//
// What stays process-wide, and why:
// - DataSource::getInstance() and MainCanvas::MAIN_CANVAS are the system's own names for its
//   one server-access object and its one application object; the context holds the same
//   DataSource, and MAIN_CANVAS stays a thin facade for the window's parts.
// - Host::instance() and OperatorSettings::instance() are read by the lowest layers (paths,
//   pass phrases) long before any object could be handed down, and tests substitute them.
// - DialogPresenter, StatusLineService and FailoverAddresses are the services through which a
//   lower layer reaches the one above it (an error dialog from a result check deep in a call,
//   the status line from the upload queue); the front end installs its own as it starts.
// - ApplicationActions is how the System tab, which lies below the window, asks the window for
//   the login, the logout and the cache load; the window installs itself while it exists.
// - Log is one in-memory text for the whole program, as the client log is.
class ApplicationContext
{
public:
    ApplicationContext();
    ~ApplicationContext();
    ApplicationContext(const ApplicationContext &) = delete;
    ApplicationContext &operator=(const ApplicationContext &) = delete;

    DataSource &dataSource() const { return m_dataSource; }
    ProfileParameters &profile() { return m_profile; }
    BackupSession &session() const { return *m_session; }

private:
    DataSource &m_dataSource;
    ProfileParameters m_profile;
    std::unique_ptr<BackupSession> m_session;
};
