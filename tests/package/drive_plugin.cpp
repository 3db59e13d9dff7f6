// tarvolin_drive: a Qt generic plugin with which the package check (scripts/package-check.sh)
// works the installed, unchanged program's window as a user would. Qt loads it into the
// program when told to through the environment:
//   QT_PLUGIN_PATH=<build>/tests/package/plugins QT_QPA_GENERIC_PLUGINS=tarvolin_drive:<file>
// Once the main window is shown it presses "Open" (a click on the button, which runs its
// handler as a mouse click does); when <file> appears it closes the window, as a click on the
// close box does, so the program writes its settings and ends normally. Nothing of it is in
// the program or its package.
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Driver : public QObject {
public:
    explicit Driver(const QString& closeRequest) : closeRequest_(closeRequest) {
        connect(&timer_, &QTimer::timeout, this, &Driver::look);
        timer_.start(50);
    }

private:
    void look() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            auto* open = window->findChild<QPushButton*>(QStringLiteral("BTOpen"));
            if (!open) continue;
            if (!pressed_ && open->isEnabled()) {
                pressed_ = true;
                std::fprintf(stderr, "tarvolin_drive: pressing \"%s\"\n", qPrintable(open->text()));
                open->click();
            } else if (pressed_ && !closeRequest_.isEmpty() && QFile::exists(closeRequest_)) {
                std::fprintf(stderr, "tarvolin_drive: closing the window\n");
                timer_.stop();
                window->close();
                return;
            }
        }
    }

    QString closeRequest_;
    QTimer timer_;
    bool pressed_ = false;
};

} // namespace

class DrivePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "drive_plugin.json")
public:
    QObject* create(const QString& key, const QString& parameters) override {
        if (key != QLatin1String("tarvolin_drive")) return nullptr;
        return new Driver(parameters);
    }
};

#include "drive_plugin.moc"
