#pragma once

#include <QDomDocument>
#include <QString>
#include <QStringList>

// The profile document and the launch arguments, read together: a launch argument
// "-name:value" (from Host::instance().launchArguments()) takes precedence over the profile
// element of the same name. No widget code: the Backup view and its helpers get a reference.
class ProfileParameters
{
public:
    // Loads the main profile into the document (a null document when reading fails).
    void readLocalProfile();
    // Writes the document to the main profile file.
    void writeLocalProfile();

    QDomDocument document() const { return m_document; }
    // Replaces the in-memory document (tests, the post-login re-read).
    void setDocument(const QDomDocument &document)
    {
        m_document = document;
        m_matchesFile = false;
    }

    // The value of the launch argument "name:" (name with its hyphen, any case) or, failing
    // that, the text of the first top-level profile element named like the name without its
    // hyphen. A null QString means nothing; an empty non-null QString is an empty value.
    QString getParameterValue(const QString &name) const;
    // The value of the launch argument "name:" alone; a null QString when there is none.
    static QString launchArgument(const QString &name);
    // The non-empty texts of the child elements of every top-level element named `key`
    // (any case), in document order. Profile only.
    QStringList getParameterValues(const QString &key) const;

    // Replaces a single-valued setting and writes the file at once (not when it holds that
    // value already). A null key does nothing.
    void setLocalProfileValue(const QString &key, const QString &value);
    // Replaces a multi-valued setting (one <value> child per non-empty item; a null QString
    // in the list is a missing item and skipped) and writes the file at once.
    void setLocalProfileValues(const QString &key, const QStringList &values);

    QString getLoginId() const;
    QString getServer() const;
    QString getSecure() const;
    QString getEnvironment() const;
    QString getBackupAllFolders() const;
    QString getSetProcessLimit() const;

    // A new default profile: root "vxbackupprofile" holding one empty "loginId" element.
    static QDomDocument getDefaultProfile();

private:
    // Loads the profile (or the default one) when none is loaded, and gives it a root.
    void ensureDocument();
    // Puts `setting` in place of every top-level element named `key` (any case) and writes
    // the file, unless the profile holds that very setting already.
    void replaceSetting(const QString &key, const QDomElement &setting);

    QDomDocument m_document;
    // The document is what the file holds: read from it, or written to it since.
    bool m_matchesFile = false;
};
