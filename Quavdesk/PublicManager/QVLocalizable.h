#pragma once

#include <QCoreApplication>
#include <QString>

// One of the program's own texts, by its key, in the language of the
// translation loaded at start-up (the key itself when none has it).
inline QString localizable(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}
