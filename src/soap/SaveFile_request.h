/*
 * A plain value type whose equality also compares the file's content.
 */
#pragma once

#include <QByteArray>
#include <QString>

// The arguments of saveFile, for saveFile_send().
struct SaveFile_request
{
    QString loginId;
    QString password;
    QString id;
    QString name;
    QString parentContainerId;
    // Copies of the request share this buffer until one is modified.
    QByteArray bytes;

    friend bool operator==(const SaveFile_request &, const SaveFile_request &) = default;
};
