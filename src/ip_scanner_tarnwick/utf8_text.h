#pragma once
// The core's UTF-8 text in the window's QString.

#include <QString>
#include <string_view>

inline QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
