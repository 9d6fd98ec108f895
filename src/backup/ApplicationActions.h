#pragma once

#include <QString>

class FileUpload;
class ProfileParameters;

// What the views ask of the application object: its profile, the login and logout, the file
// cache load and its reactions to each upload's outcome. The application object installs itself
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
    virtual void fileReferenceListFileError(FileUpload *file, const QString &ioError,
                                            int httpStatus) = 0;
    virtual void fileReferenceListFileUploaded(const QString &responseText) = 0;

    static ApplicationActions *instance() { return s_instance; }
    static void setInstance(ApplicationActions *actions) { s_instance = actions; }

private:
    static inline ApplicationActions *s_instance = nullptr;
};
