#pragma once

#include "platform/FileUpload.h"
#include "soap/EventHandlers.h"
#include "soap/NameValues.h"

#include <QPointer>
#include <QString>

// One request waiting in the request queue (UploadQueue): a remote call whose caller asked for
// it to be queued, or a file upload.
struct CallPacket
{
    // The (first) parameter text, and the second one of "callremotedouble".
    QString value;
    QString value2;
    QString method;
    FaultHandler faultHandler;
    ResultHandler resultHandler;
    NameValues nameValues;
    int requestTimeout = 30;
    bool failoverPrompt = true;
    // "callremote", "callremotedouble", "callremotebytearray" or "uploadfile".
    QString callType;
    // The packet may be started by the next queue tick.
    bool ready = false;
    // Clear the status line when the queue is empty after this packet has been sent.
    bool setNormal = false;

    // Uploads: the credentials and servlet address current when the packet was made.
    QString loginId;
    QString password;
    // The transfer of the file to send (the caller owns it; a deleted one drops the packet).
    QPointer<FileUpload> file;
    QString parentId;
    // The file's pass phrase (scrambled network form when net encryption is on), or null.
    QString encryptPassword;
    QString UPLOAD_SERVLET;
    int sequence = 0;
    // Transfers started for this packet so far, and when the pause after its last failure ends
    // (queue clock, ms; -1 while no retry is waiting).
    int attempts = 0;
    qint64 retryAt = -1;
    // The current transfer's whole body has been sent: its answer is awaited.
    bool answerAwaited = false;
    // Not to be started again until its caller says (UploadQueue::holdUpload).
    bool held = false;
};
