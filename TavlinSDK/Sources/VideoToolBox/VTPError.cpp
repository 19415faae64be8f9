/*
 * Turns a status code into an error in the Video Toolbox Plus domain, and prints any error on one
 * line as its domain, code and description.
 */
#include "VideoToolBox/VTPError.h"

#include <QCoreApplication>

TavlinError videoToolboxErrorWithStatus(int status)
{
    // The translated text keeps a printf-style "%d", so it is replaced as plain text: status 7
    // gives "Video Toolbox Error: 7".
    const QString description = status == VTPStatus::kPropertyNotSupportedErr
                                    ? QCoreApplication::translate("Localizable", "Property Not Supported")
                                    : QCoreApplication::translate("Localizable", "Video Toolbox Error: %d")
                                          .replace(QLatin1String("%d"), QString::number(status));
    return TavlinError(kVideoToolboxPlusErrorDomain, status, description);
}

QString describeVideoToolboxError(const TavlinError &error)
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(error.domain).arg(error.code).arg(error.description);
}
