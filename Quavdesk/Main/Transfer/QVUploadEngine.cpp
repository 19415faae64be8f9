/*
 * Uploads local files one at a time from the head of a QVTransferQueue. Each file goes through a
 * chain of stages: local checks, an MD5 hash on a serial worker, a request for the server's start
 * offset, then pieces sent one by one. After each piece, the server's answer marks the file done,
 * asks for the next offset, or fails it. Every stage bumps m_step, and each callback carries the
 * step it was started with; isCurrent drops any callback whose step has moved on, so only one
 * chain is ever live. Transport failures go through a reachability check that either retries the
 * head or moves the whole work queue to the fail list. User actions edit the queue and restart the
 * chain at the head when nothing is active, and stop() ends all work.
 */
#include "QVUploadEngine.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include "PublicManager/QVAppContext.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPingHelper.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "QVBackgroundWork.h"
#include "QVFileShareApi.h"
#include "QVHttpError.h"
#include "QVJsonShape.h"
#include "QVMd5.h"
#include "QVPieceSender.h"
#include "Support/SerialWorker.h"
#include "QVUploadPiece.h"
#include "TavlinLogText.h"

namespace {

void logInfo(const QString &text)
{
    QVLogInfo(QVLog::ContextDefault, text);
}

// Bytes the hash reads at a time.
constexpr qint64 kHashBlock = 1024 * 1024;

} // namespace

// The worker's result, copied to the GUI thread by value. ok is set only when the read succeeded
// and the file's snapshot before and after the read agreed; md5 and snapshot are filled only then,
// and otherwise error holds the reason.
struct QVUploadEngine::Hashed {
    bool ok = false;
    QString md5;
    QVUploadFileModel::Snapshot snapshot;
    QString error;
};

// fileShareIp captures a QPointer, so once the share manager is gone it answers an empty string
// instead of calling through a deleted object.
QVUploadEngineServices QVUploadEngineServices::fromContext(const QVAppContext &context)
{
    QVUploadEngineServices services;
    services.fileShareIp = [manager = QPointer(context.shareManager)] {
        return manager ? manager->fileShareIp() : QString();
    };
    services.probe = [ping = context.pingHelper](qint64 type, QVTransferNetworkCheck::Verdict verdict) {
        ping->pingNetworkWithType(type, std::move(verdict));
    };
    return services;
}

// The queue treats Uploading as the in-transfer status, so setResult keeps such a file queued, and
// Done as the status that leaves the fail list alone.
QVUploadEngine::QVUploadEngine(QVUploadEngineServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_queue(&QVUploadFileModel::uploadStatus, &QVUploadFileModel::setUploadStatus, Status::Uploading, Status::Done)
    , m_manager(new QNetworkAccessManager(this))
    , m_networkCheck(new QVTransferNetworkCheck(QVPingHelper::UploadCheck, m_services.probe,
                                                m_services.timings.networkCheckDelay, this))
    , m_worker(std::make_unique<Support::SerialWorker>("upload-work"))
    , m_sender(new QVPieceSender(m_worker.get(), this))
{
    // A file-share server never sends the client elsewhere.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
    // The hash worker reaches the engine only through this link, under its mutex; the destructor
    // clears it before anything else.
    m_link->engine = this;
    // Progress counts only while a piece exists and its step is current, so late progress from an
    // aborted piece is dropped.
    connect(m_sender, &QVPieceSender::uploadProgress, this, [this](qint64 sent, qint64) {
        if (m_piece && isCurrent(m_pieceStep, m_active)) {
            // A copy: a receiver may end the piece and reset the member.
            const File file = m_active;
            emit progressChanged(file, progressOf(*file, sent));
        }
    });
    // The step recorded when the piece was posted lets onPieceFinished reject a finish that
    // belongs to a superseded piece.
    connect(m_sender, &QVPieceSender::finished, this, [this] {
        const File file = m_active;
        onPieceFinished(file, m_pieceStep);
    });
}

// Clearing the link under its mutex first means a hash that finishes during destruction finds no
// engine and posts nothing.
QVUploadEngine::~QVUploadEngine()
{
    {
        std::lock_guard lock(m_link->mutex);
        m_link->engine = nullptr;
    }
    stop();
    // A hash still running sees its cancel flag and ends soon, and reads of
    // a piece find their sender gone; a read held by a slow disk finishes in
    // the background, never on this thread.
    QVBackgroundWork::adopt(std::move(m_worker));
}

// Creates a default state on first use, keyed by the model's raw pointer; deleteModel erases the
// entry.
QVUploadEngine::FileState &QVUploadEngine::stateOf(const File &file)
{
    return m_states[file.get()];
}

// Each stage bumps m_step, so even an answer for an earlier stage of the same file is rejected.
// For example, a start-bytes request sent at step 5 is followed by a piece posted at step 6; the
// start-bytes reply still carries 5 and is dropped.
bool QVUploadEngine::isCurrent(quint64 step, const File &file) const
{
    return !m_stopped && step == m_step && file && file == m_active;
}

// Only fills the list and the work queue; nothing starts until getFileStartBytesWithIndex is
// called.
QList<QVUploadEngine::File> QVUploadEngine::addInitialDataWithArray(const QList<QUrl> &urls)
{
    QList<File> files;
    for (const QUrl &url : urls)
        files.append(std::make_shared<QVUploadFileModel>(QVUploadFileModel::withURL(url)));
    m_queue.addFiles(files);
    emit listChanged();
    return files;
}

// The step is bumped before anything else, so every callback already in flight becomes stale.
// loadingChanged(false) is emitted only when a file was actually active.
void QVUploadEngine::cancelActive()
{
    ++m_step;
    if (m_hashCancel)
        m_hashCancel->store(true);
    m_hashCancel.reset();
    // The piece's connection goes with it: no more of it reaches the server.
    m_sender->abort();
    m_piece.reset();
    if (m_request) {
        // Its block runs later with the step it was sent for, long gone.
        m_request->cancel();
        m_request.reset();
    }
    m_networkCheck->cancel();
    if (m_active)
        emit loadingChanged(false);
    m_active.reset();
}

// ---------------------------------------------------------------------------
// The chain of one file: checks, hash, offset, piece, next

void QVUploadEngine::getFileStartBytesWithIndex(int index)
{
    // Starts the chain for the queued file at index, which callers always give as 0, the head.
    if (m_stopped)
        return;
    // Starting over from the head: whatever was in flight goes, so that there
    // is never a second chain of work.
    if (m_active || m_networkCheck->isPending())
        cancelActive();
    File file;
    // Each file that fails a local check gets its status through setResult, which takes it off the
    // work queue. The same index then names the next file, and an empty slot ends the loop with a
    // list refresh.
    for (;;) {
        file = m_queue.workQueue().objectAtIndex(index);
        if (!file) {
            emit listChanged();
            return;
        }
        if (passesLocalChecks(file))
            break;
    }

    // The step is taken here and handed to the worker, so a hash answer arriving after any later
    // stage is ignored.
    ++m_step;
    m_active = file;
    const quint64 step = m_step;
    emit loadingChanged(true);
    // A file that already has an MD5 skips the hash; missing() clears the MD5 whenever the file
    // changed, so a kept MD5 still has its snapshot.
    if (!file->fileMd5().isEmpty()) {
        getFileStartBytesWithModel(file);
        return;
    }
    // The flag is shared with the worker; cancelActive sets it and the read loop stops at the next
    // block.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_hashCancel = cancel;
    const QString path = file->fileURL().toLocalFile();
    // The result reaches the engine only while it lives: the worker may
    // outlive it, finishing in the background.
    m_worker->post([link = m_link, file, step, path, cancel] {
        Hashed result;
        // Snapshot taken before the read and again after it. If they differ, or the bytes read
        // differ from the earlier size, the hash describes no single state of the file; for
        // example, 9 MiB read from a file snapshotted at 10 MiB gives an error.
        const auto before = QVUploadFileModel::snapshotOf(path);
        QFile source(path);
        if (!before || !source.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("cannot open %1").arg(path);
        } else {
            QVMd5 md5;
            QByteArray block(kHashBlock, Qt::Uninitialized);
            qint64 total = 0;
            for (;;) {
                // A cancelled hash returns without posting anything back.
                if (cancel->load())
                    return;
                const qint64 read = source.read(block.data(), block.size());
                if (read < 0) {
                    result.error = source.errorString();
                    break;
                }
                // A read of zero bytes means end of file; a negative one ends the loop with the
                // file's error text.
                if (read == 0)
                    break;
                md5.addData(QByteArrayView(block.constData(), read));
                total += read;
            }
            const auto after = QVUploadFileModel::snapshotOf(path);
            if (result.error.isEmpty() && (!after || *after != *before || total != before->size))
                result.error = QStringLiteral("%1 changed while it was read").arg(path);
            if (result.error.isEmpty()) {
                result.ok = true;
                result.md5 = QString::fromLatin1(md5.hexResult());
                result.snapshot = *before;
            }
        }
        // The lock is held while posting, so the destructor cannot clear the engine between the
        // check and the queued call.
        std::lock_guard lock(link->mutex);
        if (QVUploadEngine *engine = link->engine) {
            QMetaObject::invokeMethod(
                engine, [engine, file, step, result] { engine->onHashed(file, step, result); }, Qt::QueuedConnection);
        }
    });
}

// Checks run in order: missing size, size limit, name length, moved. Each failure records its
// status with no restart, and returns false to the caller's loop.
bool QVUploadEngine::passesLocalChecks(const File &file)
{
    const QVUploadLimits &limits = m_services.limits;
    if (file->fileSize().isEmpty()) {
        missing(file, true);
        return false;
    }
    if (file->fileSizeValue() > limits.maxFileBytes) {
        refreshfileUploadArray(file, Status::TooLarge, QVFileShare::Success, false);
        return false;
    }
    if (file->fileNameLength() > limits.maxNameLength) {
        refreshfileUploadArray(file, Status::NameTooLong, QVFileShare::Success, false);
        return false;
    }
    if (file->fileHasBeenMoved()) {
        missing(file, true);
        return false;
    }
    return true;
}

// False when the file cannot be snapshotted now or was never hashed, that is, when it has no
// snapshot.
bool QVUploadEngine::stillMatchesSnapshot(const File &file) const
{
    const auto now = QVUploadFileModel::snapshotOf(file->fileURL().toLocalFile());
    return now && file->snapshot() && *now == *file->snapshot();
}

// tip decides only whether fileDoesNotExist is emitted. The Missing status is set without a
// restart; each caller starts the next file itself.
void QVUploadEngine::missing(const File &file, bool tip)
{
    if (tip)
        emit fileDoesNotExist();
    // What the MD5 was taken of is gone: a continue hashes the file anew.
    file->setFileMd5(QString());
    file->setSnapshot(std::nullopt);
    refreshfileUploadArray(file, Status::Missing, QVFileShare::Success, false);
}

// On failure, m_active is cleared before missing(), and missing() takes the file off the queue, so
// the restart at the head picks the next file. The size limit is checked again against the hashed
// size, which may differ from the size the local check saw.
void QVUploadEngine::onHashed(const File &file, quint64 step, const Hashed &result)
{
    if (!isCurrent(step, file))
        return;
    m_hashCancel.reset();
    if (!result.ok) {
        logInfo(QStringLiteral("upload: %1").arg(result.error));
        emit loadingChanged(false);
        m_active.reset();
        missing(file, true);
        getFileStartBytesWithIndex(0);
        return;
    }
    // The size the server is told is the one the MD5 was taken of.
    file->setFileMd5(result.md5);
    file->setSnapshot(result.snapshot);
    file->setFileSize(QString::number(result.snapshot.size));
    if (result.snapshot.size > m_services.limits.maxFileBytes) {
        emit loadingChanged(false);
        m_active.reset();
        refreshfileUploadArray(file, Status::TooLarge, QVFileShare::Success, false);
        getFileStartBytesWithIndex(0);
        return;
    }
    getFileStartBytesWithModel(file);
}

// The snapshot is compared again here, since time passes between the hash and this request, and
// between pieces.
void QVUploadEngine::getFileStartBytesWithModel(const File &file)
{
    if (file->fileHasBeenMoved() || !stillMatchesSnapshot(file)) {
        emit loadingChanged(false);
        m_active.reset();
        missing(file, file->fileHasBeenMoved());
        getFileStartBytesWithIndex(0);
        return;
    }
    ++m_step;
    m_active = file;
    const quint64 step = m_step;
    auto request =
        std::make_shared<QVGetFileShareStartBytesApi>(m_services.fileShareIp ? m_services.fileShareIp() : QString(),
                                                      file->fileURL(), file->fileSize(), file->fileMd5());
    // The request is kept in m_request so that cancelActive can cancel it.
    request->setManager(m_manager);
    QVHttpTimings timings = request->timings();
    timings.requestTimeout = m_services.timings.requestTimeout;
    request->setTimings(timings);
    m_request = request;
    QPointer<QVUploadEngine> self(this);
    request->startGlimraHubRequestWithSuccess(
        [self, file, step](const QVHttpTask &task, const QVHttpBaseResponse &response) {
            // Both callbacks first check that the engine still exists and the step is current.
            if (!self || !self->isCurrent(step, file))
                return;
            // An HTTP failure status is no answer of the file-share API.
            if (task.statusCode < 200 || task.statusCode > 299) {
                logInfo(QStringLiteral("getFileStartBytesWithIndex error = HTTP %1").arg(task.statusCode));
                self->m_request.reset();
                emit self->loadingChanged(false);
                self->checkNetWorkStatus(file);
                return;
            }
            self->onStartBytes(file, step, response.code, response.byteStart);
        },
        [self, file, step](const QVHttpTask &, const TavlinError &error) {
            // Cancel errors come from cancelActive, whose chain is already gone.
            if (!self || QVHttpError::isCancel(error) || !self->isCurrent(step, file))
                return;
            logInfo(QStringLiteral("getFileStartBytesWithIndex error = %1").arg(escapedForLog(error.description)));
            self->m_request.reset();
            emit self->loadingChanged(false);
            self->checkNetWorkStatus(file);
        });
}

// NoSpace, Refused and Busy keep their code, so failWithCode raises the matching alert; every
// other non-success code becomes OtherFailureCode.
void QVUploadEngine::onStartBytes(const File &file, quint64 step, qint64 code, std::optional<qint64> byteStart)
{
    if (!isCurrent(step, file))
        return;
    m_request.reset();
    emit loadingChanged(false);
    // (A getStartBytes answer alone does not end a run of pieces without
    // answer: a server may answer it and fail every piece.)
    FileState &state = stateOf(file);
    switch (code) {
    case QVFileShare::Success: break;
    case QVFileShare::NoSpace:
    case QVFileShare::Refused:
    case QVFileShare::Busy: failWithCode(file, code); return;
    default: failWithCode(file, QVUploadFileModel::OtherFailureCode); return;
    }
    // The offset must lie inside the file the MD5 was taken of.
    if (!byteStart || *byteStart < 0 || *byteStart > file->fileSizeValue()) {
        logInfo(QStringLiteral("upload: the server names offset %1 of a %2-byte file")
                    .arg(byteStart ? QString::number(*byteStart) : QStringLiteral("none"))
                    .arg(file->fileSizeValue()));
        failWithCode(file, QVUploadFileModel::OtherFailureCode);
        return;
    }
    // After a 206 the server must have moved on; a server that keeps asking
    // for the same bytes gets a few rounds, not for ever.
    if (state.afterPartial) {
        state.afterPartial = false;
        if (*byteStart <= state.lastPieceStart && file->fileSizeValue() > 0) {
            if (++state.stalled >= m_services.limits.stalledRounds) {
                logInfo(QStringLiteral("upload: the server stays at offset %1").arg(*byteStart));
                failWithCode(file, QVUploadFileModel::OtherFailureCode);
                return;
            }
        } else {
            state.stalled = 0;
        }
    }
    // The Uploading status keeps the file queued (it is the in-transfer status), and
    // needUploadNext is false because this chain goes on.
    file->setStartBytes(QString::number(*byteStart));
    refreshfileUploadArray(file, Status::Uploading, QVFileShare::Success, false);
    uploadFileWithModel(file);
}

// The piece length is min(pieceBytes, size − offset). For example, a 10 MiB file with 4 MiB pieces
// at offset 8 MiB sends 2 MiB.
void QVUploadEngine::uploadFileWithModel(const File &file)
{
    if (file->fileHasBeenMoved() || !stillMatchesSnapshot(file)) {
        m_active.reset();
        missing(file, file->fileHasBeenMoved());
        getFileStartBytesWithIndex(0);
        return;
    }
    ++m_step;
    m_active = file;
    const quint64 step = m_step;
    const qint64 offset = file->startBytesValue();
    const qint64 length = qMin(m_services.limits.pieceBytes, file->fileSizeValue() - offset);
    auto *piece = new QVUploadPiece(file->fileURL().toLocalFile(), offset, length);
    // A piece that cannot be opened marks the file Missing with no prompt and moves on to the
    // head.
    if (!piece->openPiece()) {
        delete piece;
        m_active.reset();
        missing(file, false);
        getFileStartBytesWithIndex(0);
        return;
    }
    // Recorded for the stall check in onStartBytes and for the piece's end in onPieceFinished.
    stateOf(file).lastPieceStart = offset;

    const QString base = m_services.fileShareIp ? m_services.fileShareIp() : QString();
    // In this order, as the server's peers send them.
    const QVPieceSender::HeaderList headers{
        {QVFileShare::kContentTypeHeader.toLatin1(), QVFileShare::kFormUrlEncoded.toLatin1()},
        {QVFileShare::kFileMd5Header.toLatin1(), file->fileMd5().toLatin1()},
        {QVFileShare::kFileSizeHeader.toLatin1(), file->fileSize().toLatin1()},
        {QVFileShare::kFileNameHeader.toLatin1(), QVPublicTools::getLocalFileName(file->fileURL()).toLatin1()},
        {QVFileShare::kDeviceIdHeader.toLatin1(), QVPublicTools::sharedPublicTools()->deviceUDID().toUtf8()},
        {QVFileShare::kBytesStartHeader.toLatin1(), file->startBytes().toLatin1()},
    };
    // m_piece owns the piece while the sender is given the raw pointer; resetting m_piece in
    // cancelActive comes after the sender's abort.
    m_piece.reset(piece);
    m_pieceStep = step;
    m_sender->post(QUrl(QStringLiteral("%1/%2").arg(base, QVFileShare::kUploadFilePath)), headers, piece,
                   m_services.timings.pieceTimeout);
}

void QVUploadEngine::onPieceFinished(const File &file, quint64 step)
{
    if (!m_piece || !isCurrent(step, file))
        return;
    // Both values are read before m_piece is reset below.
    const bool shortRead = m_piece->shortRead();
    const qint64 pieceEnd = stateOf(file).lastPieceStart + m_piece->size();
    m_piece.reset();
    const QVPieceSender::Outcome &outcome = m_sender->outcome();

    if (shortRead) {
        // The file shrank under the piece: nothing of it may count.
        logInfo(QStringLiteral("uploadFileWithFileURL error = %1 changed while it was sent")
                    .arg(file->fileURL().toLocalFile()));
        m_active.reset();
        missing(file, false);
        getFileStartBytesWithIndex(0);
        return;
    }
    const int httpStatus = outcome.httpStatus;
    // Transport errors and non-2xx statuses do not fail the file directly; the reachability check
    // decides between a retry and losing the whole queue.
    if (!outcome.error.isEmpty()) {
        logInfo(QStringLiteral("uploadFileWithFileURL error = %1").arg(outcome.error));
        checkNetWorkStatus(file);
        return;
    }
    if (httpStatus < 200 || httpStatus > 299) {
        logInfo(QStringLiteral("uploadFileWithFileURL error = HTTP %1").arg(httpStatus));
        checkNetWorkStatus(file);
        return;
    }
    const QByteArray body = outcome.body;
    // Measured before Qt builds its tree, which may be far larger than the text.
    const QJsonDocument document = QVJsonShape::fits(body) ? QJsonDocument::fromJson(body) : QJsonDocument();
    if (!document.isObject()) {
        // Neither error nor a readable answer: the file cannot be said to be
        // anywhere, so it fails rather than waiting for ever.
        logInfo(QStringLiteral("uploadFileWithModel %1").arg(escapedForLog(body, 200)));
        failWithCode(file, QVUploadFileModel::OtherFailureCode);
        return;
    }
    logInfo(QStringLiteral("uploadFileWithModel %1").arg(escapedForLog(body, 500)));
    const QVHttpBaseResponse response = QVHttpBaseResponse::fromJsonObject(document.object());
    // The count of unanswered rounds resets only once the server gave a readable JSON object.
    FileState &state = stateOf(file);
    state.noAnswers = 0;
    switch (response.code) {
    case QVFileShare::Success:
        // The server's word alone does not make the file whole: this piece
        // must have ended it, have left in full, and come from the file the
        // MD5 was taken of.
        if (!outcome.bodySent || pieceEnd != file->fileSizeValue()) {
            logInfo(QStringLiteral("upload: the server calls %1 whole after a piece ending at byte %2 of %3%4")
                        .arg(file->fileURL().toLocalFile())
                        .arg(pieceEnd)
                        .arg(file->fileSizeValue())
                        .arg(outcome.bodySent ? QString() : QStringLiteral(", not all of it sent")));
            failWithCode(file, QVUploadFileModel::OtherFailureCode);
            return;
        }
        if (file->fileHasBeenMoved() || !stillMatchesSnapshot(file)) {
            logInfo(QStringLiteral("uploadFileWithFileURL error = %1 changed while it was sent")
                        .arg(file->fileURL().toLocalFile()));
            m_active.reset();
            missing(file, file->fileHasBeenMoved());
            getFileStartBytesWithIndex(0);
            return;
        }
        // Done takes the file off the queue without adding it to the fail list, and needUploadNext
        // starts the next head.
        emit progressChanged(file, 1.0f);
        m_active.reset();
        refreshfileUploadArray(file, Status::Done, QVFileShare::Success, true);
        return;
    case QVFileShare::PartialContent:
        // The server names the next offset; the client never computes it.
        state.afterPartial = true;
        getFileStartBytesWithModel(file);
        return;
    case QVFileShare::NoSpace:
    case QVFileShare::Refused:
    case QVFileShare::Busy: failWithCode(file, response.code); return;
    default: failWithCode(file, QVUploadFileModel::OtherFailureCode); return;
    }
}

// refreshfileUploadArray moves the file to the fail list and starts the next head before the alert
// is emitted.
void QVUploadEngine::failWithCode(const File &file, qint64 code)
{
    m_active.reset();
    refreshfileUploadArray(file, Status::Failed, code, true);
    switch (code) {
    case QVFileShare::NoSpace: emit alertRequested(Alert::NoSpace); break;
    case QVFileShare::Refused: emit alertRequested(Alert::Refused); break;
    case QVFileShare::Busy: emit alertRequested(Alert::Busy); break;
    default: break;
    }
}

// setResult changes nothing for a file that is not queued, yet the request code is set and
// fileChanged is still emitted.
void QVUploadEngine::refreshfileUploadArray(const File &file, qint64 status, qint64 code, bool needUploadNext)
{
    file->setRequestCode(code);
    m_queue.setResult(file, status);
    // Its row alone changed: the page redraws that row, not the list.
    emit fileChanged(file);
    if (needUploadNext)
        getFileStartBytesWithIndex(0);
}

// The file stays active and the step moves on while the probe runs, so answers from the failed
// request are stale; cancelActive also cancels the probe.
void QVUploadEngine::checkNetWorkStatus(const File &file)
{
    m_active = file;
    ++m_step;
    const quint64 step = m_step;
    QPointer<QVUploadEngine> self(this);
    m_networkCheck->check([self, file, step](bool reachable) {
        if (!self || !self->isCurrent(step, file))
            return;
        if (reachable) {
            // The server takes connections yet did not answer: a few more
            // tries from the server's offset, then the file fails.
            if (++self->stateOf(file).noAnswers > self->m_services.limits.noAnswerRetries) {
                self->stateOf(file).noAnswers = 0;
                self->failWithCode(file, QVUploadFileModel::OtherFailureCode);
                return;
            }
            self->m_active.reset();
            self->getFileStartBytesWithIndex(0);
            return;
        }
        // Unreachable: every queued file gets Success as its code and NetworkLost as its status,
        // in queue order. Nothing restarts until a continue or a reconnection.
        self->m_active.reset();
        const QList<File> queued = self->m_queue.workQueue().mutableArray();
        for (const File &each : queued)
            each->setRequestCode(QVFileShare::Success);
        self->m_queue.moveQueueToFail(Status::NetworkLost);
        for (const File &each : queued)
            emit self->fileChanged(each);
        emit self->listChanged();
        emit self->alertRequested(Alert::NetworkLost);
    });
}

// ---------------------------------------------------------------------------
// The user's actions

void QVUploadEngine::singleContinueWithModel(const File &file)
{
    // continueFile moves only failed files. A file that is neither failed nor queued ends here;
    // one that was already queued still has its counters reset. The chain starts only when this
    // file became the sole queued one and nothing is active.
    if (m_stopped || !file)
        return;
    const bool startNow = m_queue.continueFile(file, Status::Waiting);
    if (!m_queue.isQueued(file))
        return;
    file->setRequestCode(QVFileShare::Success);
    FileState &state = stateOf(file);
    state.noAnswers = 0;
    state.stalled = 0;
    state.afterPartial = false;
    emit fileChanged(file);
    emit listChanged();
    if (startNow && !m_active)
        getFileStartBytesWithIndex(0);
}

void QVUploadEngine::deleteFileFromServer(const File &file)
{
    // Done files cannot be deleted. Files the server never saw (rejected locally, startBytes of
    // "-1", or no MD5) are removed locally only. Any other file first needs the server reachable.
    if (m_stopped || !file || !m_queue.contains(file))
        return;
    const qint64 status = file->uploadStatus();
    if (status == Status::Done) {
        emit deleteFailed();
        return;
    }
    if (status == Status::TooLarge || status == Status::NameTooLong || status == Status::FormatNotSupported ||
        file->startBytes() == QStringLiteral("-1") || file->fileMd5().isEmpty()) {
        deleteModel(file);
        return;
    }
    emit loadingChanged(true);
    // A later delete or stop bumps m_deleteStep, so this probe's answer is dropped; so is one for
    // a file already gone from the list.
    const quint64 deleteStep = ++m_deleteStep;
    QPointer<QVUploadEngine> self(this);
    m_services.probe(QVPingHelper::UploadDelete, [self, file, deleteStep](bool reachable) {
        if (!self || self->m_stopped || deleteStep != self->m_deleteStep || !self->m_queue.contains(file))
            return;
        if (!reachable) {
            emit self->loadingChanged(false);
            emit self->alertRequested(Alert::NetworkLost);
            return;
        }
        self->sendDeleteTempFile(file);
    });
}

// After its own work is cancelled, the file asks the server to drop its temporary copy, identified
// by its source URL and MD5.
void QVUploadEngine::sendDeleteTempFile(const File &file)
{
    // A piece still on its way would make the copy anew after the server
    // dropped it: the file's own work stops first.
    const bool wasActive = file == m_active;
    if (wasActive)
        cancelActive();
    const quint64 deleteStep = m_deleteStep;
    auto request = std::make_shared<QVGetDeleteTempFileApi>(
        m_services.fileShareIp ? m_services.fileShareIp() : QString(), file->sourceFileURL(), file->fileMd5());
    request->setManager(m_manager);
    QVHttpTimings timings = request->timings();
    timings.requestTimeout = m_services.timings.requestTimeout;
    request->setTimings(timings);
    m_deleteRequest = request;
    QPointer<QVUploadEngine> self(this);
    // Runs on every answer of the request except a cancel, so a cancelled active file does not
    // leave the queue idle.
    auto resume = [self] {
        // The file kept its row: the queue's head goes on where it was.
        if (self && !self->m_active && !self->m_stopped && !self->m_queue.workQueue().isEmpty())
            self->getFileStartBytesWithIndex(0);
    };
    request->startGlimraHubRequestWithSuccess(
        [self, file, deleteStep, resume](const QVHttpTask &, const QVHttpBaseResponse &response) {
            if (!self || self->m_stopped || deleteStep != self->m_deleteStep)
                return;
            self->m_deleteRequest.reset();
            emit self->loadingChanged(false);
            logInfo(QStringLiteral("deleteFileFromServer response = %1").arg(response.code));
            // Only Success removes the file; any other code keeps its row and only alerts.
            switch (response.code) {
            case QVFileShare::Success:
                self->deleteModel(file);
                resume();
                return;
            case QVFileShare::Refused: emit self->alertRequested(Alert::Refused); break;
            case QVFileShare::Busy: emit self->alertRequested(Alert::Busy); break;
            default: emit self->deleteFailed(); break;
            }
            resume();
        },
        [self, deleteStep, resume](const QVHttpTask &, const TavlinError &error) {
            if (!self || self->m_stopped || deleteStep != self->m_deleteStep || QVHttpError::isCancel(error))
                return;
            self->m_deleteRequest.reset();
            emit self->loadingChanged(false);
            emit self->deleteFailed();
            logInfo(QStringLiteral("deleteFileFromServer error = %1").arg(escapedForLog(error.description)));
            resume();
        });
}

// Removes the file from the three lists and its state. The chain restarts at the head only when
// this file was the active one.
void QVUploadEngine::deleteModel(const File &file)
{
    if (!file || !m_queue.contains(file))
        return;
    const bool wasActive = file == m_active;
    if (wasActive)
        cancelActive();
    m_queue.removeFile(file);
    m_states.erase(file.get());
    emit listChanged();
    if (wasActive && !m_stopped)
        getFileStartBytesWithIndex(0);
}

void QVUploadEngine::networkReconnection()
{
    if (m_stopped)
        return;
    emit loadingChanged(true);
    QPointer<QVUploadEngine> self(this);
    // Only a reachable answer brings failed files back; the loading state ends either way.
    m_networkCheck->probeNow([self](bool reachable) {
        if (!self || self->m_stopped)
            return;
        emit self->loadingChanged(false);
        if (reachable)
            self->reuploadBadNetworkFile();
        else
            emit self->alertRequested(Alert::NetworkLost);
    });
}

void QVUploadEngine::reuploadBadNetworkFile()
{
    // take holds for each file, so every failed file returns as Waiting, whatever its failure was,
    // in fail-list order.
    const QList<File> moved = m_queue.moveFailToQueue([](const QVUploadFileModel &) { return true; },
                                                      [](QVUploadFileModel &file) {
                                                          file.setUploadStatus(Status::Waiting);
                                                          file.setRequestCode(QVFileShare::Success);
                                                      });
    for (const File &file : moved) {
        FileState &state = stateOf(file);
        state.noAnswers = 0;
        state.stalled = 0;
        state.afterPartial = false;
        emit fileChanged(file);
    }
    emit listChanged();
    // A chain already active is left to reach the returned files in turn.
    if (!m_active)
        getFileStartBytesWithIndex(0);
}

void QVUploadEngine::cancelCurrentTask()
{
    // The file stays queued with its status; nothing resumes it until a later action calls
    // getFileStartBytesWithIndex.
    cancelActive();
}

// Calling it again does nothing. m_stopped is set last; from then on isCurrent is false and every
// entry point returns at once.
void QVUploadEngine::stop()
{
    if (m_stopped)
        return;
    cancelActive();
    ++m_deleteStep;
    if (m_deleteRequest) {
        m_deleteRequest->cancel();
        m_deleteRequest.reset();
    }
    m_stopped = true;
}

int QVUploadEngine::getCurrentUploadIndex() const
{
    // 0 stands both for no active file and for the first row.
    if (!m_active)
        return 0;
    const qsizetype index = m_queue.fileNormalArray().indexOfObject(m_active);
    return index < 0 ? 0 : int(index);
}

// Example: size 1000, startBytes 400, 100 bytes of the piece sent gives 0.5. A negative startBytes
// counts as 0, the floor of 0.05 turns 10 of 1000 into 0.05 instead of 0.01, and a size of zero or
// less gives 1.
float QVUploadEngine::progressOf(const QVUploadFileModel &file, qint64 sentOfPiece)
{
    const qint64 size = file.fileSizeValue();
    if (size <= 0)
        return 1.0f;
    const float progress = float(double(sentOfPiece + qMax<qint64>(0, file.startBytesValue())) / double(size));
    return qBound(0.05f, progress, 1.0f);
}
