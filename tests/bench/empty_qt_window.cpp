// The yardstick of the main window's benchmark: an empty main window of the same toolkit, which
// reports its first show on its error output as the program does.

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

namespace {

class TEmptyWindow : public QMainWindow {
  protected:
    void showEvent(QShowEvent* Event) override {
        QMainWindow::showEvent(Event);
        std::fprintf(stderr, "empty window: main window shown\n");
        std::fflush(stderr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    TEmptyWindow Window;
    Window.resize(816, 688);
    Window.show();
    return QApplication::exec();
}
