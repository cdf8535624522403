#include <QApplication>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    // The main window does not exist yet: the program starts its services and ends.
    return 0;
}
