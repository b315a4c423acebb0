// Korvan42: stocktaking for retail shops. The program works in its start folder, the current
// folder when it starts.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

// The main window until the program frame takes over: it ends on Esc or its close button.
class MainWindow : public QWidget {
public:
    MainWindow() {
        setWindowTitle(QStringLiteral(" Didavero "));
        resize(1024, 768);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
