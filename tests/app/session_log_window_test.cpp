// The window's debug log as it is kept: the memos keep their newest lines as the settings file
// allows, and every debug line also goes to the day's session log.
#include "form_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace tarvolin::test {
namespace {

// XDG_STATE_HOME for the windows made while it lives, the test program's own again after.
class StateHome {
public:
    explicit StateHome(const QString& folder) : saved_(qgetenv("XDG_STATE_HOME")) {
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder));
    }
    ~StateHome() { qputenv("XDG_STATE_HOME", saved_); }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

private:
    QByteArray saved_;
};

using SessionLogWindow = FormFixture;

TEST_F(SessionLogWindow, MemosKeepTheNewestLinesTheSettingAllows) {
    const struct {
        const char* ini; // nullptr: no settings file
        int lines;
    } cases[] = {
        {nullptr, 100000},
        {"[Config]\nInterface=COM2\n", 100000},
        {"[Config]\nMEMO-LINES=5\n", 5},
        {"[config]\nmemo-lines = 250 \n", 250},
        {"[Config]\nMEMO-LINES=\n", 100000},
        {"[Config]\nMEMO-LINES=many\n", 100000},
        {"[Config]\nMEMO-LINES=12x\n", 100000},
        {"[Config]\nMEMO-LINES=0\n", 100000},
        {"[Config]\nMEMO-LINES=-40\n", 100000},
        {"[Config]\nMEMO-LINES=99999999999\n", 100000},
        {"[Other]\nMEMO-LINES=5\n", 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        form.reset();
        QFile::remove(iniPath);
        if (c.ini) writeIni(c.ini);
        createForm();
        for (const char* memo :
             {"ME_Debug", "ME_Comm", "ME_Recv", "ME_Log", "ME_Remote", "ME_Fifo"})
            EXPECT_EQ(control<QPlainTextEdit>(memo)->maximumBlockCount(), c.lines) << memo;
        // What the user types for the console is bounded by its length alone.
        EXPECT_EQ(control<QPlainTextEdit>("ME_Send")->maximumBlockCount(), 0);
    }

    writeIni("[Config]\nMEMO-LINES=5\n");
    TMainForm& f = createForm();
    for (int i = 1; i <= 6; ++i) f.debugLog(QStringLiteral("line %1").arg(i));
    f.debugLogLines({QStringLiteral("line 7"), QStringLiteral("line 8")});
    EXPECT_EQ(control<QPlainTextEdit>("ME_Debug")->toPlainText(),
              "line 4\nline 5\nline 6\nline 7\nline 8");
    // The program writes its own keys and keeps the hand-made one.
    f.close();
    EXPECT_NE(iniText().find("MEMO-LINES=5\n"), std::string::npos) << iniText();
}

TEST_F(SessionLogWindow, DebugLinesGoToTheDaysSessionLogWithTheirTimeStamps) {
    const QString state = dir.filePath(QStringLiteral("state"));
    const StateHome home(state);
    TMainForm& f = createForm();
    f.debugLog(QStringLiteral("Download started\r\n"));
    f.debugLogLines({QStringLiteral("Record 1"), QStringLiteral("Record 2")});

    // Every file of the folder: a midnight may fall between the lines.
    QString text;
    const QDir folder(state + QStringLiteral("/tarvolin"));
    for (const QString& name :
         folder.entryList({QStringLiteral("session-*.log")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        text += QString::fromUtf8(file.readAll());
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.takeLast(), QString()) << "every line ends";
    const QStringList expected = {QStringLiteral("Download started"), QStringLiteral("Record 1"),
                                  QStringLiteral("Record 2")};
    ASSERT_GE(lines.size(), expected.size()) << text.toStdString();
    lines = lines.mid(lines.size() - expected.size());
    const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QRegularExpressionMatch match = stamped.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1), expected[i]);
    }
    EXPECT_FALSE(
        control<QPlainTextEdit>("ME_Debug")->toPlainText().contains(QStringLiteral("Session log")));
}

TEST_F(SessionLogWindow, ASessionLogThatCannotBeWrittenIsSaidOnceInTheDebugMemo) {
    // A file stands where the state folder should be.
    const QString state = dir.filePath(QStringLiteral("state"));
    ASSERT_TRUE(replaceFileAtomically(state.toStdString(), ""));
    const StateHome home(state);
    TMainForm& f = createForm();
    f.debugLog(QStringLiteral("first"));
    f.debugLogLines({QStringLiteral("second"), QStringLiteral("third")});
    f.debugLog(QStringLiteral("fourth"));

    const QString shown = control<QPlainTextEdit>("ME_Debug")->toPlainText();
    const QString said = QStringLiteral("Session log: can't write %1/tarvolin/session-").arg(state);
    EXPECT_EQ(shown.count(said), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("second\nthird\nfourth"))) << shown.toStdString();
}

} // namespace
} // namespace tarvolin::test
