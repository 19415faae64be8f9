/*
 * Wraps one H.264 encoder in a session that takes frames from callers, converts them on one worker
 * thread, codes them on a second, and reports each result or drop to a delegate on an event-loop
 * thread. Caller threads (setValue, prepare, submit, finish) append Jobs with rising sequence
 * numbers to m_jobs under m_mutex. convertLoop turns each Job, in order, into a Staged entry in
 * m_staged, and codeLoop consumes those, records m_doneJob and wakes waiters. A pool of at most
 * kPictures pictures passes from conversion to coding and back. Deliveries go through a shared
 * Delivery record, so calls still queued after the session is gone find no delegate.
 */
#include "VideoToolBox/VTPCompressionSession.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <optional>

#include "Utils/ThreadHandover.h"

namespace {

// Pictures waiting for the worker beyond this many are dropped: a real-time
// encoder that falls behind sheds input rather than building a backlog.
constexpr int kMaxQueuedFrames = 3;

// One picture being coded and one converted ahead of it.
constexpr int kPictures = 2;

// Rate keys are the only configuring keys setValue still accepts once prepared; it forwards them
// to the encoder as a Reconfigure job.
bool isRateKey(const QString &key)
{
    return key == VTPProperty::AverageBitRate || key == VTPProperty::DataRateLimits;
}

// Keys that only describe how the caller wants frames handled; they can
// change at any time without touching the encoder.
bool isAdvisoryKey(const QString &key)
{
    return key == VTPProperty::RealTime || key == VTPProperty::MaxFrameDelayCount;
}

// Accepts any scalar numeric metatype, Bool included, so a numeric string is rejected even though
// toLongLong could convert it.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: return true;
    default: return false;
    }
}

} // namespace

// One unit of work from a caller thread. Sequences come from m_nextJob and rise strictly, and both
// queues are FIFO, so m_doneJob tells waiters how far the pipeline has got. Only the fields for
// its kind matter: config for Open and Reconfigure; frame, pts, duration, forceKeyframe and repeat
// for Frame.
struct VTPCompressionSession::Job {
    enum Kind { Open, Frame, Reconfigure, Flush } kind = Frame;
    quint64 sequence = 0;
    Platform::H264EncoderConfig config;
    Platform::VideoFramePtr frame;
    qint64 pts = 0;
    qint64 duration = 0;
    bool forceKeyframe = false;
    bool repeat = false; // the frame of an earlier job, submitted again
};

// A picture of the pool, with the frame it holds the conversion of (none
// once the coding has taken it, or after a failed conversion).
struct VTPCompressionSession::PooledPicture {
    // Null when the pool wait ended on quit or makePicture failed; convertLoop then stages the
    // frame as a drop.
    std::unique_ptr<Platform::H264Picture> picture;
    // Weak, so the pool never keeps a caller's frame alive; once expired, the conversion can be
    // overwritten without losing a possible repeat.
    std::weak_ptr<const Platform::VideoFrame> source;

    // False for a null frame or an expired source, so an empty slot never matches. Two-way
    // owner_before compares control blocks, not stored pointers.
    bool holds(const Platform::VideoFramePtr &frame) const
    {
        // The same frame object, alive: a frame freed since cannot come back
        // under its address, as its control block outlives it here.
        return frame && !source.expired() && !source.owner_before(frame) && !frame.owner_before(source);
    }
};

// A job on its way from the conversion thread to the coding thread.
struct VTPCompressionSession::Staged {
    Job::Kind kind = Job::Frame;
    quint64 sequence = 0;
    bool open = false;        // whether the encoder was open when the job was converted
    bool openEncoder = false; // asks the coding thread to open the encoder with `config`
    Platform::H264EncoderConfig config;
    PooledPicture picture; // none: the frame is dropped
    qint64 pts = 0;
    qint64 duration = 0;
    bool forceKeyframe = false;
    bool repeat = false;
};

// What result deliveries need, shared with the calls still waiting on the
// delegate's queue: those find no delegate once the session is gone.
struct VTPCompressionSession::Delivery {
    // Guards the three fields below; caller threads, worker threads and posted delivery calls all
    // take it.
    std::mutex mutex;
    VTPCompressionSessionDelegate *delegate = nullptr;
    // A QPointer, so a destroyed queue object reads as null and postDelivery falls back to the
    // application object.
    QPointer<QObject> queue;
    // Cleared by the destructor; a posted call that finds it null returns without calling the
    // delegate.
    VTPCompressionSession *session = nullptr;
};

// A session is valid only for the H.264 codec, sides of 1 to 8192 and a non-null encoder. Any
// failure is reported and leaves m_valid false with no threads started, so every later call
// returns early. For example, 0×720 gives kParameterErr.
VTPCompressionSession::VTPCompressionSession(int width, int height, quint32 codec, TavlinError *error,
                                             std::unique_ptr<Platform::H264Encoder> encoder)
    : m_width(width)
    , m_height(height)
    , m_delivery(std::make_shared<Delivery>())
{
    m_delivery->session = this;
    int status = VTPStatus::kNoErr;
    if (codec != kVTPCodecTypeH264) {
        status = VTPStatus::kCouldNotFindVideoEncoderErr;
    } else if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        status = VTPStatus::kParameterErr;
    } else if (!encoder) {
        status = VTPStatus::kCouldNotFindVideoEncoderErr;
    }
    if (status != VTPStatus::kNoErr) {
        report("initWithWidth:height:codec:error:", __LINE__, videoToolboxErrorWithStatus(status), error);
        return;
    }
    m_encoder = std::move(encoder);
    // Read once; after each picture codeLoop uses it to decide whether the pool keeps that
    // picture's conversion for a repeat.
    m_keepsPictures = m_encoder->keepsCodedPictures();
    m_valid = true;
    // Both threads start only after m_encoder and m_valid are set, because their loops call the
    // encoder.
    m_converter.start("tavlin-convert", [this] { convertLoop(); });
    m_coder.start("tavlin-encode", [this] { codeLoop(); });
}

// The delegate and session pointers are cleared first, so deliveries still queued or posted during
// the joins reach no one. Unlike finish, this discards queued frames without flushing them. The
// encoder closes only after both threads are joined, because codeLoop may be inside an encoder
// call.
VTPCompressionSession::~VTPCompressionSession()
{
    {
        std::lock_guard lock(m_delivery->mutex);
        m_delivery->delegate = nullptr;
        m_delivery->session = nullptr;
    }
    stopWorker();
    if (m_encoder)
        m_encoder->close();
}

// Builds a throwaway 1280×800 session. usingHardwareAcceleratedVideoEncoder reads the constant
// false, so this returns false for every codec.
bool VTPCompressionSession::hasHardwareSupportForCodec(quint32 codec)
{
    VTPCompressionSession session(1280, 800, codec);
    return session.usingHardwareAcceleratedVideoEncoder();
}

void VTPCompressionSession::report(const char *operation, int line, const TavlinError &error, TavlinError *out) const
{
    // With an out-pointer the error is stored silently; without one it is logged as
    // "operation:line: description".
    if (out)
        *out = error;
    else
        qWarning().noquote() << QStringLiteral("%1:%2: %3")
                                    .arg(QLatin1String(operation))
                                    .arg(line)
                                    .arg(describeVideoToolboxError(error));
}

// --- Delegate ---

void VTPCompressionSession::setDelegate(VTPCompressionSessionDelegate *delegate, QObject *queue)
{
    // Both fields are set under one lock, so a concurrent postDelivery sees a matching pair.
    std::lock_guard lock(m_delivery->mutex);
    m_delivery->delegate = delegate;
    m_delivery->queue = queue;
}

VTPCompressionSessionDelegate *VTPCompressionSession::delegate() const
{
    std::lock_guard lock(m_delivery->mutex);
    return m_delivery->delegate;
}

void VTPCompressionSession::setDelegate(VTPCompressionSessionDelegate *delegate)
{
    std::lock_guard lock(m_delivery->mutex);
    m_delivery->delegate = delegate;
}

QObject *VTPCompressionSession::delegateQueue() const
{
    // Null when none was set or the queue object was destroyed; postDelivery then posts to the
    // application instance.
    std::lock_guard lock(m_delivery->mutex);
    return m_delivery->queue.data();
}

void VTPCompressionSession::setDelegateQueue(QObject *queue)
{
    std::lock_guard lock(m_delivery->mutex);
    m_delivery->queue = queue;
}

// --- Properties ---

int VTPCompressionSession::checkProperty(const QVariant &value, const QString &key) const
{
    using namespace VTPProperty;
    // Read-only keys are refused whatever the value. The checks below validate only type and range
    // and never touch session state.
    if (key == NumberOfPendingFrames || key == UsingHardwareAcceleratedVideoEncoder)
        return VTPStatus::kPropertyReadOnlyErr;
    if (key == MaxKeyFrameInterval || key == AverageBitRate) {
        if (!isNumber(value) || value.toLongLong() < 0)
            return VTPStatus::kParameterErr;
        return VTPStatus::kNoErr;
    }
    if (key == MaxFrameDelayCount) {
        // -1 is accepted, matching the default that valueForProperty and configLocked use;
        // anything lower is rejected.
        if (!isNumber(value) || value.toLongLong() < -1)
            return VTPStatus::kParameterErr;
        return VTPStatus::kNoErr;
    }
    if (key == MaxKeyFrameIntervalDuration) {
        if (!isNumber(value) || value.toDouble() < 0)
            return VTPStatus::kParameterErr;
        return VTPStatus::kNoErr;
    }
    // Any number is accepted, since isNumber includes Bool; toBool later maps nonzero to true.
    if (key == AllowTemporalCompression || key == AllowFrameReordering || key == RealTime)
        return isNumber(value) ? VTPStatus::kNoErr : VTPStatus::kParameterErr;
    if (key == DataRateLimits) {
        const QVariantList list = value.toList();
        // The value must be a real list, with a nonzero even count of positive numbers, for
        // example {125000, 1.0}. The typeId check rejects other types that toList could convert.
        // configLocked uses only the first pair.
        if (value.typeId() != QMetaType::QVariantList || list.isEmpty() || list.size() % 2)
            return VTPStatus::kParameterErr;
        for (const QVariant &v : list) {
            if (!isNumber(v) || v.toDouble() <= 0)
                return VTPStatus::kParameterErr;
        }
        return VTPStatus::kNoErr;
    }
    if (key == ProfileLevel) {
        const QString s = value.toString();
        return s == VTPProfileLevel::H264_Baseline_AutoLevel || s == VTPProfileLevel::H264_Main_AutoLevel ||
                       s == VTPProfileLevel::H264_High_AutoLevel
                   ? VTPStatus::kNoErr
                   : VTPStatus::kParameterErr;
    }
    if (key == VTPProperty::H264EntropyMode) {
        const QString s = value.toString();
        return s == VTPEntropyMode::CAVLC || s == VTPEntropyMode::CABAC ? VTPStatus::kNoErr : VTPStatus::kParameterErr;
    }
    // Quality has no meaning for this encoder's rate control; nor has any
    // key it does not know.
    return VTPStatus::kPropertyNotSupportedErr;
}

QVariant VTPCompressionSession::valueForProperty(const QString &key, TavlinError *error) const
{
    using namespace VTPProperty;
    // Counts frames submitted but not yet through codeLoop plus those the encoder holds back,
    // clamped at zero before widening. For example, 2 queued and 1 delayed read as 3.
    if (key == NumberOfPendingFrames)
        return QVariant::fromValue<quint64>(quint64(std::max(0, m_queuedFrames + m_delayedFrames)));
    if (key == UsingHardwareAcceleratedVideoEncoder)
        return false;
    // An empty value tells known keys from unknown ones, because every known key yields a status
    // other than kPropertyNotSupportedErr for it, read-only ones included.
    if (checkProperty(QVariant(), key) == VTPStatus::kPropertyNotSupportedErr) {
        report("valueForProperty:error:", __LINE__, videoToolboxErrorWithStatus(VTPStatus::kPropertyNotSupportedErr),
               error);
        return {};
    }
    std::lock_guard lock(m_mutex);
    // Stored values win. Otherwise the defaults below match those configLocked uses, so a read
    // before any set reports what the encoder would open with.
    if (m_properties.contains(key))
        return m_properties.value(key);
    if (key == MaxKeyFrameInterval || key == AverageBitRate)
        return 0;
    if (key == MaxKeyFrameIntervalDuration)
        return 0.0;
    if (key == AllowTemporalCompression || key == AllowFrameReordering)
        return true;
    if (key == RealTime)
        return false;
    if (key == MaxFrameDelayCount)
        return -1;
    if (key == DataRateLimits)
        return QVariantList();
    // Only ProfileLevel and H264EntropyMode reach here; they read as an empty string until set.
    return QString();
}

bool VTPCompressionSession::setValue(const QVariant &value, const QString &key, TavlinError *error)
{
    // An invalid session reports kInvalidSessionErr before the value is even validated.
    int status = m_valid ? checkProperty(value, key) : VTPStatus::kInvalidSessionErr;
    if (status == VTPStatus::kNoErr) {
        std::lock_guard lock(m_mutex);
        // After finish nothing changes. Once prepared, only rate and advisory keys are accepted.
        // Advisory ones are stored but queue no job, so an encoder already open never sees them.
        if (m_finished) {
            status = VTPStatus::kInvalidSessionErr;
        } else if (m_prepared && !isRateKey(key) && !isAdvisoryKey(key)) {
            // The encoder runs with what it was prepared with.
            status = VTPStatus::kPropertyReadOnlyErr;
        } else {
            // Before prepare every key just waits here until prepare snapshots it into the Open
            // job's config.
            m_properties.insert(key, value);
            // The Reconfigure carries a full config snapshot. convertLoop forwards it once the
            // encoder is open; before that it folds only the rate fields into the pending open
            // config.
            if (m_prepared && isRateKey(key)) {
                Job job;
                job.kind = Job::Reconfigure;
                job.config = configLocked();
                job.sequence = m_nextJob++;
                m_jobs.push_back(std::move(job));
                m_wake.notify_all();
            }
        }
    }
    if (status != VTPStatus::kNoErr) {
        report("setValue:forProperty:error:", __LINE__, videoToolboxErrorWithStatus(status), error);
        return false;
    }
    return true;
}

// Caller holds m_mutex. Builds the encoder config from the stored properties. fps is not set here:
// convertLoop derives it from the first frame's duration.
Platform::H264EncoderConfig VTPCompressionSession::configLocked() const
{
    using namespace VTPProperty;
    Platform::H264EncoderConfig c;
    // 4:2:0 needs even sides; an odd one gains a pixel.
    c.width = (m_width + 1) & ~1;
    // (n + 1) & ~1 rounds an odd side up and leaves an even one alone: 1279×721 gives 1280×722,
    // 1280×720 stays as is.
    c.height = (m_height + 1) & ~1;
    c.maxKeyframeInterval = m_properties.value(MaxKeyFrameInterval, 0).toLongLong();
    c.maxKeyframeIntervalDuration = m_properties.value(MaxKeyFrameIntervalDuration, 0.0).toDouble();
    c.allowTemporalCompression = m_properties.value(AllowTemporalCompression, true).toBool();
    c.allowFrameReordering = m_properties.value(AllowFrameReordering, true).toBool();
    c.averageBitrate = m_properties.value(AverageBitRate, 0).toLongLong();
    const QVariantList limits = m_properties.value(DataRateLimits).toList();
    // Only the first pair counts; with no list, the config keeps its own data-rate fields.
    if (limits.size() >= 2) {
        c.dataRateLimitBytes = limits.at(0).toLongLong();
        c.dataRateLimitSeconds = limits.at(1).toDouble();
    }
    c.realtime = m_properties.value(RealTime, false).toBool();
    c.maxFrameDelayCount = m_properties.value(MaxFrameDelayCount, -1).toInt();
    const QString profile = m_properties.value(ProfileLevel).toString();
    // An unset profile or entropy string leaves the config's own default.
    if (profile == VTPProfileLevel::H264_Baseline_AutoLevel)
        c.profile = Platform::H264Profile::Baseline;
    else if (profile == VTPProfileLevel::H264_Main_AutoLevel)
        c.profile = Platform::H264Profile::Main;
    else if (profile == VTPProfileLevel::H264_High_AutoLevel)
        c.profile = Platform::H264Profile::High;
    const QString entropy = m_properties.value(VTPProperty::H264EntropyMode).toString();
    if (entropy == VTPEntropyMode::CAVLC)
        c.entropyMode = Platform::H264EntropyMode::CAVLC;
    else if (entropy == VTPEntropyMode::CABAC)
        c.entropyMode = Platform::H264EntropyMode::CABAC;
    return c;
}

void VTPCompressionSession::setPropertiesFromDictionary(const QVariantMap &properties, TavlinError *error)
{
    // Each key goes through setValue on its own. A failure does not stop the rest, and since
    // report overwrites *error, only the last failure remains in it.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        setValue(it.value(), it.key(), error);
}

// --- Typed properties ---

quint64 VTPCompressionSession::numberOfPendingFrames() const
{
    return valueForProperty(VTPProperty::NumberOfPendingFrames).toULongLong();
}
quint64 VTPCompressionSession::maxKeyframeInterval() const
{
    return valueForProperty(VTPProperty::MaxKeyFrameInterval).toULongLong();
}
bool VTPCompressionSession::setMaxKeyframeInterval(quint64 frames, TavlinError *error)
{
    return setValue(QVariant::fromValue(frames), VTPProperty::MaxKeyFrameInterval, error);
}
double VTPCompressionSession::maxKeyframeIntervalDuration() const
{
    return valueForProperty(VTPProperty::MaxKeyFrameIntervalDuration).toDouble();
}
bool VTPCompressionSession::setMaxKeyframeIntervalDuration(double seconds, TavlinError *error)
{
    return setValue(seconds, VTPProperty::MaxKeyFrameIntervalDuration, error);
}
bool VTPCompressionSession::allowTemporalCompression() const
{
    return valueForProperty(VTPProperty::AllowTemporalCompression).toBool();
}
bool VTPCompressionSession::setAllowTemporalCompression(bool allow, TavlinError *error)
{
    return setValue(allow, VTPProperty::AllowTemporalCompression, error);
}
bool VTPCompressionSession::allowFrameReordering() const
{
    return valueForProperty(VTPProperty::AllowFrameReordering).toBool();
}
bool VTPCompressionSession::setAllowFrameReordering(bool allow, TavlinError *error)
{
    return setValue(allow, VTPProperty::AllowFrameReordering, error);
}
qint32 VTPCompressionSession::averageBitrate() const
{
    return valueForProperty(VTPProperty::AverageBitRate).toInt();
}
bool VTPCompressionSession::setAverageBitrate(qint32 bitsPerSecond, TavlinError *error)
{
    return setValue(bitsPerSecond, VTPProperty::AverageBitRate, error);
}
QVariantList VTPCompressionSession::dataRateLimits() const
{
    return valueForProperty(VTPProperty::DataRateLimits).toList();
}
bool VTPCompressionSession::setDataRateLimits(const QVariantList &limits, TavlinError *error)
{
    return setValue(limits, VTPProperty::DataRateLimits, error);
}
bool VTPCompressionSession::setConstantBitrateForInterval(qint64 bytes, double intervalSeconds, TavlinError *error)
{
    // Stored as the pair {bytes, seconds}, for example 125000 bytes per 1.0 s. It is validated
    // like any DataRateLimits list, so zero or negative bytes fail.
    return setDataRateLimits(QVariantList{bytes, intervalSeconds}, error);
}
bool VTPCompressionSession::setConstantBitrate(qint64 bytes, TavlinError *error)
{
    return setConstantBitrateForInterval(bytes, 1.0, error);
}
float VTPCompressionSession::quality() const
{
    // checkProperty does not support Quality, so this reads 0 and setQuality always returns false.
    return valueForProperty(VTPProperty::Quality).toFloat();
}
bool VTPCompressionSession::setQuality(float quality, TavlinError *error)
{
    return setValue(quality, VTPProperty::Quality, error);
}
QString VTPCompressionSession::profileLevel() const
{
    return valueForProperty(VTPProperty::ProfileLevel).toString();
}
bool VTPCompressionSession::setProfileLevel(const QString &profileLevel, TavlinError *error)
{
    return setValue(profileLevel, VTPProperty::ProfileLevel, error);
}
QString VTPCompressionSession::H264EntropyMode() const
{
    return valueForProperty(VTPProperty::H264EntropyMode).toString();
}
bool VTPCompressionSession::setH264EntropyMode(const QString &mode, TavlinError *error)
{
    return setValue(mode, VTPProperty::H264EntropyMode, error);
}
bool VTPCompressionSession::realtime() const
{
    return valueForProperty(VTPProperty::RealTime).toBool();
}
bool VTPCompressionSession::setRealtime(bool realtime, TavlinError *)
{
    // The error argument is ignored, and passing nullptr makes report log any failure instead.
    return setValue(realtime, VTPProperty::RealTime, nullptr);
}
bool VTPCompressionSession::usingHardwareAcceleratedVideoEncoder() const
{
    // Always false: valueForProperty answers this key with a constant.
    return valueForProperty(VTPProperty::UsingHardwareAcceleratedVideoEncoder).toBool();
}
bool VTPCompressionSession::setMaxframeDelayCount(quint64 count, TavlinError *error)
{
    return setValue(QVariant::fromValue(count), VTPProperty::MaxFrameDelayCount, error);
}

// --- Encoding ---

void VTPCompressionSession::prepare()
{
    // Queues the Open job only once and never after finish. It only records the config; the
    // encoder itself opens when convertLoop reaches the first Frame. From here on, setValue
    // refuses keys that are neither rate nor advisory.
    if (!m_valid)
        return;
    std::lock_guard lock(m_mutex);
    if (m_finished || m_prepared)
        return;
    m_prepared = true;
    Job job;
    job.kind = Job::Open;
    // The config is snapshotted now; later rate changes reach it through Reconfigure jobs.
    job.config = configLocked();
    job.sequence = m_nextJob++;
    m_jobs.push_back(std::move(job));
    m_wake.notify_all();
}

bool VTPCompressionSession::canEncode() const
{
    // False once the coding thread failed to open the encoder, since every later frame would only
    // be dropped.
    if (!m_valid || m_openFailed)
        return false;
    std::lock_guard lock(m_mutex);
    return !m_finished;
}

bool VTPCompressionSession::encodeSampleBuffer(const VTPImageSampleBuffer &sampleBuffer, bool forceKeyframe)
{
    return encodePixelBuffer(sampleBuffer.imageBuffer, sampleBuffer.presentationTimeStamp, sampleBuffer.duration,
                             forceKeyframe);
}

bool VTPCompressionSession::encodePixelBuffer(const Platform::VideoFramePtr &pixelBuffer, qint64 presentationTimeStamp,
                                              qint64 duration, bool forceKeyframe)
{
    return submit(pixelBuffer, presentationTimeStamp, duration, forceKeyframe, false);
}

bool VTPCompressionSession::encodeRepeatedPixelBuffer(const Platform::VideoFramePtr &pixelBuffer,
                                                      qint64 presentationTimeStamp, qint64 duration, bool forceKeyframe)
{
    return submit(pixelBuffer, presentationTimeStamp, duration, forceKeyframe, true);
}

bool VTPCompressionSession::submit(const Platform::VideoFramePtr &pixelBuffer, qint64 presentationTimeStamp,
                                   qint64 duration, bool forceKeyframe, bool repeat)
{
    // Returns false for an invalid session, a failed open or a null or invalid frame. Otherwise it
    // returns true whether the frame is queued or dropped; a drop is reported to the delegate.
    if (!m_valid || !pixelBuffer || !pixelBuffer->isValid() || m_openFailed)
        return false;
    // Prepares implicitly, so a first frame alone is enough to get the encoder opened.
    prepare();
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return false;
        // Repeats not yet coded give way to a new picture, and their room
        // with them.
        int givingWay = 0;
        // Example: three frames queued, two of them repeats. A new picture sees 3 − 2 = 1 < 3 and
        // is queued, and the repeats later give way as drops. A repeat never counts others, so one
        // that finds three queued is dropped at once.
        if (!repeat) {
            for (const Job &waiting : m_jobs)
                givingWay += waiting.kind == Job::Frame && waiting.repeat;
            for (const Staged &waiting : m_staged)
                givingWay += waiting.kind == Job::Frame && waiting.repeat;
        }
        // m_queuedFrames rises here and falls in codeLoop for every Frame job, coded or dropped.
        if (m_queuedFrames - givingWay < kMaxQueuedFrames) {
            ++m_queuedFrames;
            Job job;
            job.kind = Job::Frame;
            job.frame = pixelBuffer;
            job.pts = presentationTimeStamp;
            job.duration = duration;
            job.forceKeyframe = forceKeyframe;
            job.repeat = repeat;
            job.sequence = m_nextJob++;
            // Every earlier repeat becomes superseded: supersededLocked tests sequence <
            // m_lastNewPicture in both worker loops.
            if (!repeat)
                m_lastNewPicture = job.sequence;
            // Kept in submission order so finishUntilPresentationTimeStamp can find which job to
            // wait for; codeLoop pops entries up to m_doneJob.
            m_inFlight.push_back({job.sequence, presentationTimeStamp});
            m_jobs.push_back(std::move(job));
            m_wake.notify_all();
            return true;
        }
    }
    // Reached only when the queue is full; the drop is delivered after m_mutex is released.
    deliverDrop(presentationTimeStamp, duration);
    return true;
}

bool VTPCompressionSession::finish()
{
    // An invalid session counts as finished, and only the first call does any work. Later submits
    // fail because m_finished is set.
    if (!m_valid)
        return true;
    quint64 last = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return true;
        m_finished = true;
        if (m_prepared) {
            Job job;
            job.kind = Job::Flush;
            job.sequence = m_nextJob++;
            m_jobs.push_back(std::move(job));
            m_wake.notify_all();
        }
        // The newest queued job, which is the Flush when prepared; waiting for it covers every
        // earlier job.
        last = m_nextJob - 1;
    }
    // Waits outside the lock, then joins both threads before closing the encoder, since codeLoop
    // may still call it.
    waitForJob(last);
    stopWorker();
    if (m_encoder)
        m_encoder->close();
    return true;
}

// Does not end the session: it waits until every frame submitted with a pts at or below the limit
// has passed through codeLoop.
bool VTPCompressionSession::finishUntilPresentationTimeStamp(qint64 presentationTimeStamp)
{
    if (!m_valid)
        return false;
    quint64 last = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return false;
        // Frames already in either stage count as much as those still queued.
        for (const Pending &frame : m_inFlight) {
            // Entries are in sequence order, so the last match is the highest qualifying sequence.
            // With in-flight pts 10, 20 and 30 and a limit of 25, it waits for the job holding 20.
            if (frame.pts <= presentationTimeStamp)
                last = frame.sequence;
        }
    }
    waitForJob(last);
    // False when the encoder failed to open, as those frames were dropped.
    return !m_openFailed;
}

void VTPCompressionSession::waitForJob(quint64 sequence)
{
    std::unique_lock lock(m_mutex);
    // Also wakes on m_quit, so a waiter never blocks once the workers are stopping.
    m_idle.wait(lock, [&] { return m_doneJob >= sequence || m_quit; });
}

void VTPCompressionSession::stopWorker()
{
    {
        // Queued and staged jobs are discarded, not delivered. m_quit is set under the lock so
        // every wait predicate sees it. All four conditions are notified because either worker, or
        // a caller in waitForJob, may be blocked on any of them. The pool and counters are reset
        // only after both joins, when no worker can touch them.
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_jobs.clear();
        m_staged.clear();
    }
    m_wake.notify_all();
    m_stagedWake.notify_all();
    m_converterWake.notify_all();
    m_idle.notify_all();
    m_converter.join();
    m_coder.join();
    m_freePictures.clear();
    m_madePictures = 0;
    m_inFlight.clear();
    m_queuedFrames = 0;
    m_delayedFrames = 0;
}

bool VTPCompressionSession::openOnCodingThread(const Platform::H264EncoderConfig &config)
{
    // The encoder's own threads take the name of the thread that opens it,
    // and they do the coding.
    Staged staged;
    // Runs on the conversion thread. The request goes straight into m_staged with no sequence, so
    // codeLoop records no completion for it. The caller blocks until codeLoop publishes
    // m_openState, so the first frame is converted only after the encoder is open. Returns false
    // on quit or failure.
    staged.kind = Job::Open;
    staged.openEncoder = true;
    staged.config = config;
    std::unique_lock lock(m_mutex);
    m_staged.push_back(std::move(staged));
    m_stagedWake.notify_all();
    m_converterWake.wait(lock, [this] { return m_quit || m_openState != 0; });
    return m_openState > 0;
}

bool VTPCompressionSession::supersededLocked(bool repeat, quint64 sequence) const
{
    // Caller holds m_mutex. Only a repeat can be superseded: repeat 5 gives way once new picture 7
    // has been submitted.
    return repeat && sequence < m_lastNewPicture;
}

VTPCompressionSession::PooledPicture VTPCompressionSession::takePicture(const Job &job)
{
    // Blocks until a picture is free or fewer than kPictures exist. For a repeat it prefers the
    // picture already holding its frame's conversion, so conversion can be skipped. Next come a
    // picture whose source expired, then the most recently returned one.
    std::unique_lock lock(m_mutex);
    m_converterWake.wait(lock, [this] { return m_quit || !m_freePictures.empty() || m_madePictures < kPictures; });
    if (m_quit)
        return {};
    const auto take = [this](std::vector<PooledPicture>::iterator it) {
        PooledPicture picture = std::move(*it);
        m_freePictures.erase(it);
        return picture;
    };
    if (job.repeat) {
        const auto same = std::find_if(m_freePictures.begin(), m_freePictures.end(),
                                       [&](const PooledPicture &p) { return p.holds(job.frame); });
        if (same != m_freePictures.end())
            return take(same);
    }
    if (!m_freePictures.empty()) {
        // The conversion of a frame still alive may yet serve its repeat.
        const auto stale = std::find_if(m_freePictures.begin(), m_freePictures.end(),
                                        [](const PooledPicture &p) { return p.source.expired(); });
        return take(stale != m_freePictures.end() ? stale : m_freePictures.end() - 1);
    }
    ++m_madePictures;
    // The count was raised under the lock, so the pool cannot pass kPictures while makePicture
    // runs unlocked; on failure the count is restored.
    lock.unlock();
    PooledPicture picture{m_encoder->makePicture(), {}};
    if (!picture.picture) {
        lock.lock();
        --m_madePictures;
    }
    return picture;
}

void VTPCompressionSession::returnPicture(PooledPicture picture)
{
    {
        std::lock_guard lock(m_mutex);
        m_freePictures.push_back(std::move(picture));
    }
    m_converterWake.notify_all();
}

void VTPCompressionSession::convertLoop()
{
    // The encoder opens with the first picture, whose duration gives the
    // frame rate that rate control plans with.
    bool open = false;
    // Holds the Open config until the first frame; a Reconfigure before then edits only its rate
    // fields.
    std::optional<Platform::H264EncoderConfig> pending;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Staged staged;
        staged.kind = job.kind;
        staged.sequence = job.sequence;
        staged.pts = job.pts;
        staged.duration = job.duration;
        staged.forceKeyframe = job.forceKeyframe;
        staged.repeat = job.repeat;
        switch (job.kind) {
        case Job::Open: pending = job.config; break;
        case Job::Frame: {
            if (pending && !open && !m_openFailed) {
                Platform::H264EncoderConfig config = *pending;
                // Derives a whole frame rate from the first frame's duration: a duration of 33
                // gives (1000 + 16) / 33 = 30, clamped to 1..240. A zero duration keeps the
                // config's own fps.
                if (job.duration > 0)
                    config.fps = int(std::clamp<qint64>((1000 + job.duration / 2) / job.duration, 1, 240));
                // After a failed open, codeLoop sets m_openFailed, so later frames skip conversion
                // and are staged without a picture, which codeLoop reports as drops.
                open = openOnCodingThread(config);
            }
            bool givesWay = false;
            if (open) {
                std::lock_guard lock(m_mutex);
                givesWay = supersededLocked(job.repeat, job.sequence);
            }
            // A repeat that gives way is reported as a drop in its place.
            if (open && !givesWay) {
                staged.picture = takePicture(job);
                // Conversion is skipped when a repeat got back the picture already holding its
                // frame. Otherwise source is cleared first, so a failed conversion leaves no stale
                // claim on the frame.
                if (staged.picture.picture && !(job.repeat && staged.picture.holds(job.frame))) {
                    staged.picture.source.reset();
                    if (m_encoder->convert(job.frame, *staged.picture.picture)) {
                        staged.picture.source = job.frame;
                    } else {
                        // Reported as a drop in its place among the coded ones.
                        returnPicture(std::move(staged.picture));
                        staged.picture = {};
                    }
                }
            }
            // The capture's buffer goes back as soon as it is converted.
            job.frame.reset();
            break;
        }
        case Job::Reconfigure:
            // Once open, the new config travels in order to the coding thread. Before open, only
            // the pending config's rate fields change.
            if (open) {
                staged.config = job.config;
            } else if (pending) {
                pending->averageBitrate = job.config.averageBitrate;
                pending->dataRateLimitBytes = job.config.dataRateLimitBytes;
                pending->dataRateLimitSeconds = job.config.dataRateLimitSeconds;
            }
            break;
        case Job::Flush: break;
        }
        // Records whether the encoder was open at conversion time; codeLoop skips encoder calls
        // for jobs converted before it was.
        staged.open = open;
        {
            std::lock_guard lock(m_mutex);
            // Checked again before staging, so nothing lands in m_staged after stopWorker cleared
            // it.
            if (m_quit)
                return;
            m_staged.push_back(std::move(staged));
        }
        m_stagedWake.notify_all();
    }
}

void VTPCompressionSession::codeLoop()
{
    for (;;) {
        Staged staged;
        {
            std::unique_lock lock(m_mutex);
            m_stagedWake.wait(lock, [this] { return m_quit || !m_staged.empty(); });
            if (m_quit)
                return;
            staged = std::move(m_staged.front());
            m_staged.pop_front();
        }
        // The open request from openOnCodingThread: the encoder opens on this thread, m_openState
        // is published and the converter is woken.
        if (staged.openEncoder) {
            QString error;
            const bool opened = m_encoder->open(staged.config, &error);
            if (!opened) {
                m_openFailed = true;
                report("prepareToEncodeFrames", __LINE__,
                       videoToolboxErrorWithStatus(VTPStatus::kCouldNotFindVideoEncoderErr), nullptr);
                qWarning().noquote() << error;
            }
            {
                std::lock_guard lock(m_mutex);
                m_openState = opened ? 1 : -1;
            }
            m_converterWake.notify_all();
            continue;
        }
        std::vector<Platform::H264EncodedFrame> coded;
        switch (staged.kind) {
        case Job::Open: break;
        case Job::Frame: {
            bool givesWay = false;
            // Rechecked because a new picture may have been submitted after this repeat was
            // converted; a superseded repeat is reported as a drop.
            if (staged.repeat) {
                std::lock_guard lock(m_mutex);
                givesWay = supersededLocked(staged.repeat, staged.sequence);
            }
            if (staged.picture.picture && !givesWay &&
                m_encoder->encodePicture(*staged.picture.picture, staged.pts, staged.duration, staged.forceKeyframe,
                                         coded))
                deliver(coded);
            else
                deliverDrop(staged.pts, staged.duration);
            if (staged.picture.picture) {
                // Unless the encoder keeps coded pictures, the conversion is forgotten, so a later
                // repeat converts again rather than reusing this picture.
                if (!m_keepsPictures)
                    staged.picture.source.reset();
                returnPicture(std::move(staged.picture));
            }
            --m_queuedFrames;
            // The encoder is asked only when it was open for this job.
            m_delayedFrames = staged.open ? m_encoder->delayedFrames() : 0;
            break;
        }
        case Job::Reconfigure:
            if (staged.open)
                m_encoder->reconfigure(staged.config);
            break;
        case Job::Flush:
            // Flush hands over whatever the encoder still holds, so nothing remains delayed
            // afterwards.
            if (staged.open && m_encoder->flush(coded))
                deliver(coded);
            m_delayedFrames = 0;
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            // Set after this job's results were posted, so a waiter woken here finds them all
            // posted. Jobs finish in sequence order, which makes the pop below correct.
            m_doneJob = staged.sequence;
            while (!m_inFlight.empty() && m_inFlight.front().sequence <= m_doneJob)
                m_inFlight.pop_front();
        }
        m_idle.notify_all();
    }
}

void VTPCompressionSession::deliver(std::vector<Platform::H264EncodedFrame> &coded)
{
    // Each coded frame becomes a sample buffer whose data is moved out, consuming coded. Parameter
    // sets are attached only when both SPS and PPS are present, and notSync is the inverse of
    // keyframe.
    for (Platform::H264EncodedFrame &frame : coded) {
        auto buffer = std::make_shared<VTPSampleBuffer>();
        buffer->dataBuffer = std::move(frame.data);
        if (!frame.sps.isEmpty() && !frame.pps.isEmpty())
            buffer->parameterSets = {frame.sps, frame.pps};
        buffer->notSync = !frame.keyframe;
        buffer->presentationTimeStamp = frame.pts;
        buffer->duration = frame.duration;
        postDelivery(buffer, false);
    }
}

void VTPCompressionSession::deliverDrop(qint64 pts, qint64 duration)
{
    // A drop carries only its timing and no data.
    auto buffer = std::make_shared<VTPSampleBuffer>();
    buffer->presentationTimeStamp = pts;
    buffer->duration = duration;
    postDelivery(buffer, true);
}

void VTPCompressionSession::postDelivery(const VTPSampleBufferRef &buffer, bool dropped)
{
    // The copied shared_ptr keeps the Delivery record alive inside the posted call after the
    // session is gone.
    std::shared_ptr<Delivery> delivery = m_delivery;
    QObject *target = nullptr;
    {
        std::lock_guard lock(delivery->mutex);
        if (!delivery->delegate)
            return;
        // With no delegate nothing is posted. Without a queue, the application object's thread
        // runs the call; with neither, the result is silently lost.
        target = delivery->queue ? delivery->queue.data() : QCoreApplication::instance();
    }
    if (!target)
        return;
    // The delegate and session are read again on the target thread, since either may have been
    // cleared while the call waited in the queue.
    ThreadHandover::post(target, [delivery, buffer, dropped] {
        VTPCompressionSessionDelegate *delegate = nullptr;
        VTPCompressionSession *session = nullptr;
        {
            std::lock_guard lock(delivery->mutex);
            delegate = delivery->delegate;
            session = delivery->session;
        }
        if (!delegate || !session)
            return;
        if (dropped)
            delegate->videoCompressionSessionDidDropSampleBuffer(session, buffer);
        else
            delegate->videoCompressionSessionDidEncodeSampleBuffer(session, buffer);
    });
}
