/*
 * Starts Qt, shows the main form and runs the event loop until it ends.
 */
#include <QApplication>

#include "app/mainform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tarvolin::TMainForm form;
    form.show();
    return app.exec();
}
