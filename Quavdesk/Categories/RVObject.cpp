/*
 * Reflects over Q_PROPERTY declarations through QMetaObject. Two walkers visit each class from the
 * object's own up to QObject, and each property that a class declares itself. rv_easyShallowCopy
 * writes each writable property's value straight across. DeepCopier does the same but replaces
 * QObject pointers with fresh instances, remembering each source object so shared and cyclic
 * references stay shared. getPropertyClassesByName classifies readable, stored properties through
 * propertyClass and keeps one map per meta-object behind a mutex for the life of the process.
 */
#include "Categories/RVObject.h"
#include "Categories/RVNumberValue_p.h"

#include <QHash>
#include <QLine>
#include <QLineF>
#include <QMargins>
#include <QMarginsF>
#include <QMetaObject>
#include <QMetaProperty>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QVariant>
#include <memory>
#include <optional>
#include <unordered_map>

namespace {

// The classes from the object's own up to, not including, QObject.
template <typename Visit> void forEachClassBelowQObject(const QMetaObject *metaObject, Visit visit)
{
    // The loop also stops at a null superclass, and QObject's own properties such as objectName
    // are never visited.
    for (const QMetaObject *m = metaObject; m && m != &QObject::staticMetaObject; m = m->superClass())
        visit(m);
}

// The properties a class declares itself (not the inherited ones).
template <typename Visit> void forEachOwnProperty(const QMetaObject *metaObject, Visit visit)
{
    // propertyOffset is the index of the first property this class adds, so inherited ones are
    // skipped.
    for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i)
        visit(metaObject->property(i));
}

bool canCopy(QObject *destination, const QObject *source)
{
    // Requires the exact same meta-object, not merely a shared base class, and refuses null or
    // identical objects.
    return destination && source && destination != source && destination->metaObject() == source->metaObject();
}

QObject *objectIn(const QVariant &value)
{
    // Only a QVariant whose type is a pointer to a QObject subclass yields an object, read
    // straight from the variant's storage; a null pointer there yields nullptr.
    if (!(value.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return *static_cast<QObject *const *>(value.constData());
}

class DeepCopier {
public:
    bool copy(QObject *destination, const QObject *source)
    {
        if (!canCopy(destination, source))
            return false;
        // The destination is recorded before any property is copied, so a property leading back to
        // source resolves to destination instead of recursing forever.
        m_copies.insert(source, destination);
        forEachClassBelowQObject(source->metaObject(), [&](const QMetaObject *m) {
            forEachOwnProperty(m, [&](const QMetaProperty &property) {
                if (!property.isWritable())
                    return;
                // Each value passes through copied, which returns non-object values unchanged.
                property.write(destination, copied(property.read(source), destination));
            });
        });
        return true;
    }

private:
    QVariant copied(const QVariant &value, QObject *owner)
    {
        const QObject *object = objectIn(value);
        if (!object)
            return value;
        // An object already copied in this run reuses its duplicate, so two properties pointing at
        // one object still do afterwards.
        QObject *duplicate = m_copies.value(object);
        if (!duplicate) {
            // newInstance here needs a Q_INVOKABLE constructor callable without arguments; when it
            // returns null the original pointer is kept and the object is shared.
            duplicate = object->metaObject()->newInstance();
            if (!duplicate)
                return value;
            // Parenting to the owner makes the destination delete the duplicates with itself.
            duplicate->setParent(owner);
            // copy records the duplicate in m_copies before descending into its properties, which
            // is what stops cycles.
            copy(duplicate, object);
        }
        // The property's own pointer type: QObject is the first base of
        // every moc class, so the pointer is the same address.
        return QVariant(value.metaType(), &duplicate);
    }

    // Source object to its duplicate for one deep copy; rv_easyDeepCopy builds a fresh DeepCopier
    // each call, so runs never share entries.
    QHash<const QObject *, QObject *> m_copies;
};

std::optional<RVPropertyClass> propertyClass(QMetaType type)
{
    if (!type.isValid())
        return std::nullopt;
    // Enumerations, signed or unsigned, are numbers before any other check.
    if (type.flags() & (QMetaType::IsEnumeration | QMetaType::IsUnsignedEnumeration))
        return RVPropertyClass{RVPropertyClass::Number, type};
    if (rvIsNumberType(type))
        return RVPropertyClass{RVPropertyClass::Number, type};
    switch (type.id()) {
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QLine:
    case QMetaType::QLineF: return RVPropertyClass{RVPropertyClass::Value, type};
    case QMetaType::QString:
    case QMetaType::QByteArray: return RVPropertyClass{RVPropertyClass::String, type};
    case QMetaType::QVariant: return std::nullopt;
    default: break;
    }
    if (type == QMetaType::fromType<QMargins>() || type == QMetaType::fromType<QMarginsF>())
        return RVPropertyClass{RVPropertyClass::Value, type};
    // C strings count as strings although their types are pointers, so this test must come before
    // the pointer test below.
    if (type == QMetaType::fromType<const char *>() || type == QMetaType::fromType<char *>())
        return RVPropertyClass{RVPropertyClass::String, type};
    // Bare pointers to anything but objects carry no class.
    if ((type.flags() & QMetaType::IsPointer) && !(type.flags() & QMetaType::PointerToQObject))
        return std::nullopt;
    // Everything left, QObject pointers and other registered types alike, is a Class carrying its
    // own meta type.
    return RVPropertyClass{RVPropertyClass::Class, type};
}

} // namespace

bool rv_easyShallowCopy(QObject *destination, const QObject *source)
{
    // Same precondition as the deep copy: exact same class, distinct, non-null.
    if (!canCopy(destination, source))
        return false;
    forEachClassBelowQObject(source->metaObject(), [&](const QMetaObject *m) {
        forEachOwnProperty(m, [&](const QMetaProperty &property) {
            // Values are written as read, so object pointers end up shared between source and
            // destination.
            if (property.isWritable())
                property.write(destination, property.read(source));
        });
    });
    return true;
}

bool rv_easyDeepCopy(QObject *destination, const QObject *source)
{
    return DeepCopier().copy(destination, source);
}

bool rv_isNSObjectClass(const QMetaObject *metaObject)
{
    for (const QMetaObject *m = metaObject; m; m = m->superClass()) {
        // Finding QObject's meta-object anywhere in the chain, the class itself included, answers
        // true.
        if (m == &QObject::staticMetaObject)
            return true;
    }
    return false;
}

QStringList getPropertyNames(const QObject *object)
{
    QStringList names;
    if (!object)
        return names;
    // Only the object's own class is visited, unlike the copies and the class lookup, which walk
    // the superclasses.
    forEachOwnProperty(object->metaObject(),
                       [&](const QMetaProperty &property) { names.append(QString::fromLatin1(property.name())); });
    return names;
}

const RVPropertyClasses &getPropertyClassesByName(const QObject *object)
{
    // A null object gets a shared empty map and leaves the cache untouched.
    static const RVPropertyClasses none;
    if (!object)
        return none;
    // Kept for the life of the process, like the classes themselves; any
    // thread may ask.
    static QMutex lock;
    static std::unordered_map<const QMetaObject *, std::unique_ptr<const RVPropertyClasses>> cache;
    const QMetaObject *metaObject = object->metaObject();
    // The lock covers both lookup and build, so two threads asking for a new class build one map;
    // returned references stay valid because entries are never removed and each map lives on the
    // heap.
    const QMutexLocker locker(&lock);
    if (const auto found = cache.find(metaObject); found != cache.end())
        return *found->second;

    auto classes = std::make_unique<RVPropertyClasses>();
    // The walk starts at the object's own class and insert replaces an existing key, so a
    // superclass visited later overwrites a subclass entry with the same name.
    forEachClassBelowQObject(metaObject, [&](const QMetaObject *m) {
        forEachOwnProperty(m, [&](const QMetaProperty &property) {
            if (!property.isReadable() || !property.isStored())
                return;
            if (const auto kind = propertyClass(property.metaType()))
                classes->insert(QString::fromLatin1(property.name()), *kind);
        });
    });
    // emplace returns the new entry, whose map now belongs to the cache and outlives the lock.
    return *cache.emplace(metaObject, std::move(classes)).first->second;
}
