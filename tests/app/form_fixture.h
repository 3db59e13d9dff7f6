// A main window whose settings file lives in a fresh temporary folder and whose message boxes
// are recorded instead of shown.
#pragma once

#include "app/atomic_file.h"
#include "app/mainform.h"
#include "app/message_box.h"
#include "comm/rtu.h"
#include "comm/serial_port.h"
#include "comm/tcp_client.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin::test {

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
        serialClose();
        tcpClose();
        tcpMode = 0;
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

    QTemporaryDir dir;
    QString iniPath;
    std::unique_ptr<TMainForm> form;
    std::vector<MessageBoxCall> messages;
    std::function<void(const MessageBoxCall&)> onMessage;
};

} // namespace tarvolin::test
