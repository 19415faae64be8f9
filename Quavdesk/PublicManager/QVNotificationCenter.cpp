/*
 * A process-wide registry of callbacks keyed by notification name, each tied to an optional
 * context object. addObserver appends entries, removeObserver takes them out by context and
 * optional name, and postNotificationName calls every live match with the user info. All three
 * share one mutex-guarded list. Each entry also carries a shared flag that removal clears, so a
 * post already in progress skips an observer removed during its run.
 */
#include "QVNotificationCenter.h"

#include <QMutexLocker>

QVNotificationCenter *QVNotificationCenter::defaultCenter()
{
    // A function-local static is built on the first call, and that first build is thread-safe
    // under C++11 rules.
    static QVNotificationCenter center;
    return &center;
}

void QVNotificationCenter::addObserver(QObject *context, const QString &name, Observer observer)
{
    if (!observer)
        return;
    QMutexLocker lock(&m_mutex);
    // hasContext records whether a context was given, so an observer added without one is never
    // mistaken for one whose context has since been destroyed.
    m_entries.append({name, context, context != nullptr, std::move(observer), std::make_shared<bool>(true)});
}

void QVNotificationCenter::removeObserver(QObject *context, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    // Walking from the end keeps removeAt from skipping the entry that slides into the freed
    // index. A null context matches entries added without one and those whose context is gone,
    // because both read null from the QPointer.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        Entry &entry = m_entries[i];
        if (entry.context.data() != context || (!name.isEmpty() && entry.name != name))
            continue;
        *entry.active = false;
        m_entries.removeAt(i);
    }
}

void QVNotificationCenter::postNotificationName(const QString &name, const QVariantMap &userInfo)
{
    // The copies share each entry's active flag, so a removal made by an earlier callback in this
    // loop clears the flag the later check reads.
    QList<Entry> matching;
    {
        QMutexLocker lock(&m_mutex);
        for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
            // An observer whose context has gone is dropped for good.
            if (m_entries[i].hasContext && !m_entries[i].context) {
                *m_entries[i].active = false;
                m_entries.removeAt(i);
            }
        }
        // Matching is exact and case-sensitive; copying the matches lets the list change while the
        // callbacks run.
        for (const Entry &entry : std::as_const(m_entries)) {
            if (entry.name == name)
                matching.append(entry);
        }
    }
    // Called without the lock: an observer may add, remove or post.
    for (const Entry &entry : std::as_const(matching)) {
        if (!*entry.active || (entry.hasContext && !entry.context))
            continue;
        entry.observer(userInfo);
    }
}

bool QVNotificationCenter::boolValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Non-bool values are read through their text, for example "  -007" → "7" → yes, while "0",
    // "", "no" and "+000" all give no.
    const QString text = value.toString();
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
           (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}
