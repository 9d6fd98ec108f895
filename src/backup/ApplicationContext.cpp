#include "backup/ApplicationContext.h"

#include "access/DataSource.h"
#include "backup/BackupSession.h"

ApplicationContext::ApplicationContext()
    // The one server-access object exists from here on, with its request queue running.
    : m_dataSource(*DataSource::getInstance())
    , m_session(std::make_unique<BackupSession>(m_profile))
{
}

ApplicationContext::~ApplicationContext() = default;
