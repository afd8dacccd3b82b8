// The reference for the film-library page's time to paint: a bare QtWebEngine
// window. It starts as an empty dark window of the client's size; the first
// mouse click makes the web view and loads the page given, as the client does
// when its film-library tab is first clicked.
//
//   bare_web_window URL
#include <QApplication>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

namespace {

class Window : public QWidget {
public:
    explicit Window(QUrl url) : url_(std::move(url)) {
        setWindowTitle(QStringLiteral("bare-web"));
        setStyleSheet(QStringLiteral("background:#1B1C21;"));
        setLayout(new QVBoxLayout);
        layout()->setContentsMargins(0, 0, 0, 0);
        resize(1224, 760);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (view_ == nullptr) {
            view_ = new QWebEngineView(this);
            layout()->addWidget(view_);
            view_->load(url_);
        }
        QWidget::mousePressEvent(event);
    }

private:
    QUrl url_;
    QWebEngineView* view_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Window window(QUrl(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("about:blank")));
    window.show();
    return app.exec();
}
