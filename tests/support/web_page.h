#pragma once

// Driving a page shown in a QWebEngineView as a user would. Header-only, so
// that only the suites that show web pages load the web engine.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <optional>

#include "support/test_env.h"

namespace zunvo::test {

// Runs `script` in the view's page and waits for its value; nothing when no
// answer comes within 10 s.
inline std::optional<QVariant> RunPageScript(QWebEngineView* view, const QString& script) {
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!PumpUntil([&] { return done; }, std::chrono::seconds(10))) {
        return std::nullopt;
    }
    return result;
}

// A real left click of the user in the middle of the page's element `id`.
inline void ClickPageElement(QWebEngineView* view, const char* id) {
    const QJsonObject rect =
        QJsonDocument::fromJson(
            RunPageScript(
                view,
                QString("JSON.stringify(document.getElementById('%1').getBoundingClientRect())")
                    .arg(id))
                .value_or(QVariant())
                .toString()
                .toUtf8())
            .object();
    const QPoint centre(rect["x"].toDouble() + rect["width"].toDouble() / 2,
                        rect["y"].toDouble() + rect["height"].toDouble() / 2);
    QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, {}, centre);
}

}  // namespace zunvo::test
