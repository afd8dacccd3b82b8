#pragma once

#include <QLoggingCategory>

namespace zunvo::update {
// Diagnostics of the update check and the installer ("zunvo.update").
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
}  // namespace zunvo::update
