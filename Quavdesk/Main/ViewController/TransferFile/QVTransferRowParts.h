#pragma once

#include <QString>

#include "PublicManager/QVLocalizable.h"

// What the download and upload rows share besides their delegate.
namespace QVTransferRowParts {

using ::localizable;

// A tip that shows `text` as it is: a name that looks like markup is not
// rendered as markup.
QString plainToolTip(const QString &text);

} // namespace QVTransferRowParts
