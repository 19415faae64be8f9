#include "Main/ViewController/TransferFile/QVTransferRowParts.h"
#include "PublicManager/QVLocalizable.h"

#include <QCoreApplication>

namespace QVTransferRowParts {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return QString();
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

} // namespace QVTransferRowParts
