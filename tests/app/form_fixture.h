// A main window whose settings file lives in a fresh temporary folder and whose message boxes
// are recorded instead of shown, and the way a test reaches the window's controls: by their
// names, which are the window's private members.
#pragma once

#include "host/atomic_file.h"
#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "comm/link.h"
#include "tests/support/test_times.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin::test {

// The control of the window with this objectName, as the widget type it is. A name the window
// does not have fails the test where it is asked for.
template <class W> W* findControl(const QWidget& form, const char* name) {
    W* control = form.findChild<W*>(QLatin1String(name));
    if (!control) ADD_FAILURE() << "the window has no control " << name;
    return control;
}

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        iniPath = dir.filePath(QStringLiteral("tarvolin.ini"));
        setMessageBoxHandler([this](QWidget*, const MessageBoxCall& call) {
            messages.push_back(call);
            if (onMessage) onMessage(call);
        });
    }

    void TearDown() override {
        form.reset();
        setMessageBoxHandler({});
    }

    void writeIni(const std::string& text) {
        ASSERT_TRUE(replaceFileAtomically(iniPath.toStdString(), text));
    }
    std::string iniText() const {
        return readWholeFile(iniPath.toStdString()).value_or("<no file>");
    }
    TMainForm& createForm() {
        form = std::make_unique<TMainForm>(iniPath);
        return *form;
    }
    // Makes the window and opens Modbus TCP to address ("127.0.0.1:port"), run to its end.
    TMainForm& createOpenOverTcp(const std::string& address) {
        TMainForm& f = createForm();
        control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
        control<QLineEdit>("ED_IP")->setText(QString::fromStdString(address));
        control<QPushButton>("BTOpen")->click();
        EXPECT_TRUE(settle());
        return f;
    }
    // Shows the window, active, so that the grids have their real size and keys and focus go
    // where they go for a user.
    void showActive(TMainForm& f) {
        f.show();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
    }
    // The control of the window made by createForm(), e.g. control<QPushButton>("BTOpen").
    template <class W> W* control(const char* name) const { return findControl<W>(*form, name); }
    // The window's link to the device.
    ModbusLink& link() { return form->deviceLink->link(); }
    // The window's link waits shorter for a device that does not answer (support/test_times.h).
    void shortenTimeOuts() { link().setTimes(testTimes); }
    // Runs the window's event loop until no tick runs and nothing is queued on the link, in
    // flight or waiting to be taken by a handler: what a handler started has then ended.
    bool settle(int timeoutMs = 10000) {
        return QTest::qWaitFor([this] { return form->linkIdle(); }, timeoutMs);
    }
    // One tick of the poll timer, run to its end.
    bool tick(TMainForm& f) {
        f.Timer1Timer();
        return settle();
    }

    QTemporaryDir dir;
    QString iniPath;
    std::unique_ptr<TMainForm> form;
    std::vector<MessageBoxCall> messages;
    std::function<void(const MessageBoxCall&)> onMessage;
};

} // namespace tarvolin::test
