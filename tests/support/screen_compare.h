#pragma once

// Comparing screenshots of the private X server. Header only: the programs
// that use it link Qt's GUI module themselves.
#include <QImage>
#include <QRect>
#include <QString>
#include <string>

namespace zunvo::test {

// Share of the pixels of `area` (screen coordinates) that differ between two
// screenshot files; 0 when either cannot be read or they differ in size.
inline double ChangedShare(const std::string& a, const std::string& b, const QRect& area) {
    const QImage first = QImage(QString::fromStdString(a)).copy(area);
    const QImage second = QImage(QString::fromStdString(b)).copy(area);
    if (first.isNull() || first.size() != second.size()) {
        return 0;
    }
    long changed = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            changed += first.pixel(x, y) != second.pixel(x, y) ? 1 : 0;
        }
    }
    return static_cast<double>(changed) / (first.width() * first.height());
}

}  // namespace zunvo::test
