// The yardstick of the main window's benchmark: a minimal main window of the same toolkit (a
// window and a label), which reports its first paint on its error output as the program does and,
// with the same switch in its environment, ends right after it.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char ExitAfterFirstPaintVariable[] = "VORLEK_EXIT_AFTER_FIRST_PAINT";

class TEmptyWindow : public QMainWindow {
  public:
    TEmptyWindow() { setCentralWidget(new QLabel(QStringLiteral("Empty window"), this)); }

  protected:
    void paintEvent(QPaintEvent* Event) override {
        QMainWindow::paintEvent(Event);
        if (FPainted)
            return;
        FPainted = true;
        // Once this paint, the label's included, is done.
        QMetaObject::invokeMethod(this, &TEmptyWindow::FirstPaintDone, Qt::QueuedConnection);
    }

  private:
    static void FirstPaintDone() {
        std::fprintf(stderr, "empty window: main window painted\n");
        std::fflush(stderr);
        if (qEnvironmentVariableIsSet(ExitAfterFirstPaintVariable))
            std::_Exit(EXIT_SUCCESS);
    }

    bool FPainted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    TEmptyWindow Window;
    Window.resize(816, 688);
    Window.show();
    return QApplication::exec();
}
