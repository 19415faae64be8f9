/*
 * Keeps every address's record in one JSON object, stored as compact text under StoreKey and keyed
 * by address. Each read parses the whole text again. Each write reads it again, replaces one
 * address's record and writes the whole object back, so the records of other addresses stay.
 * recordAt moves future lock times to now before lockStateOf or checkPwdFaildTimes judges a
 * record. Failure times are stored as decimal strings in an array, which is pruned to the 12-hour
 * window on each check.
 */
#include "Main/Browse/QVEncryptLockout.h"

#include "AFNetwork/QVHttpBaseResponse.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString IsLock = QStringLiteral("isLock");
const QString LockTimestamp = QStringLiteral("lockTimestamp");
const QString PassWord = QStringLiteral("passWord");
const QString FaildPwdTimes = QStringLiteral("faildPwdTimes");
const QString RootKey = QStringLiteral("rootKey");

// A record with no lock, no failures and an empty password, tied to `rootKey`. endLock and
// savePassWord both start from it.
QJsonObject freshRecord(const QString &rootKey)
{
    return QJsonObject{{IsLock, false},
                       {LockTimestamp, 0},
                       {PassWord, QStringLiteral("")},
                       {FaildPwdTimes, QJsonArray()},
                       {RootKey, rootKey}};
}

qint64 integerMember(const QJsonObject &record, const QString &key)
{
    // A member that integerValue cannot read counts as 0.
    return QVJsonValue::integerValue(record.value(key)).value_or(0);
}

QString textMember(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

QVEncryptLockout::QVEncryptLockout(std::shared_ptr<Platform::KeyValueStore> store)
    : m_store(std::move(store))
{
}

QJsonObject QVEncryptLockout::allRecords() const
{
    if (!m_store)
        return {};
    const QVariant stored = m_store->value(StoreKey);
    // Only text or bytes are parsed. Any other stored type, or text that is not a JSON object,
    // reads as no records at all.
    if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QByteArray)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

QJsonObject QVEncryptLockout::record(const QString &address) const
{
    const QJsonValue value = allRecords().value(address);
    return value.isObject() ? value.toObject() : QJsonObject();
}

void QVEncryptLockout::writeRecord(const QString &address, const QJsonObject &record)
{
    if (!m_store)
        return;
    QJsonObject all = allRecords();
    all.insert(address, record);
    m_store->setValue(StoreKey, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
}

QJsonObject QVEncryptLockout::recordAt(const QString &address, qint64 now)
{
    QJsonObject stored = record(address);
    // Only an existing record is written back, so reading an unknown address stores nothing. For
    // example, a lock time of 50000 read at now 40000 is stored as 40000, and the lock then runs
    // its full 12 hours from 40000.
    if (!stored.isEmpty() && integerMember(stored, LockTimestamp) > now) {
        stored.insert(LockTimestamp, now);
        writeRecord(address, stored);
    }
    return stored;
}

QVEncryptLockout::LockState QVEncryptLockout::lockStateOf(const QJsonObject &record, qint64 now)
{
    LockState state;
    state.hasRecord = !record.isEmpty();
    // Without isLock true the record is neither locked nor expired, whatever its lock time holds.
    if (!QVJsonValue::boolValue(record.value(IsLock)))
        return state;
    const qint64 age = now - integerMember(record, LockTimestamp);
    // Worked example: lock at 1000, now 44200 gives an age of 43200, which is still locked with 0
    // s left. At 44201 the lock is expired.
    state.locked = age <= WindowSeconds;
    state.expired = !state.locked;
    state.remainingSeconds = state.locked ? WindowSeconds - age : 0;
    return state;
}

QVEncryptLockout::LockState QVEncryptLockout::lockState(const QString &address, qint64 now)
{
    return lockStateOf(recordAt(address, now), now);
}

QVEncryptLockout::Verdict QVEncryptLockout::checkPwdFaildTimes(const QString &address, const QString &rootKey,
                                                               bool failed, qint64 now)
{
    Verdict verdict;
    QJsonObject record = recordAt(address, now);
    // First failure at an address: a fresh record holding one failure time, which leaves 3 - 1 = 2
    // tries.
    if (record.isEmpty()) {
        if (!failed)
            return verdict;
        record = freshRecord(rootKey);
        record.insert(FaildPwdTimes, QJsonArray{QString::number(now)});
        writeRecord(address, record);
        verdict.triesLeft = MaxFailures - 1;
        return verdict;
    }

    const LockState lock = lockStateOf(record, now);
    // While a lock holds, nothing is counted and nothing is written.
    if (lock.locked) {
        verdict.locked = true;
        verdict.remainingSeconds = lock.remainingSeconds;
        return verdict;
    }

    QJsonArray kept;
    // Times that do not read as integers are dropped, and future times are clamped to now. Only
    // times at most 12 hours old are kept. With now 50000, the time 5000 (age 45000) is dropped
    // and 10000 (age 40000) is kept.
    for (const QJsonValue &value : record.value(FaildPwdTimes).toArray()) {
        const std::optional<qint64> time = QVJsonValue::integerValue(value);
        if (!time)
            continue;
        const qint64 at = std::min(*time, now);
        if (now - at <= WindowSeconds)
            kept.append(QString::number(at));
    }
    if (failed)
        kept.append(QString::number(now));

    // A success keeps the recent failures but clears the lock. A failure locks once three are
    // kept. Two kept plus this one makes 3, which locks. One kept plus this one leaves 3 - 2 = 1
    // try.
    if (kept.size() < MaxFailures || !failed) {
        record.insert(IsLock, false);
        record.insert(LockTimestamp, 0);
        if (failed)
            verdict.triesLeft = static_cast<int>(MaxFailures - kept.size());
    } else {
        record.insert(IsLock, true);
        record.insert(LockTimestamp, now);
        verdict.locked = true;
        verdict.remainingSeconds = WindowSeconds - 1;
    }
    record.insert(FaildPwdTimes, kept);
    // A failure on one root must not hand another root's remembered
    // password over to it.
    const QString storedRoot = textMember(record, RootKey);
    // The root key is rewritten only when no password is remembered or it already matches.
    if (textMember(record, PassWord).isEmpty() || storedRoot == rootKey)
        record.insert(RootKey, rootKey);
    writeRecord(address, record);
    return verdict;
}

bool QVEncryptLockout::endLock(const QString &address, const QString &rootKey)
{
    // Only an address whose stored member is a JSON object counts as having a record.
    if (!allRecords().value(address).isObject())
        return false;
    writeRecord(address, freshRecord(rootKey));
    return true;
}

void QVEncryptLockout::savePassWord(const QString &address, const QString &rootKey, const QString &password)
{
    QJsonObject record = freshRecord(rootKey);
    record.insert(PassWord, password);
    writeRecord(address, record);
}

QString QVEncryptLockout::getPassWord(const QString &address, const QString &rootKey) const
{
    const QJsonObject stored = record(address);
    // A missing record or a different root gives the empty string.
    if (stored.isEmpty() || textMember(stored, RootKey) != rootKey)
        return QStringLiteral("");
    return textMember(stored, PassWord);
}

QString QVEncryptLockout::getTimeString(qint64 s)
{
    const QString hour = QCoreApplication::translate("Localizable", "base_string_time_hour");
    // Worked examples: 7260 s is 2 h with 60 s over, which shows 3 hours. 7259 s shows 2 hours.
    // Below an hour, minutes round up: 61 s gives 2 minutes, and 3599 s gives 60, which shows as
    // one hour.
    if (s >= 3600 || s <= -3600) {
        const qint64 h = s / 3600;
        const qint64 r = s - 3600 * h;
        return QString::number(r < 60 ? h : h + 1) + hour;
    }
    qint64 m = s / 60;
    if (s - 60 * m > 0)
        ++m;
    if (m == 60)
        return QStringLiteral("1") + hour;
    return QString::number(m) + QCoreApplication::translate("Localizable", "base_string_time_minute");
}

QString QVEncryptLockout::passwordDigits(const QString &text)
{
    QString digits;
    // Non-digits are skipped without ending the scan. The loop stops at the sixth digit:
    // "12a3456789" gives "123456".
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
            if (digits.size() == PasswordDigits)
                break;
        }
    }
    return digits;
}
