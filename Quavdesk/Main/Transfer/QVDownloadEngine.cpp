#include "QVDownloadEngine.h"

#include <QDateTime>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <tuple>

#include "PublicManager/QVAppContext.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPingHelper.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "QVBackgroundWork.h"
#include "QVBufferPool.h"
#include "QVDownloadNaming.h"
#include "QVDownloadTempRecords.h"
#include "QVFileShareApi.h"
#include "QVHttpError.h"
#include "QVNetWork.h"
#include "Support/SerialWorker.h"
#include "TavlinLogText.h"

namespace {

void logInfo(const QString &text)
{
    QVLogInfo(QVLog::ContextDefault, text);
}

} // namespace

QVDownloadEngineServices QVDownloadEngineServices::fromContext(const QVAppContext &context)
{
    QVDownloadEngineServices services;
    services.fileShareIp = [manager = QPointer(context.shareManager)] {
        return manager ? manager->fileShareIp() : QString();
    };
    QVPublicTools *tools = context.publicTools;
    services.password = [tools] { return tools->downLoadFilePassWord(); };
    services.downloadFolder = [tools] { return tools->getDownLoadFilePathWithBookMark().toLocalFile(); };
    services.probe = [ping = context.pingHelper](qint64 type, QVTransferNetworkCheck::Verdict verdict) {
        ping->pingNetworkWithType(type, std::move(verdict));
    };
    services.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    services.networkReachable = [network = context.network] { return network->isConnect(); };
    services.tempRecords = QVDownloadTempRecords::processRecords();
    return services;
}

QVDownloadEngine::QVDownloadEngine(QVDownloadEngineServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_queue(&QVDownLoadFileModel::downLoadStatus, &QVDownLoadFileModel::setDownLoadStatus, Status::Downloading,
              Status::Done)
    , m_manager(new QNetworkAccessManager(this))
    , m_networkCheck(new QVTransferNetworkCheck(QVPingHelper::DownloadCheck, m_services.probe,
                                                m_services.timings.networkCheckDelay, this))
    , m_writer(std::make_unique<Support::SerialWorker>("download-write"))
    , m_digester(std::make_unique<Support::SerialWorker>("download-md5"))
    , m_buffers(std::make_shared<QVBufferPool>(qMax(1, m_services.limits.buffers),
                                               qMax<qint64>(1, m_services.limits.bufferBytes)))
{
    // A file-share server never sends the client elsewhere.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
    m_link->engine = this;
}

QVDownloadEngine::~QVDownloadEngine()
{
    {
        std::lock_guard lock(m_link->mutex);
        m_link->engine = nullptr;
    }
    stop();
    // Writes still queued, a sync or a copy to the final name may take long
    // on a slow disk: they finish in the background, never on this thread.
    QVBackgroundWork::adopt(std::move(m_writer));
    QVBackgroundWork::adopt(std::move(m_digester));
    // So may freeing the files of a page of tens of thousands (plain data,
    // once nothing here holds them).
    m_active.reset();
    QVBackgroundWork::release(std::make_tuple(m_queue.takeAll(), std::move(m_states), std::move(m_listed)));
}

void QVDownloadEngine::callBack(const std::shared_ptr<Link> &link, std::function<void(QVDownloadEngine *)> call)
{
    // Posted under the lock: the engine cannot go between the check and
    // the post, and a posted call goes with it.
    std::lock_guard lock(link->mutex);
    QVDownloadEngine *engine = link->engine;
    if (!engine)
        return;
    QMetaObject::invokeMethod(
        engine, [engine, call = std::move(call)] { call(engine); }, Qt::QueuedConnection);
}

QVDownloadEngine::FileState &QVDownloadEngine::stateOf(const File &file)
{
    return m_states[file.get()];
}

bool QVDownloadEngine::isCurrent(quint64 step, const File &file) const
{
    return !m_stopped && step == m_step && file && file == m_active;
}

void QVDownloadEngine::addFiles(const QList<File> &files)
{
    // A set of what is listed: a hand-over of tens of thousands of files
    // would otherwise compare each with all the others.
    QList<File> fresh;
    fresh.reserve(files.size());
    for (const File &file : files) {
        if (file && !m_listed.contains(file.get())) {
            m_listed.insert(file.get());
            fresh.append(file);
        }
    }
    if (m_handOverPending && m_queueFailedWith) {
        m_queue.addFailedFiles(fresh, *m_queueFailedWith);
        emit listChanged();
        return;
    }
    m_queue.addFiles(fresh);
    emit listChanged();
    if (!fresh.isEmpty() && m_waitingForHandOver && !m_active && !m_stopped) {
        m_waitingForHandOver = false;
        checkFileApiWithIndex(0);
    }
}

void QVDownloadEngine::beginHandOver()
{
    m_handOverPending = true;
    m_queueFailedWith.reset();
}

void QVDownloadEngine::endHandOver()
{
    if (!m_handOverPending)
        return;
    m_handOverPending = false;
    m_queueFailedWith.reset();
    // The queue was waiting for more: now it is done.
    if (std::exchange(m_waitingForHandOver, false) && !m_active && !m_stopped)
        checkFileApiWithIndex(0);
}

void QVDownloadEngine::cancelActive()
{
    // A verdict still on its way is for a step that is gone.
    m_unverified.reset();
    ++m_verdictToken;
    m_afterVerdict = nullptr;
    dropAhead();
    m_networkCheck->cancel();
    m_active.reset();
}

// ---------------------------------------------------------------------------
// The chain of one file: check, fetch, write, next

void QVDownloadEngine::checkFileApiWithIndex(int index)
{
    if (m_stopped)
        return;
    // Starting over from the head: whatever was still in flight goes, so that
    // there is never a second chain of work.
    if (m_fetch || m_checkRequest || m_networkCheck->isPending())
        cancelActive();
    // Files with nothing to fetch are settled at once, without a request.
    for (;;) {
        const File file = m_queue.workQueue().objectAtIndex(index);
        if (!file) {
            m_active.reset();
            if (m_handOverPending) {
                // More files are on their way: the next part starts them.
                m_waitingForHandOver = true;
                emit listChanged();
                return;
            }
            emit transferFileBtnStyleChanged(1);
            emit listChanged();
            return;
        }
        if (file->fileSizeValue() > 0)
            break;
        m_queue.setResult(file, Status::EmptyFile);
        emit fileChanged(file);
        emit listChanged();
    }

    m_waitingForHandOver = false;
    const File file = m_queue.workQueue().objectAtIndex(index);
    FileState &state = stateOf(file);
    if (file->timeStamp().isEmpty()) {
        // The temporary file's name and folder are fixed once, when the file
        // first starts; a folder changed meanwhile takes the next file.
        const QString folder = m_services.downloadFolder ? m_services.downloadFolder() : QString();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            logInfo(QStringLiteral("下载失败: no download folder"));
            failQueue(Status::Failed);
            return;
        }
        file->setTimeStamp(
            QString::number(m_services.nowMs ? m_services.nowMs() : QDateTime::currentMSecsSinceEpoch()));
        file->setDownloadFolder(QFileInfo(folder).absoluteFilePath());
        sweepFolder(file->downloadFolder());
    }
    // Someone removed or replaced the temporary file while the file waited:
    // its verified chunks are gone, so it starts over.
    if (state.temp && !state.temp->isStillInPlace())
        restartFile(file);
    if (state.allVerified) {
        finishFile(file);
        return;
    }
    sendCheckFile(file);
}

void QVDownloadEngine::sweepFolder(const QString &folder)
{
    const std::shared_ptr<QVDownloadTempRecords> records = m_services.tempRecords;
    if (!records)
        return;
    // Temporary files a killed run of the program left here: looked at and
    // removed on the worker, their records forgotten here.
    const QList<QVDownloadTempRecords::Candidate> candidates = records->earlierFiles(folder);
    if (candidates.isEmpty())
        return;
    m_writer->post([link = m_link, records, folder, candidates, user = records->user()] {
        const QVDownloadTempRecords::SweepResult result = QVDownloadTempRecords::sweepFiles(folder, candidates, user);
        callBack(link, [records, folder, result](QVDownloadEngine *) {
            records->forget(folder, result.forget);
            if (!result.removed.isEmpty())
                logInfo(QStringLiteral("removed the temporary files %1 an earlier run left in %2")
                            .arg(result.removed.join(QStringLiteral(", ")), folder));
        });
    });
}

void QVDownloadEngine::sendCheckFile(const File &file)
{
    ++m_step;
    m_active = file;
    file->setCurrentChunkBytes(m_unverified ? m_unverified->size : 0);
    const quint64 step = m_step;
    auto request = std::make_shared<QVGetDownLoadCheckFileApi>(
        m_services.fileShareIp ? m_services.fileShareIp() : QString(), file->absPath(), fetchChunk(file),
        m_services.password ? m_services.password() : QString());
    request->setManager(m_manager);
    QVHttpTimings timings = request->timings();
    timings.requestTimeout = m_services.timings.checkFileTimeout;
    request->setTimings(timings);
    m_checkRequest = request;
    QPointer<QVDownloadEngine> self(this);
    request->startGlimraHubRequestWithSuccess(
        [self, file, step](const QVHttpTask &, const QVHttpBaseResponse &response) {
            if (self)
                self->onCheckFileAnswer(file, step, response.code);
        },
        [self, file, step](const QVHttpTask &, const TavlinError &error) {
            if (self && !QVHttpError::isCancel(error))
                self->onCheckFileFailure(file, step);
        });
    // No row comes or goes with a chunk: the button alone is told.
    emit transferFileBtnStyleChanged(0);
}

void QVDownloadEngine::onCheckFileAnswer(const File &file, quint64 step, qint64 code)
{
    if (!isCurrent(step, file))
        return;
    if (code != QVFileShare::Success && afterVerdict([this, file, step, code] { onCheckFileAnswer(file, step, code); }))
        return;
    m_checkRequest.reset();
    stateOf(file).noAnswers = 0;
    switch (code) {
    case QVFileShare::Success:
        m_queue.setResult(file, Status::Downloading);
        emit fileChanged(file);
        downLoadFileWithModel(file);
        return;
    case QVFileShare::Busy:
    case QVFileShare::Refused:
        failQueue(Status::Failed);
        emit alertRequested(code == QVFileShare::Busy ? Alert::Busy : Alert::Refused);
        return;
    case QVFileShare::NotFound: setResultAndNext(file, Status::NotOnDevice); return;
    case QVFileShare::WrongPassword: setResultAndNext(file, Status::WrongPassword); return;
    default: setResultAndNext(file, Status::Failed); return;
    }
}

void QVDownloadEngine::onCheckFileFailure(const File &file, quint64 step)
{
    if (!isCurrent(step, file))
        return;
    if (afterVerdict([this, file, step] { onCheckFileFailure(file, step); }))
        return;
    m_checkRequest.reset();
    ++m_step;
    const quint64 checkStep = m_step;
    m_networkCheck->check([this, file, checkStep](bool reachable) {
        if (!isCurrent(checkStep, file))
            return;
        if (!reachable) {
            m_active.reset();
            failQueue(Status::NetworkLost);
            emit alertRequested(Alert::NetworkLost);
            return;
        }
        // The server takes connections but does not answer: retried a few
        // times, then the file fails and the queue goes on.
        FileState &state = stateOf(file);
        if (++state.noAnswers > m_services.limits.noAnswerRetries) {
            state.noAnswers = 0;
            setResultAndNext(file, Status::Failed);
            return;
        }
        checkFileApiWithIndex(0);
    });
}

void QVDownloadEngine::downLoadFileWithModel(const File &file)
{
    ++m_step;
    m_active = file;
    const quint64 step = m_step;
    const QString password = m_services.password ? m_services.password() : QString();
    QString urlText =
        (m_services.fileShareIp ? m_services.fileShareIp() : QString()) + QLatin1Char('/') + QVFileShare::kDownloadPath;
    if (!password.isEmpty())
        urlText += QStringLiteral("?pwd=") + QString::fromLatin1(QUrl::toPercentEncoding(password));
    QNetworkRequest request{QUrl(urlText, QUrl::StrictMode)};
    request.setRawHeader(QVFileShare::kFilePathHeader.toLatin1(),
                         QVPublicTools::downLoadFileForBase64(file->absPath()).toLatin1());
    request.setRawHeader(QVFileShare::kChunkNumberHeader.toLatin1(), QByteArray::number(fetchChunk(file)));
    request.setRawHeader(QVFileShare::kContentTypeHeader.toLatin1(), QVFileShare::kMultipartFormData.toLatin1());
    request.setRawHeader(QVFileShare::kClientApiVersionHeader.toLatin1(), QVFileShare::kClientApiVersion.toLatin1());
    request.setTransferTimeout(int(m_services.timings.chunkTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    m_fetch = std::make_unique<ChunkFetch>();
    QNetworkReply *reply = m_manager->get(request);
    reply->setReadBufferSize(m_services.limits.readAheadBytes);
    m_fetch->reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, file, step] { onChunkHeaders(file, step); });
    connect(reply, &QNetworkReply::readyRead, this, [this, file, step] { onChunkData(file, step); });
    connect(reply, &QNetworkReply::finished, this, [this, file, step] { onChunkFinished(file, step); });
    // A trickle restarts the idle time-out with every byte: the chunk also
    // ends when its whole time is up, as a failed transfer.
    m_fetch->deadline = new QTimer(reply);
    m_fetch->deadline->setSingleShot(true);
    connect(m_fetch->deadline, &QTimer::timeout, reply, [reply, file, chunk = fetchChunk(file)] {
        logInfo(QStringLiteral("下载失败: chunk %1 of %2 is past its deadline")
                    .arg(chunk)
                    .arg(escapedForLog(file->name(), 256)));
        reply->abort();
    });
    m_fetch->deadline->start(
        int(qMin<qint64>(QVHttpBaseRequest::totalDeadline(m_services.timings.chunkTimeout).count(), INT_MAX)));
}

void QVDownloadEngine::rejectChunk(const QString &reason)
{
    m_fetch->rejected = true;
    m_fetch->rejection = reason;
    QNetworkReply *reply = std::exchange(m_fetch->reply, nullptr);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void QVDownloadEngine::onChunkHeaders(const File &file, quint64 step)
{
    if (!isCurrent(step, file) || !m_fetch || !m_fetch->reply || m_fetch->headerRead)
        return;
    QNetworkReply *reply = m_fetch->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        return;
    QVDownloadChunk::Expectation expectation;
    expectation.chunkIndex = fetchChunk(file);
    expectation.knownTotalChunks = file->totalChunks();
    expectation.verifiedBytes = fetchOffset(file);
    expectation.fileSize = file->fileSizeValue();
    expectation.maxChunkBytes = m_services.limits.maxChunkBytes;
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &header : reply->rawHeaderPairs())
        headers.append({header.first, header.second});
    const QVDownloadChunk::Result result = QVDownloadChunk::readHeaders(status, headers, expectation);
    m_fetch->headerRead = true;
    if (!result.ok()) {
        rejectChunk(QVDownloadChunk::describe(result.error));
        badChunk(file, m_fetch->rejection);
        return;
    }
    // A body announced longer (or shorter) than the chunk is refused before
    // a byte of it is read. A coded body is counted once decoded.
    bool declared = false;
    const qint64 contentLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const bool uncoded = coding.isEmpty() || coding == "identity";
    if (declared && (uncoded ? contentLength != result.header.chunkSize : contentLength > expectation.maxChunkBytes)) {
        rejectChunk(QStringLiteral("Content-Length %1 where Current-Chunk-Size is %2")
                        .arg(contentLength)
                        .arg(result.header.chunkSize));
        badChunk(file, m_fetch->rejection);
        return;
    }
    m_fetch->header = result.header;
    file->setTotalChunks(result.header.totalChunks);

    FileState &state = stateOf(file);
    if (!state.temp) {
        QString error;
        std::unique_ptr<QVDownloadFile> created = QVDownloadFile::createExclusive(
            file->downloadFolder(), file->timeStamp().toLongLong(), &error, m_services.fileCalls);
        if (!created) {
            rejectChunk(error);
            logInfo(QStringLiteral("下载失败: %1").arg(error));
            m_fetch.reset();
            setResultAndNext(file, Status::Failed);
            return;
        }
        file->setTimeStamp(created->name());
        state.temp = std::move(created);
        // Recorded at once, so that a run killed in the middle of this file
        // leaves a record for the next run's sweep.
        if (const auto records = m_services.tempRecords) {
            if (const auto identity = state.temp->identity())
                records->add(state.temp->folder(), state.temp->name(), *identity);
        }
    }
    // The chunk goes exactly after the verified bytes (and the chunk waiting
    // for its verdict), whatever an earlier attempt left behind.
    const std::shared_ptr<QVDownloadFile> temp = state.temp;
    const qint64 verified = fetchOffset(file);
    m_writer->post([temp, verified] { temp->truncate(verified); });
}

void QVDownloadEngine::onChunkData(const File &file, quint64 step)
{
    if (!isCurrent(step, file) || !m_fetch || !m_fetch->reply)
        return;
    if (!m_fetch->headerRead) {
        onChunkHeaders(file, step);
        if (!isCurrent(step, file) || !m_fetch || !m_fetch->reply || !m_fetch->headerRead)
            return;
    }
    QNetworkReply *reply = m_fetch->reply;
    const std::shared_ptr<QVDownloadFile> temp = stateOf(file).temp;
    const qint64 start = fetchOffset(file);
    const qint64 before = m_fetch->received;
    while (reply->bytesAvailable() > 0) {
        if (reply->bytesAvailable() > m_fetch->header.chunkSize - m_fetch->received) {
            rejectChunk(QStringLiteral("the body is longer than Current-Chunk-Size"));
            badChunk(file, m_fetch->rejection);
            return;
        }
        // While every buffer is on its way to the disk, the reply keeps the
        // rest (and the network waits): reading goes on when one is back.
        QByteArray buffer = m_buffers->take();
        if (buffer.isNull()) {
            // The file and step are copies: what follows may end this step
            // and reset the members they come from.
            m_buffers->notifyWhenFree([link = m_link, file = File(file), step] {
                callBack(link, [file, step](QVDownloadEngine *engine) { engine->onChunkData(file, step); });
            });
            break;
        }
        const qint64 length = reply->read(buffer.data(), buffer.size());
        if (length <= 0) {
            m_buffers->give(std::move(buffer));
            break;
        }
        const qint64 offset = start + m_fetch->received;
        // The digest and the write run side by side, each on its own worker
        // in the order the bytes came: the chunk's verdict waits for the
        // slower of the two, not for both one after the other. The buffer
        // goes back to the pool once both are done with it.
        const std::shared_ptr<const QByteArray> bytes = QVBufferPool::share(m_buffers, std::move(buffer));
        m_digester->post(
            [bytes, length, hash = m_fetch->hash] { hash->addData(QByteArrayView(bytes->constData(), length)); });
        m_writer->post([bytes, temp, offset, length] { temp->writeAt(offset, bytes->constData(), length); });
        m_fetch->received += length;
    }
    if (m_fetch->received != before) {
        file->setCurrentChunkBytes(start - file->downLoadBytes() + m_fetch->received);
        emit progressChanged(file, progressOf(*file));
    }
    if (m_fetch->finished && reply->bytesAvailable() == 0)
        endChunk(file);
}

void QVDownloadEngine::onChunkFinished(const File &file, quint64 step)
{
    if (!isCurrent(step, file) || !m_fetch || !m_fetch->reply)
        return;
    m_fetch->finished = true;
    // A failed reply ends now; a whole one once its last bytes are read.
    if (m_fetch->reply->error() != QNetworkReply::NoError) {
        endChunk(file);
        return;
    }
    onChunkData(file, step);
    // An answer whose headers never became readable is judged at once.
    if (isCurrent(step, file) && m_fetch && m_fetch->reply && !m_fetch->headerRead)
        endChunk(file);
}

void QVDownloadEngine::endChunk(const File &file)
{
    if (afterVerdict([this, file] {
            if (m_fetch && m_fetch->reply)
                endChunk(file);
        }))
        return;
    QNetworkReply *reply = std::exchange(m_fetch->reply, nullptr);
    reply->disconnect(this);
    reply->deleteLater();
    const std::unique_ptr<ChunkFetch> fetch = std::move(m_fetch);

    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        logInfo(QStringLiteral("下载失败: %1").arg(escapedForLog(reply->errorString())));
        rollback(file);
        if (isNotConnected(error)) {
            setResultAndNext(file, Status::NetworkLost);
            return;
        }
        if (file->redownloadCount() < 1) {
            file->setRedownloadCount(file->redownloadCount() + 1);
            downLoadFileWithModel(file);
            return;
        }
        file->setRedownloadCount(0);
        setResultAndNext(file, Status::Failed);
        return;
    }
    if (!fetch->headerRead) {
        badChunk(file, QStringLiteral("an answer without chunk headers"));
        return;
    }
    if (fetch->received != fetch->header.chunkSize) {
        badChunk(
            file,
            QStringLiteral("the body ended after %1 of %2 bytes").arg(fetch->received).arg(fetch->header.chunkSize));
        return;
    }
    // The digest is complete once its worker has taken the last bytes, the
    // bytes are written once the writer has; the chunk counts when the
    // digest matches and the bytes are safely written. Whichever of the two
    // ends last hands the verdict over.
    const std::shared_ptr<QVDownloadFile> temp = stateOf(file).temp;
    const qint64 chunkSize = fetch->header.chunkSize;
    const qint64 offset = fetchOffset(file);
    Unverified chunk;
    chunk.chunk = fetchChunk(file);
    chunk.size = chunkSize;
    chunk.last = chunk.chunk >= file->totalChunks() - 1;
    chunk.expectedMd5 = fetch->header.md5;
    m_unverified = chunk;
    const quint64 token = ++m_verdictToken;
    struct Verdict {
        std::atomic<int> pending{2};
        QByteArray md5;
        QString writeError;
    };
    const auto verdict = std::make_shared<Verdict>();
    auto oneDone = [link = m_link, file, token, verdict] {
        if (verdict->pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        callBack(link, [file, token, md5 = verdict->md5, writeError = verdict->writeError](QVDownloadEngine *engine) {
            engine->onChunkWritten(file, token, md5, writeError);
        });
    };
    m_digester->post([verdict, oneDone, hash = fetch->hash] {
        verdict->md5 = hash->hexResult();
        oneDone();
    });
    m_writer->post([verdict, oneDone, temp, offset, chunkSize] {
        verdict->writeError = temp->error();
        oneDone();
        // The chunk's bytes start on their way to the disk while the next
        // chunk comes, rather than all of the file in the sync at its end.
        if (verdict->writeError.isEmpty())
            temp->startWriteback(offset, chunkSize);
    });
    // The digest of a chunk takes about as long as fetching the next one:
    // the next is checked and fetched meanwhile, and kept only once this
    // one passes.
    if (!chunk.last)
        sendCheckFile(file);
}

void QVDownloadEngine::onChunkWritten(const File &file, quint64 token, const QByteArray &md5, const QString &error)
{
    if (m_stopped || token != m_verdictToken || !m_unverified || file != m_active)
        return;
    const Unverified chunk = *std::exchange(m_unverified, std::nullopt);
    std::function<void()> then = std::exchange(m_afterVerdict, nullptr);
    if (md5 != chunk.expectedMd5) {
        dropAhead();
        badChunk(file, QStringLiteral("chunk %1: MD5 %2 where the server says %3")
                           .arg(chunk.chunk)
                           .arg(QString::fromLatin1(md5), QString::fromLatin1(chunk.expectedMd5)));
        return;
    }
    if (!error.isEmpty()) {
        dropAhead();
        logInfo(QStringLiteral("下载失败: %1").arg(error));
        rollback(file);
        setResultAndNext(file, Status::Failed);
        return;
    }
    FileState &state = stateOf(file);
    state.badChunks = 0;
    file->setDownLoadBytes(file->downLoadBytes() + chunk.size);
    file->setCurrentChunkBytes(qMax<qint64>(0, file->currentChunkBytes() - chunk.size));
    if (!chunk.last) {
        file->setCurrentChunks(chunk.chunk + 1);
        // The next chunk's step goes on; one that ended meanwhile ends now.
        if (then)
            then();
        return;
    }
    file->setCurrentChunks(file->totalChunks());
    state.allVerified = true;
    finishFile(file);
}

qint64 QVDownloadEngine::fetchChunk(const File &file) const
{
    return file->currentChunks() + (m_unverified ? 1 : 0);
}

qint64 QVDownloadEngine::fetchOffset(const File &file) const
{
    return file->downLoadBytes() + (m_unverified ? m_unverified->size : 0);
}

bool QVDownloadEngine::afterVerdict(std::function<void()> then)
{
    if (!m_unverified)
        return false;
    m_afterVerdict = std::move(then);
    return true;
}

void QVDownloadEngine::dropAhead()
{
    ++m_step;
    if (m_fetch && m_fetch->reply) {
        QNetworkReply *reply = std::exchange(m_fetch->reply, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_fetch.reset();
    if (m_checkRequest) {
        // Its block runs later with the step it was sent for, long gone.
        m_checkRequest->cancel();
        m_checkRequest.reset();
    }
}

void QVDownloadEngine::badChunk(const File &fileRef, QString reason)
{
    const File file = fileRef;
    if (afterVerdict([this, file, reason] { badChunk(file, reason); }))
        return;
    logInfo(QStringLiteral("下载失败: %1").arg(reason));
    m_fetch.reset();
    rollback(file);
    FileState &state = stateOf(file);
    if (++state.badChunks >= m_services.limits.chunkAttempts) {
        state.badChunks = 0;
        setResultAndNext(file, Status::Failed);
        return;
    }
    // The chunk did not move on: the same one is checked and fetched again.
    checkFileApiWithIndex(0);
}

void QVDownloadEngine::rollback(const File &file)
{
    file->setCurrentChunkBytes(0);
    FileState &state = stateOf(file);
    if (!state.temp)
        return;
    const std::shared_ptr<QVDownloadFile> temp = state.temp;
    const qint64 verified = file->downLoadBytes();
    m_writer->post([temp, verified] { temp->truncate(verified); });
}

void QVDownloadEngine::restartFile(const File &file)
{
    FileState &state = stateOf(file);
    discardTemporary(state);
    state.allVerified = false;
    state.badChunks = 0;
    file->setDownLoadBytes(0);
    file->setCurrentChunkBytes(0);
    file->setCurrentChunks(0);
    file->setTotalChunks(0);
}

void QVDownloadEngine::finishFile(const File &file)
{
    m_active = file;
    FileState &state = stateOf(file);
    const QString folder = file->downloadFolder();
    if (!QFileInfo(folder).isDir()) {
        logInfo(QStringLiteral("移动失败 error = the download folder %1 is gone").arg(folder));
        failQueue(Status::Failed);
        checkFileApiWithIndex(0);
        return;
    }
    const qint64 onDisk = state.temp ? state.temp->size() : -1;
    if (onDisk != file->downLoadBytes() || file->downLoadBytes() != file->fileSizeValue()) {
        // The chunks do not make the file the listing announced (or the
        // temporary file was changed): nothing is given the file's name, and
        // a continue starts it over.
        logInfo(QStringLiteral("移动失败 error = %1 holds %2 bytes, %3 verified, %4 listed")
                    .arg(file->tmpFileURL())
                    .arg(onDisk)
                    .arg(file->downLoadBytes())
                    .arg(file->fileSizeValue()));
        restartFile(file);
        setResultAndNext(file, Status::Failed);
        return;
    }

    // The sync, and a copy where the folder cannot rename, may take long:
    // both run on the worker, after every write.
    ++m_step;
    const quint64 step = m_step;
    const QString safeName = QVDownloadNaming::safeFileName(file->name());
    const bool firstChoice = file->tmpFileName().isEmpty();
    const int tries = m_services.limits.finalNameTries;
    const std::shared_ptr<QVDownloadFile> temp = state.temp;
    state.moving = true;
    m_writer->post([link = m_link, temp, file, step, safeName, firstChoice, tries] {
        MoveResult result;
        result.temporaryName = temp->temporaryName();
        result.name = temp->moveToFinalName(safeName, firstChoice, firstChoice ? 1 : 0, tries, &result.lastCandidate,
                                            &result.error);
        if (result.name)
            result.identity = temp->identity();
        callBack(link, [file, step, result](QVDownloadEngine *engine) { engine->onFileMoved(file, step, result); });
    });
}

void QVDownloadEngine::onFileMoved(const File &file, quint64 step, const MoveResult &result)
{
    if (result.name && m_services.tempRecords)
        m_services.tempRecords->remove(file->downloadFolder(), result.temporaryName);
    const auto it = m_states.find(file.get());
    if (it != m_states.end())
        it->second.moving = false;
    if (!isCurrent(step, file) || it == m_states.end())
        return;
    FileState &state = it->second;
    file->setTmpFileName(result.lastCandidate);
    if (!result.name) {
        logInfo(QStringLiteral("移动失败 error = %1").arg(result.error));
        setResultAndNext(file, Status::Failed);
        return;
    }
    file->setFinalFileURL(file->downloadFolder() + QLatin1Char('/') + *result.name);
    state.finalIdentity = result.identity;
    state.temp.reset();
    state.allVerified = false;
    setResultAndNext(file, Status::Done);
}

void QVDownloadEngine::discardTemporary(FileState &state)
{
    const std::shared_ptr<QVDownloadFile> temp = std::exchange(state.temp, nullptr);
    if (!temp)
        return;
    if (state.moving) {
        // The file is being moved on the worker: whatever is left of its
        // temporary name goes after the move (nothing, when it succeeded).
        // Its record goes now: either way the name will be gone.
        if (m_services.tempRecords)
            m_services.tempRecords->remove(temp->folder(), temp->temporaryName());
        m_writer->post([temp] { temp->removeTemporary(); });
        return;
    }
    temp->removeTemporary();
    if (m_services.tempRecords)
        m_services.tempRecords->remove(temp->folder(), temp->temporaryName());
}

void QVDownloadEngine::setResultAndNext(const File &fileRef, qint64 status)
{
    // A copy: the reference may be a member that the reset below clears.
    const File file = fileRef;
    if (file == m_active)
        m_active.reset();
    m_queue.setResult(file, status);
    // Its row alone changed: the page redraws that row, not the list.
    emit fileChanged(file);
    checkFileApiWithIndex(0);
}

void QVDownloadEngine::failQueue(qint64 status)
{
    const QList<File> queued = m_queue.workQueue().mutableArray();
    m_queue.moveQueueToFail(status);
    if (m_handOverPending)
        m_queueFailedWith = status;
    m_active.reset();
    for (const File &file : queued)
        emit fileChanged(file);
    emit listChanged();
}

bool QVDownloadEngine::isNotConnected(int networkError) const
{
    if (m_services.networkReachable && !m_services.networkReachable())
        return true;
    return networkError == QNetworkReply::TemporaryNetworkFailureError ||
           networkError == QNetworkReply::NetworkSessionFailedError;
}

// ---------------------------------------------------------------------------
// The user's actions

void QVDownloadEngine::singleContinueWithModel(const File &file)
{
    if (m_stopped || !file)
        return;
    if (!m_queue.continueFile(file, Status::Waiting))
        return;
    FileState &state = stateOf(file);
    state.badChunks = 0;
    state.noAnswers = 0;
    emit fileChanged(file);
    emit listChanged();
    if (!m_active && m_queue.head() == file)
        checkFileApiWithIndex(0);
}

void QVDownloadEngine::deleteItemWithModel(const File &file)
{
    if (!file || !m_queue.contains(file))
        return;
    const bool wasActive = file == m_active;
    if (wasActive)
        cancelActive();
    if (file->downLoadStatus() != Status::EmptyFile)
        deleteFileFormWorkSpace(file);
    m_queue.removeFile(file);
    m_listed.remove(file.get());
    m_states.erase(file.get());
    emit listChanged();
    if (wasActive && !m_stopped) {
        if (m_queue.workQueue().isEmpty())
            emit transferFileBtnStyleChanged(1);
        else
            checkFileApiWithIndex(0);
    }
}

void QVDownloadEngine::deleteFileFormWorkSpace(const File &file)
{
    const auto it = m_states.find(file.get());
    if (it == m_states.end())
        return;
    discardTemporary(it->second);
    // The finished file goes only while it is the file this page made; one
    // the user has since replaced or changed stays.
    if (!file->finalFileURL().isEmpty() && it->second.finalIdentity)
        QVDownloadFiles::removeIfUnchanged(file->finalFileURL(), *it->second.finalIdentity);
}

void QVDownloadEngine::networkReconnection()
{
    if (m_stopped)
        return;
    QPointer<QVDownloadEngine> self(this);
    m_networkCheck->probeNow([self](bool reachable) {
        if (!self || self->m_stopped)
            return;
        if (reachable)
            self->reuploadBadNetworkFile();
        else
            emit self->alertRequested(Alert::NetworkLost);
    });
}

void QVDownloadEngine::reuploadBadNetworkFile()
{
    const QList<File> moved = m_queue.moveFailToQueue(Status::NetworkLost, Status::Waiting);
    // Files still arriving come back with the others.
    if (m_queueFailedWith == Status::NetworkLost)
        m_queueFailedWith.reset();
    if (moved.isEmpty())
        return;
    for (const File &file : moved) {
        stateOf(file).noAnswers = 0;
        emit fileChanged(file);
    }
    emit listChanged();
    if (!m_active)
        checkFileApiWithIndex(0);
}

void QVDownloadEngine::cancelHead()
{
    const File head = m_queue.head();
    if (!head)
        return;
    cancelActive();
    deleteFileFormWorkSpace(head);
}

void QVDownloadEngine::stop()
{
    if (m_stopped)
        return;
    cancelActive();
    m_stopped = true;
    for (const File &file : m_queue.fileNormalArray().mutableArray()) {
        if (file->downLoadStatus() == Status::Done)
            continue;
        const auto it = m_states.find(file.get());
        if (it != m_states.end())
            discardTemporary(it->second);
    }
}

float QVDownloadEngine::progressOf(const QVDownLoadFileModel &file)
{
    const qint64 size = file.fileSizeValue();
    if (size <= 0)
        return 0.0f;
    const float progress = float(double(file.downLoadBytes() + file.currentChunkBytes()) / double(size));
    return qMax(progress, 0.05f);
}

QString QVDownloadEngine::creatTargetPathWithModel(const QString &folder, const QVDownLoadFileModel &file)
{
    return folder + QLatin1Char('/') + QVDownloadNaming::safeFileName(file.name());
}

bool QVDownloadEngine::finalFileExists(const File &file)
{
    return file && !file->finalFileURL().isEmpty() && QFileInfo(file->finalFileURL()).isFile();
}
