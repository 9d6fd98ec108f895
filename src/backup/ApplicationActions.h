#pragma once

#include <QString>

class ProfileParameters;

// What the views ask of the application object: its profile, the login and logout and the file
// cache load. The application object installs itself
// while it exists; null before and after.
class ApplicationActions
{
public:
    virtual ~ApplicationActions() = default;

    virtual ProfileParameters &profile() = 0;
    // The "-password" launch argument or profile value, decoded from its protected form.
    virtual QString getPasswordParameter() const = 0;
    virtual void login(bool automatic) = 0;
    virtual void logout() = 0;
    virtual void loadFileCache() = 0;

    static ApplicationActions *instance() { return s_instance; }
    static void setInstance(ApplicationActions *actions) { s_instance = actions; }

private:
    static inline ApplicationActions *s_instance = nullptr;
};
