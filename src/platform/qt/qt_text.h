#pragma once
#include <QString>
#include <string>

#include "platform/cp1250.h"

namespace tav {

// Widgets speak QString; the system speaks code page 1250.
inline QString ToQString(const std::string& cp1250) {
    return QString::fromStdString(Cp1250ToUtf8(cp1250));
}
inline std::string FromQString(const QString& text) {
    return Utf8ToCp1250(text.toStdString());
}

}  // namespace tav
