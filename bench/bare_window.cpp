// The yardstick of start-up: a bare Qt Widgets window with a menu bar and
// nothing behind it. startup_bench --compare-bare starts it in turn with the
// program, so both meet the same machine at the same moments.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("bare window");
    window.menuBar()->addMenu("&File");
    window.setCentralWidget(new QLabel("bare window"));
    window.resize(640, 400);
    window.show();
    return app.exec();
}
