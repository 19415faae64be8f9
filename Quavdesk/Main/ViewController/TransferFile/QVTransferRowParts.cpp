/*
 * Wraps text in a rich-text tag after HTML escaping, so markup shows literally; empty text gives
 * an empty tip.
 */
#include "Main/ViewController/TransferFile/QVTransferRowParts.h"

namespace QVTransferRowParts {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return QString();
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

} // namespace QVTransferRowParts
