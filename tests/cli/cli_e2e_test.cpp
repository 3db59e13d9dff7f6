// tarvolin-cli as a script runs it, against the station simulator in this process: each command
// over Modbus TCP and a pseudo-terminal, its JSON and its exit status, a signal in the middle of
// a transfer, and a fleet of 50 stations.
#include "cli_process.h"
#include "sim/radio_network.h"
#include "sim/simulator.h"
#include "sim/station_map.h"
#include "snapshot/snapshot_csv.h"
#include "support/pty_pair.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using tarvolin::sim::Simulator;
using tarvolin::sim::SimulatorOptions;
using tarvolin::sim::Station;

namespace {

// Splitting at each newline leaves an empty piece after the last one, and that piece is skipped,
// so "a\nb\n" gives two objects. A line that does not parse fails the test but still adds an empty
// object, so counts made on the result stay equal to the number of non-empty lines.
std::vector<QJsonObject> jsonLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : QByteArray::fromStdString(text).split('\n')) {
        if (line.isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        objects.push_back(doc.object());
    }
    return objects;
}

// The pointer leads into the caller's vector, so it may be followed no longer than that vector
// lives. The first match wins. An object without an "address" reads as 0 through toInt and would
// match a search for row 0.
const QJsonObject* rowAt(const std::vector<QJsonObject>& rows, int address) {
    for (const QJsonObject& row : rows)
        if (row.value("address").toInt() == address) return &row;
    return nullptr;
}

std::string writeFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
    const std::string path = dir.filePath(name).toStdString();
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // whole text is on disk before a command is given the path. Binary mode keeps the bytes as
    // they are, which the download images and their size comparisons need.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The station's own serial number, as the grid shows it: "7.000104711".
std::string serialOf(Simulator& sim, std::size_t station = 0) {
    // Register 0 holds the low half and register 1 the high half. With 0x9907 and 0x7001 the value
    // is 0x70019907. Both are read in one call on the station, so the halves belong together.
    const uint32_t value = sim.withStation(station, [](Station& s) {
        return uint32_t(s.reg(0)) | uint32_t(s.reg(1)) << 16;
    });
    char text[32];
    // The top four bits go before the point and the low 28 bits after it, padded to nine digits:
    // 0x70019907 gives 7 and 0x0019907, which is 104711, hence "7.000104711". The largest 28-bit
    // number, 268435455, has nine digits too, so the width never grows.
    std::snprintf(text, sizeof text, "%u.%09u", value >> 28, value & 0x0FFFFFFF);
    return text;
}

// GoogleTest builds this fixture anew for each test, so each one starts with its own simulator and
// its own empty directory. What one test writes to a register, or a fault it sets, does not reach
// the next.
class CliAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        SimulatorOptions options;
        // Port 0 asks for any free port, so test runs side by side do not collide. The number in
        // use is known after the start and is read back from the simulator below.
        options.tcpPort = 0;
        options.pty = true;
        sim = std::make_unique<Simulator>(options);
        // The hook runs after the simulator exists and before it serves anything, so a trace set
        // here misses no request.
        beforeStart(*sim);
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use tcp and
        // rtu without checking that the simulator came up.
        ASSERT_TRUE(sim->start(error)) << error;
        // Both argument lists are made after the start, because the port and the path of the
        // pseudo-terminal are taken from the running simulator.
        tcp = {"--tcp", "127.0.0.1:" + std::to_string(sim->tcpPort())};
        rtu = {"--rtu", sim->ptyPath(), "--baud", "19200"};
    }
    // Empty here, so a plain fixture starts with the simulator as its options made it. A derived
    // fixture overrides this rather than SetUp, which would be too late once the simulator has
    // started.
    virtual void beforeStart(Simulator&) {}
    std::vector<std::string> on(const std::vector<std::string>& line,
                                std::vector<std::string> args) const {
        // The connection options go behind the command's own words, so the command stays first.
        // args is a copy, so one list can be run over both lines in turn.
        args.insert(args.end(), line.begin(), line.end());
        return args;
    }
    // Reads the station directly and not through the command line tool, so a test can compare what
    // the tool claims with what the device really holds.
    uint16_t reg(uint16_t address) {
        return sim->withStation([address](Station& s) { return s.reg(address); });
    }

    std::unique_ptr<Simulator> sim;
    std::vector<std::string> tcp;
    std::vector<std::string> rtu;
    QTemporaryDir dir;
};

// The simulator's traffic as it is served: a test can send its signal at a known point of a
// command's conversation, or aim a fault at one request of it, instead of guessing at times.
class CliAgainstTracedSimulator : public CliAgainstSimulator {
protected:
    // One line of the trace: a request ('<'), an answer on its way ('>') or a request left
    // unanswered by a fault ('-'), with the function code of its Modbus TCP frame.
    struct Served {
        char direction = 0;
        int function = 0;
    };

    // The callback runs while the simulator serves and the test waits on another thread, which is
    // why the list is touched under the mutex. Lines with none of the three marks are left out, so
    // the counts hold conversation lines alone.
    void beforeStart(Simulator& s) override {
        s.setTrace([this](std::string_view line) {
            for (const char direction : {'<', '>', '-'}) {
                // The mark is looked for with a space on both sides, so the bytes start three
                // characters after the match.
                const std::size_t at = line.find(std::string{' ', direction, ' '});
                if (at == std::string_view::npos) continue;
                const std::string_view hex = line.substr(at + 3);
                std::lock_guard lock(mutex_);
                int function = 0;
                // A '-' line takes the function of the line recorded before it, the request that
                // got no answer. With nothing recorded yet it stays 0.
                if (direction == '-' && !served_.empty()) function = served_.back().function;
                // The eighth byte: after the MBAP header (transaction, protocol, length) and
                // the unit.
                if (direction != '-' && hex.size() >= 23)
                    function = std::stoi(std::string(hex.substr(21, 2)), nullptr, 16);
                served_.push_back({direction, function});
                changed_.notify_all();
                return;
            }
        });
    }
    // To be called before the command is started: waitFor and functions count from the last
    // clearing, so lines left from an earlier command would satisfy a wait too soon.
    void clearTrace() {
        std::lock_guard lock(mutex_);
        served_.clear();
    }
    // The function codes of the lines in this direction, in the order served.
    std::vector<int> functions(char direction) {
        std::lock_guard lock(mutex_);
        std::vector<int> out;
        for (const Served& s : served_)
            if (s.direction == direction) out.push_back(s.function);
        return out;
    }
    // Until `count` lines in this direction have been served; false when 20 s pass first.
    bool waitFor(char direction, std::size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so lines served before the call count too
        // and no wake-up can be missed. The count is of all lines in this direction since the
        // trace was cleared, not of new ones.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::count_if(served_.begin(), served_.end(), [&](const Served& s) {
                       return s.direction == direction;
                   }) >= std::ptrdiff_t(count);
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Served> served_;
};

TEST_F(CliAgainstSimulator, ReadGivesTheDevicesValuesOverTcpAndAPseudoTerminal) {
    // The same checks run on both lines, and the expected values come from the station, so a
    // difference between the two transports shows as a failure on one of them.
    for (const auto& line : {tcp, rtu}) {
        const CliResult r = runCli(on(line, {"read", "0", "5-7", "--format", "json"}));
        ASSERT_EQ(r.status, 0) << line[0] << r.err;
        const std::vector<QJsonObject> rows = jsonLines(r.out);
        // Row 0 and the range 5 to 7, both ends included, make four rows.
        ASSERT_EQ(rows.size(), 4u) << r.out;
        EXPECT_EQ(rowAt(rows, 0)->value("value").toString().toStdString(), serialOf(*sim));
        EXPECT_EQ(rowAt(rows, 0)->value("status").toString(), "ok");
        EXPECT_EQ(rowAt(rows, 0)->value("type").toString(), "serial");
        EXPECT_EQ(rowAt(rows, 5)->value("raw").toInt(), reg(5));
        EXPECT_TRUE(rowAt(rows, 6)->value("writable").toBool());
    }
    // A whole map, as CSV, is a snapshot file.
    const CliResult all = runCli(on(tcp, {"read", "--format", "csv"}));
    ASSERT_EQ(all.status, 0) << all.err;
    // The CSV is read back with the snapshot reader and not compared as text: what matters is that
    // it loads as a snapshot with all its rows.
    const tarvolin::SnapshotReadResult back = tarvolin::readSnapshotCsv(QByteArray::fromStdString(all.out));
    ASSERT_TRUE(back.snapshot) << back.message().toStdString();
    EXPECT_EQ(back.snapshot->rows.size(), 3127u);
}

TEST_F(CliAgainstSimulator, RepeatedReadsAndTheVirtualMap) {
    const CliResult r = runCli(on(tcp, {"read", "6", "--count", "3", "--interval", "10",
                                        "--format", "json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // One line for each poll: one row read three times gives three objects.
    EXPECT_EQ(jsonLines(r.out).size(), 3u);
    const CliResult v = runCli(on(tcp, {"read", "--map", "virtual", "--virtual-unit", "3",
                                        "--format", "json"}));
    ASSERT_EQ(v.status, 0) << v.err;
    const std::vector<QJsonObject> rows = jsonLines(v.out);
    ASSERT_FALSE(rows.empty());
    for (const QJsonObject& row : rows) {
        EXPECT_EQ(row.value("map").toString(), "Virtual");
        EXPECT_EQ(row.value("unit").toInt(), 3);
        EXPECT_EQ(row.value("status").toString(), "ok");
    }
}

TEST_F(CliAgainstSimulator, WriteGoesThroughTheEntryRulesAndIsReadBack) {
    // The first row is named by its address and the second by its name; the checks on the
    // registers below show that the name stands for row 73.
    const CliResult r = runCli(on(rtu, {"write", "72=5", "Update Repeater 2=7", "--format", "json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<QJsonObject> rows = jsonLines(r.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value("status").toString(), "written");
    EXPECT_EQ(rows[0].value("read_back").toString(), "5");
    // The tool's own read-back is not taken as proof: the registers are looked up in the station
    // as well.
    EXPECT_EQ(reg(72), 5);
    EXPECT_EQ(reg(73), 7);
    // Refused before anything is sent: the station keeps its values.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"write", "72=9", "73=abc"}, "row 73"},
        {{"write", "72=99999"}, "out of range"},
        {{"write", "0=5"}, "not writable"},
        {{"write", "72"}, "not ROW=VALUE"},
        {{"write", "Update Repeater ?=1"}, "name one"},
    };
    for (const auto& [args, fragment] : refused) {
        const CliResult bad = runCli(on(tcp, args));
        EXPECT_EQ(bad.status, 2) << args[1];
        EXPECT_NE(bad.err.find(fragment), std::string::npos) << bad.err;
    }
    EXPECT_EQ(reg(72), 5);
}

TEST_F(CliAgainstSimulator, SnapshotSavedComparedAndRestored) {
    const std::string file = dir.filePath("station.csv").toStdString();
    // The file is saved while row 72 still holds 0. The later steps build on this order: 42 is
    // written after the save, so the comparison has a difference to find and the restore has a
    // value to put back.
    ASSERT_EQ(runCli(on(tcp, {"snapshot", "save", file})).status, 0);
    ASSERT_TRUE(tarvolin::loadSnapshotFile(QString::fromStdString(file)).snapshot);
    ASSERT_EQ(runCli(on(tcp, {"write", "72=42"})).status, 0);

    const CliResult compared = runCli(on(tcp, {"snapshot", "compare", file, "--format", "json"}));
    // Status 1 means that the comparison ran and found differences. It is kept apart from 2, which
    // a file that cannot be read gives further down.
    EXPECT_EQ(compared.status, 1) << compared.err;
    const std::vector<QJsonObject> diffs = jsonLines(compared.out);
    // The row is looked up by its address and the differences are not counted, so other rows that
    // changed since the save do not break the test.
    const QJsonObject* changed = rowAt(diffs, 72);
    ASSERT_NE(changed, nullptr) << compared.out;
    EXPECT_EQ(changed->value("now").toString(), "42");
    EXPECT_EQ(changed->value("comparison").toString(), "differs");

    // Without --yes a restore only lists; the clock rows wait for --include-clock.
    const CliResult listed = runCli(on(tcp, {"snapshot", "restore", file, "--format", "json"}));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.err.find("--yes"), std::string::npos);
    ASSERT_NE(rowAt(jsonLines(listed.out), 72), nullptr) << listed.out;
    // The value written after the save is still there, so listing the restore changed nothing in
    // the station.
    EXPECT_EQ(reg(72), 42);

    const CliResult restored = runCli(on(rtu, {"snapshot", "restore", file, "--yes"}));
    EXPECT_EQ(restored.status, 0) << restored.err;
    // The file was made over TCP and is restored over the pseudo-terminal, and the row is back at
    // the 0 it had when saved.
    EXPECT_EQ(reg(72), 0);
    EXPECT_NE(restored.err.find("written and verified"), std::string::npos) << restored.err;

    const std::string bad = writeFile(dir, "bad.csv", "map,unit\nData 1,1\n");
    const CliResult refused = runCli(on(tcp, {"snapshot", "compare", bad}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("line 1"), std::string::npos) << refused.err;
}

TEST_F(CliAgainstSimulator, ExitStatusesSayWhatWentWrong) {
    // Nothing listens there.
    const CliResult closed = runCli({"read", "0", "--tcp", "127.0.0.1:1"});
    EXPECT_EQ(closed.status, 3);
    EXPECT_NE(closed.err.find("Can't connect to 127.0.0.1:1"), std::string::npos) << closed.err;
    const CliResult noPort = runCli({"read", "0", "--rtu", dir.filePath("no-port").toStdString()});
    EXPECT_EQ(noPort.status, 3);
    // A unit nobody answers for: the device did not answer.
    const CliResult silent = runCli(on(rtu, {"read", "0", "--unit", "200", "--format", "json"}));
    EXPECT_EQ(silent.status, 4);
    const std::vector<QJsonObject> rows = jsonLines(silent.out);
    // A row that could not be read still gets its line, with a negative result and a null value,
    // so a script sees which row failed and cannot take a default for a reading.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("result").toInt(), -1);
    EXPECT_TRUE(rows[0].value("value").isNull()) << "no invented value";
    // Usage.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"frobnicate"}, {"read", "--format", "xml"},
          {"read", "No such row"}, {"settime", "now"}, {"read", "--jobs", "3"}}) {
        const CliResult r = runCli(on(tcp, args));
        EXPECT_EQ(r.status, 2) << args[0] << " " << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(runCli({"--help"}).status, 0);
    EXPECT_NE(runCli({"read", "--help"}).out.find("--count"), std::string::npos);
}

TEST_F(CliAgainstSimulator, ServicesAndTheClock) {
    const CliResult console = runCli(on(tcp, {"console", "ver", "--wait", "300"}));
    ASSERT_EQ(console.status, 0) << console.err;
    EXPECT_NE(console.out.find("Firmware"), std::string::npos) << console.out;

    const CliResult log = runCli(on(rtu, {"log", "--format", "json"}));
    ASSERT_EQ(log.status, 0) << log.err;
    const std::vector<QJsonObject> lines = jsonLines(log.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].value("kind").toString(), "log");

    // The station's clock is moved on by 3600 * 1000 ms, one hour, far more than the 5000 ms
    // allowed after settime.
    sim->withStation([](Station& s) { s.advanceTo(s.stationTimeMs() + 3600 * 1000); });
    ASSERT_EQ(runCli(on(tcp, {"settime"})).status, 0);
    // The difference is taken in milliseconds and judged by its size, as the station may be a
    // little ahead or behind. The margin covers the time the command and the two clock readings
    // take.
    const int64_t offset = sim->withStation([](Station& s) { return s.stationTimeMs(); }) -
                           QDateTime::currentMSecsSinceEpoch();
    EXPECT_LT(std::llabs(offset), 5000) << "the clock follows this computer's";

    ASSERT_EQ(runCli(on(tcp, {"update"})).status, 0);
    EXPECT_NE(reg(tarvolin::sim::regUpdateStatus) & 0x0100, 0) << "the update runs";

    // The command is written, then the line goes: what failed is the response's read.
    sim->setFaults({.closeAfter = 1});
    const CliResult remote = runCli(on(tcp, {"remote", "--command", "INF", "--broadcast"}));
    EXPECT_EQ(remote.status, 4) << remote.err;
    EXPECT_NE(remote.err.find("Console Read Error Result:"), std::string::npos) << remote.err;
    // The write went through before the line closed, so a message that blames the write would send
    // the user to the wrong step.
    EXPECT_EQ(remote.err.find("Remote Write Error"), std::string::npos) << remote.err;
}

// Every service command over both lines: done, and what it shows is the station's.
TEST_F(CliAgainstSimulator, ServiceCommandsOverTcpAndAPseudoTerminal) {
    // The device is taken from the simulator's own list, so the type and serial given to the
    // remote command belong to a radio that it knows.
    const tarvolin::sim::RadioDevice device = tarvolin::sim::defaultRadioDevices().front();
    const std::string profile = writeFile(dir, "p.rpf", std::string(256, '\x5A'));
    // Each command is paired with text its output must contain. The order counts, as all of them
    // run on one station, first over TCP and then again over the pseudo-terminal, so each must
    // leave the station fit for the next.
    const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
        {{"console", "ver", "--wait", "200"}, "Firmware"},
        {{"log"}, " RX "},
        {{"fifo", "--format", "json"}, "\"kind\":\"fifo\""},
        {{"remote", "--command", "INF", "--type", std::to_string(device.type()), "--serial",
          std::to_string(device.serial())},
         "pt:" + std::to_string(tarvolin::sim::ptInfo) + " "},
        {{"settime"}, ""},
        {{"update"}, ""},
        {{"download", profile}, "\"end\":\"complete\""},
    };
    for (const auto& line : {tcp, rtu})
        for (const auto& [args, shows] : commands) {
            // The FIFO holds what the radio received since it was last read: let it receive.
            sim->withStation([](Station& s) { s.advanceTo(s.stationTimeMs() + 10000); });
            const CliResult r = runCli(on(line, args));
            EXPECT_EQ(r.status, 0) << args[0] << " over " << line[0] << ": " << r.err;
            EXPECT_NE(r.out.find(shows), std::string::npos) << args[0] << ": " << r.out;
        }
}

TEST_F(CliAgainstSimulator, FollowEndsCleanlyOnSigint) {
    CliProcess log(on(tcp, {"log", "--follow", "--interval", "50", "--format", "json"}));
    // The signal is sent after a first line has come out, so it meets a command that is following
    // the log and not one still starting up.
    ASSERT_TRUE(log.waitFor("\"kind\":\"log\"")) << log.err();
    log.signal(SIGINT);
    const CliResult r = log.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    // The last line is whole: the read in flight ended, nothing was cut.
    EXPECT_EQ(r.out.back(), '\n');
    for (const QJsonObject& line : jsonLines(r.out)) EXPECT_EQ(line.value("kind").toString(), "log");

    // Polls until interrupted end there too; a finite run cut short is interrupted.
    CliProcess polls(on(tcp, {"read", "6", "--count", "0", "--interval", "20", "--format", "json"}));
    ASSERT_TRUE(polls.waitFor("\"address\":6"));
    polls.signal(SIGTERM);
    EXPECT_EQ(polls.finish().status, 0);
    // A reader that goes away ends the run as it ends a tool killed by SIGPIPE.
    const std::string piped = std::string("exec ") + TARVOLIN_CLI_PATH +
                              " read --count 0 --interval 0 --format json --tcp " + tcp[1] +
                              " | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}";
    // system returns a wait status with the exit status in its second byte, so the shift by 8
    // brings it out. 141 is 128 plus SIGPIPE's number 13.
    EXPECT_EQ(std::system(("bash -c '" + piped + "'").c_str()) >> 8, 141);
    // The same with a single read: a whole map is far longer than the 1000 bytes head takes, so
    // the reader is gone while rows are still being written.
    const std::string once = std::string(TARVOLIN_CLI_PATH) + " read --format json --tcp " +
                             tcp[1] + " | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}";
    EXPECT_EQ(std::system(("bash -c '" + once + "'").c_str()) >> 8, 141);
    CliProcess finite(on(tcp, {"read", "6", "--count", "1000", "--interval", "20"}));
    ASSERT_TRUE(finite.waitFor("Systemzeit"));
    finite.signal(SIGINT);
    EXPECT_EQ(finite.finish().status, 130);
}

TEST_F(CliAgainstSimulator, DownloadTellsItsEventsAndWhereASignalCutIt) {
    std::string image = "KLP1\r\n";
    // The body is 128 * 40 = 5120 bytes, so with the six bytes of the first line the file has
    // 5126. Repeating letters make a shifted or lost piece easy to see.
    for (int i = 0; i < 128 * 40; ++i) image += char('A' + i % 26);
    const std::string file = writeFile(dir, "fw.bin", image);

    const CliResult done = runCli(on(tcp, {"download", file}));
    ASSERT_EQ(done.status, 0) << done.err;
    const std::vector<QJsonObject> events = jsonLines(done.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("event").toString(), "end");
    EXPECT_EQ(events.back().value("end").toString(), "complete");
    EXPECT_EQ(events.back().value("sent").toInt(), events.back().value("planned").toInt());
    ASSERT_TRUE(sim->lastDownload());
    // The first line of the file is not part of what the station receives: 5126 bytes in the file,
    // 5120 in the station.
    EXPECT_EQ(sim->lastDownload()->bytes.size(), image.size() - 6);

    // Slow answers: the signal comes while a record waits for its answer.
    sim->setFaults({.delayMs = 40});
    CliProcess slow(on(tcp, {"download", file}));
    // The comma belongs to the search text: without it "sent":30 would match as well. Waiting for
    // this event puts the signal after the start of the transfer and well before its end.
    ASSERT_TRUE(slow.waitFor("\"sent\":3,")) << slow.err();
    slow.signal(SIGINT);
    const CliResult cut = slow.finish();
    EXPECT_EQ(cut.status, 130) << cut.err;
    EXPECT_NE(cut.err.find("cut at record"), std::string::npos) << cut.err;
    // The end event is the last line even when a signal stops the transfer, so a script can read
    // there how far it came.
    const QJsonObject end = jsonLines(cut.out).back();
    EXPECT_EQ(end.value("end").toString(), "cut off");
    EXPECT_LT(end.value("sent").toInt(), end.value("planned").toInt());
    EXPECT_FALSE(end.value("record").isNull());
}

TEST_F(CliAgainstTracedSimulator, WriteListsTheRowASignalCut) {
    // Slow answers: the signal comes while the write (the second answer on its way) or its
    // read-back (the third) waits; the row is listed with what is known of it.
    sim->setFaults({.delayMs = 600});
    // Each case gives the number of answers to wait for, the functions answered until the command
    // ended, and the row's status. The command reads (4), writes (16) and reads back (4): a signal
    // at the second answer leaves the write unconfirmed, one at the third leaves the value
    // unchecked.
    const std::vector<std::tuple<std::size_t, std::vector<int>, std::string>> cuts = {
        {2, {4, 16}, "cancelled"},
        {3, {4, 16, 4}, "read-back failed"},
    };
    for (const auto& [answers, functionsSeen, status] : cuts) {
        clearTrace();
        CliProcess write(on(tcp, {"write", "72=5", "--format", "json"}));
        ASSERT_TRUE(waitFor('>', answers)) << write.err();
        write.signal(SIGINT);
        const CliResult r = write.finish();
        // An exact comparison: it also shows that the command sent nothing more that was answered
        // after the signal.
        EXPECT_EQ(functions('>'), functionsSeen);
        EXPECT_EQ(r.status, 130) << r.err;
        const std::vector<QJsonObject> rows = jsonLines(r.out);
        ASSERT_EQ(rows.size(), 1u) << status << ": " << r.out;
        EXPECT_EQ(rows[0].value("address").toInt(), 72);
        EXPECT_EQ(rows[0].value("status").toString().toStdString(), status);
        // In both cases the row tells the value that was sent, since the station may have taken it
        // although the command was stopped.
        EXPECT_EQ(rows[0].value("written").toString(), "5");
        EXPECT_EQ(rows[0].value("result").toInt(), -9);
    }
}

TEST_F(CliAgainstSimulator, ScanFindsTheStationAndItsUnits) {
    const CliResult r = runCli(on(tcp, {"scan", "--units", "1-3,200", "--format", "json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<QJsonObject> devices = jsonLines(r.out);
    // Four units are asked, 1, 2, 3 and 200, and three answer. The silent one gives no line and
    // does not make the run fail.
    ASSERT_EQ(devices.size(), 3u) << r.out;
    EXPECT_EQ(devices[0].value("unit").toInt(), 1);
    EXPECT_EQ(devices[0].value("serial").toString().toStdString(), serialOf(*sim));

    // On the pseudo-terminal, at the settings given, the station is found at its unit.
    const CliResult serial = runCli({"scan", "--rtu", sim->ptyPath(), "--rates", "19200",
                                     "--parities", "none", "--units", "1,200", "--mode", "find",
                                     "--format", "json"});
    ASSERT_EQ(serial.status, 0) << serial.err;
    const std::vector<QJsonObject> found = jsonLines(serial.out);
    ASSERT_EQ(found.size(), 1u) << serial.out;
    EXPECT_EQ(found[0].value("setting").toString(), "19200 None");
    EXPECT_EQ(found[0].value("serial").toString().toStdString(), serialOf(*sim));

    // What was found but could not be written out is a failed run.
    const std::string full = std::string(TARVOLIN_CLI_PATH) + " scan --units 1 --tcp " + tcp[1] +
                             " >/dev/full 2>/dev/null";
    // Each write to /dev/full fails for want of space, as on a full disk. The station was found,
    // yet the status must not be 0, or a script would take the missing output for an empty result.
    EXPECT_EQ(std::system(full.c_str()) >> 8, 2);
}

TEST_F(CliAgainstSimulator, CheckAndServiceReport) {
    // The steps run in the order written: the expect step depends on the write before it, which
    // sets row 72 to 5.
    const std::string passing = writeFile(dir, "pass.yaml",
                                          "name: After repair\n"
                                          "steps:\n"
                                          "  - write: {row: 72, value: \"5\"}\n"
                                          "  - expect: {row: 72, equals: \"5\"}\n"
                                          "  - console: {send: ver, expect: Firmware}\n");
    const std::string failing = writeFile(dir, "fail.yaml",
                                          "steps:\n"
                                          "  - expect: {row: 72, equals: \"6\"}\n");
    const std::string junit = dir.filePath("results.xml").toStdString();
    const CliResult passed = runCli(on(tcp, {"check", passing, "--junit", junit, "--format", "json"}));
    EXPECT_EQ(passed.status, 0) << passed.err;
    const std::vector<QJsonObject> steps = jsonLines(passed.out);
    ASSERT_EQ(steps.size(), 3u);
    for (const QJsonObject& step : steps) EXPECT_EQ(step.value("status").toString(), "passed");
    QFile xml(QString::fromStdString(junit));
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    EXPECT_TRUE(xml.readAll().contains("failures=\"0\""));

    // The station still holds the 5 that the passing check wrote, so expecting 6 fails and the
    // actual value is known. A failed expectation gives 1, a check file that cannot be understood
    // gives 2.
    const CliResult failed = runCli(on(rtu, {"check", failing, "--format", "json"}));
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(jsonLines(failed.out).at(0).value("actual").toString(), "5");
    const std::string broken = writeFile(dir, "broken.yaml", "steps:\n  - frobnicate: 1\n");
    const CliResult refused = runCli(on(tcp, {"check", broken}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("line 2"), std::string::npos) << refused.err;

    // The report of the visit: the check run first, the values against a reference.
    const std::string reference = dir.filePath("ref.csv").toStdString();
    ASSERT_EQ(runCli(on(tcp, {"snapshot", "save", reference})).status, 0);
    const std::string visit = dir.filePath("visit").toStdString();
    // The technician's name carries markup on purpose: the page must show it as text, with its
    // angle brackets escaped, and not let it become part of the HTML.
    const CliResult report = runCli(on(tcp, {"report", visit, "--check", passing, "--reference",
                                             reference, "--technician", "A. <b>Smith</b>"}));
    EXPECT_EQ(report.status, 0) << report.err;
    QFile html(QString::fromStdString(visit + ".html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(page.contains(QString::fromStdString(serialOf(*sim))));
    EXPECT_TRUE(page.contains("A. &lt;b&gt;Smith&lt;/b&gt;"));
    EXPECT_TRUE(page.contains("After repair"));
    EXPECT_TRUE(page.contains("Requests"));
    // A missing file has size 0 here, so this one comparison checks both that the PDF was written
    // and that it is more than an empty shell.
    EXPECT_GT(QFileInfo(QString::fromStdString(visit + ".pdf")).size(), 10000);
}

TEST_F(CliAgainstTracedSimulator, ReportAsksForTheIdentificationAsATransaction) {
    // Which request of the report's conversation is the Read Device Identification.
    ASSERT_EQ(runCli(on(tcp, {"report", dir.filePath("first").toStdString()})).status, 0);
    const std::vector<int> asked = functions('<');
    const auto identification = std::find(asked.begin(), asked.end(), 43);
    ASSERT_NE(identification, asked.end());
    // The position counts from 0 and the fault from 1: if the requests were 4, 4, 43, the index
    // would be 2 and nth 3.
    const unsigned nth = unsigned(identification - asked.begin()) + 1;
    for (const bool interrupted : {false, true}) {
        // Its first send goes unanswered: a transaction sends it again, and a signal in that
        // wait leaves no report.
        clearTrace();
        // The fault is set anew in each pass, before the command starts: its count has to begin
        // with the report's first request for nth to fall on the identification.
        sim->setFaults({.silentEvery = nth});
        const std::string visit = dir.filePath(interrupted ? "cut" : "again").toStdString();
        CliProcess report(on(tcp, {"report", visit}));
        if (interrupted) {
            ASSERT_TRUE(waitFor('-', 1)) << report.err();
            report.signal(SIGINT);
        }
        const CliResult r = report.finish();
        // The '-' line carries the function of the request before it, so this shows that the fault
        // met the identification and no other request, and that it happened once. Were the
        // requests to change their order, it would fail here first.
        EXPECT_EQ(functions('-'), std::vector<int>{43});
        if (interrupted) {
            EXPECT_EQ(r.status, 130) << r.err;
            EXPECT_FALSE(QFile::exists(QString::fromStdString(visit + ".html")));
            EXPECT_NE(r.err.find("no report written"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        QFile html(QString::fromStdString(visit + ".html"));
        ASSERT_TRUE(html.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(html.readAll());
        EXPECT_TRUE(page.contains("Vendor"));
        EXPECT_TRUE(page.contains("Server ID"));
    }
}

// A file the check read that has gone by the time the command runs: named pipes give each
// read what the test hands it, then go.
TEST_F(CliAgainstSimulator, FilesGoneAfterTheCheckAreRefused) {
    const std::string map = std::string(TARVOLIN_MAPS_DIR) + "/measuring-module.csv";
    // The pipes must hand over contents that pass the check, so the real map and a real snapshot
    // are read into memory first. The refusal then comes from the missing file and not from what
    // was in it.
    std::ifstream mapFile(map, std::ios::binary);
    const std::string mapText((std::istreambuf_iterator<char>(mapFile)), {});
    const std::string reference = dir.filePath("ref.csv").toStdString();
    ASSERT_EQ(runCli(on(tcp, {"snapshot", "save", reference})).status, 0);
    std::ifstream referenceFile(reference, std::ios::binary);
    const std::string referenceText((std::istreambuf_iterator<char>(referenceFile)), {});
    const std::string visit = dir.filePath("visit").toStdString();
    struct Gone {
        const char* name;
        std::vector<std::string> args; // the pipe is added last
        std::string text;
    };
    // Each argument list ends where a file name is due, so the pipe appended to it becomes the
    // map, the check, the reference or the log.
    const std::vector<Gone> cases = {
        {"map.csv", {"device", "--unit", "30"}, mapText},
        {"check.yaml",
         {"report", visit, "--check"},
         "steps:\n  - expect: {row: 72, equals: \"0\"}\n"},
        {"reference.csv", {"report", visit, "--reference"}, referenceText},
        {"visit.log", {"report", visit, "--log-file"}, "12:00 opened\n"},
    };
    for (const Gone& gone : cases) {
        const std::string pipe = dir.filePath(gone.name).toStdString();
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << pipe;
        std::vector<std::string> args = gone.args;
        args.push_back(pipe);
        // The command is started before the pipe is opened here: opening a named pipe for writing
        // waits until someone opens it for reading.
        CliProcess run(on(tcp, args));
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC); // until the check opens it
        ASSERT_GE(fd, 0);
        // The name is removed before this end is closed. The reader sees the end of the file at
        // the close, so by the time the check has read everything the name is already gone, and
        // the later open must fail.
        EXPECT_EQ(::write(fd, gone.text.data(), gone.text.size()), ssize_t(gone.text.size()));
        ::unlink(pipe.c_str());
        ::close(fd);
        const CliResult r = run.finish();
        EXPECT_EQ(r.status, 2) << gone.name << ": " << r.err;
        EXPECT_NE(r.err.find(gone.name), std::string::npos) << r.err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(visit + ".html"))) << gone.name;
    }
}

TEST_F(CliAgainstSimulator, DeviceReadByItsMapInEveryByteOrder) {
    const std::string map = std::string(TARVOLIN_MAPS_DIR) + "/measuring-module.csv";
    for (const auto& line : {tcp, rtu}) {
        const CliResult r = runCli(on(line, {"device", map, "Test*", "Power setpoint", "--unit",
                                             "30", "--format", "json"}));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<QJsonObject> rows = jsonLines(r.out);
        // The pattern "Test*" and the one full name together select 13 rows of the map.
        ASSERT_EQ(rows.size(), 13u);
        for (const QJsonObject& row : rows) {
            const QString name = row.value("name").toString();
            // Whatever byte order a row has, its group must show the same value. 72623859790382856
            // is 0x0102030405060708: its eight bytes all differ, so any two swapped would give
            // another number. Names with none of the three beginnings are expected to read 40.0.
            const QString expected = name.startsWith("Test 1.0")    ? "1.0"
                                     : name.startsWith("Test -2.5") ? "-2.5"
                                     : name.startsWith("Test u64")  ? "72623859790382856"
                                                                    : "40.0";
            EXPECT_EQ(row.value("value").toString(), expected) << name.toStdString();
            EXPECT_EQ(row.value("unit").toInt(), 30);
        }
    }
    const CliResult silent = runCli(on(tcp, {"device", map, "CT ratio", "--unit", "99"}));
    EXPECT_EQ(silent.status, 4);
    const std::string bad = writeFile(dir, "bad.csv", "# address base 0\nname,table,address,type\n"
                                                      "Volts,input-register,0,f17\n");
    const CliResult refused = runCli(on(tcp, {"device", bad}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("line 3"), std::string::npos) << refused.err;
}

TEST(CliListen, HearsAConversationWithoutAWord) {
    tarvolin::test::PtyPair line;
    ASSERT_TRUE(line.ok());
    CliProcess listen({"listen", "--rtu", line.devicePath(), "--baud", "19200", "--format", "json"});
    // Nothing is sent before the listener says that it is ready, or the first frame could be
    // missed.
    ASSERT_TRUE(listen.waitFor("listening", true)) << listen.err();
    // A master's Read Input Registers of unit 1 and the station's answer.
    const uint8_t request[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA};
    const uint8_t answer[] = {0x01, 0x04, 0x02, 0x12, 0x34, 0xB5, 0x33};
    ASSERT_EQ(write(line.master(), request, sizeof request), ssize_t(sizeof request));
    // Frames in Modbus RTU are told apart by a silence of at least 3.5 characters, about 2 ms at
    // 19200 baud with 11 bits each. 30 ms is far above that, so the two are not joined into one.
    usleep(30000); // the line's silence between request and answer
    ASSERT_EQ(write(line.master(), answer, sizeof answer), ssize_t(sizeof answer));
    ASSERT_TRUE(listen.waitFor("\"direction\":\"answer\"")) << listen.out() << listen.err();
    listen.signal(SIGTERM);
    const CliResult r = listen.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<QJsonObject> frames = jsonLines(r.out);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].value("function").toString(), "Read Input Registers");
    EXPECT_EQ(frames[1].value("bytes").toString(), "01 04 02 12 34 B5 33");
    EXPECT_EQ(line.unreadByDevice(), 0);
    char spoken = 0;
    // The read would return 1 if the listener had put anything on the line. A listener that speaks
    // would disturb the conversation it overhears.
    EXPECT_EQ(read(line.master(), &spoken, 1), -1) << "the listener wrote a byte";
}

TEST(CliFleet, FiftyStationsEachOnItsOwnLink) {
    SimulatorOptions options;
    options.stations = 50;
    options.tcpBase = "127.88.0.1:15031";
    Simulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    QTemporaryDir dir;
    std::string csv = "name,transport,address,unit,baud,parity\n";
    for (std::size_t i = 0; i < sim.stationAddresses().size(); ++i)
        csv += "st" + std::to_string(i) + ",tcp," + sim.stationAddresses()[i] + ",1,,\n";
    // A 51st entry where no simulated station listens, so the run has one failure among 50
    // successes.
    csv += "gone,tcp,127.88.1.1:1,1,,\n";
    const std::string stations = writeFile(dir, "fleet.csv", csv);

    const CliResult r = runCli({"read", "0", "--stations", stations, "--jobs", "8"});
    // The worst station decides: one had no connection.
    EXPECT_EQ(r.status, 3) << r.err;
    const std::vector<QJsonObject> rows = jsonLines(r.out);
    // The station without a connection gives no row; it appears in the summary and in the status.
    ASSERT_EQ(rows.size(), 50u);
    QSet<QString> serials;
    for (const QJsonObject& row : rows) {
        const QString station = row.value("station").toString();
        ASSERT_TRUE(station.startsWith("st")) << station.toStdString();
        // Eight jobs run at once and rows may come in any order, so a row is matched by its
        // station's name and not by its place: "st17" gives index 17.
        const std::size_t index = station.mid(2).toULong();
        EXPECT_EQ(row.value("value").toString().toStdString(), serialOf(sim, index));
        serials << row.value("value").toString();
    }
    // A set keeps one of each value, so 50 entries mean that no station was reported twice in
    // place of another.
    EXPECT_EQ(serials.size(), 50);
    // The summary closes the run, on stderr beside the stream: every station, and its status.
    EXPECT_NE(r.err.find("gone"), std::string::npos);
    EXPECT_NE(r.err.find("no connection"), std::string::npos);
    EXPECT_NE(r.err.find("st49"), std::string::npos);

    // Each station's output in a file of its own, the summary on stdout; {station} names
    // each station's snapshot.
    const std::string out = dir.filePath("out").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
    const CliResult saved = runCli({"snapshot", "save", dir.filePath("{station}.csv").toStdString(),
                                    "--stations", stations, "--jobs", "16", "--output", out});
    EXPECT_EQ(saved.status, 3) << saved.err;
    // The first station, one from the middle and the last stand for all 50. Their snapshots lie in
    // the test's directory, as the file pattern says, and not in the output directory.
    for (int i : {0, 17, 49}) {
        const auto snapshot = tarvolin::loadSnapshotFile(dir.filePath(QString("st%1.csv").arg(i)));
        ASSERT_TRUE(snapshot.snapshot) << i;
        EXPECT_EQ(snapshot.snapshot->rows.size(), 3127u);
    }
    EXPECT_NE(saved.out.find("st17"), std::string::npos) << saved.out;
    // Saving shows no data: no station has an output file to leave.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out) + "/st17.txt"));
    // Here the rows read are the output, so each station gets a file under the output directory.
    // It shares the name st17.csv with the snapshot saved before, but lies in another directory
    // and holds one row instead of 3127.
    const CliResult read = runCli({"read", "0", "--stations", stations, "--format", "csv",
                                   "--output", out});
    EXPECT_EQ(read.status, 3) << read.err;
    const auto one = tarvolin::loadSnapshotFile(QString::fromStdString(out) + "/st17.csv");
    ASSERT_TRUE(one.snapshot) << one.message().toStdString();
    ASSERT_EQ(one.snapshot->rows.size(), 1u);
    EXPECT_EQ(one.snapshot->rows[0].text.toStdString(), serialOf(sim, 17));

    // Reports of two stations at once: each laid out on a worker thread of its own.
    const std::string two = writeFile(dir, "two.csv", "a,tcp," + sim.stationAddresses()[3] +
                                                          ",1\nb,tcp," + sim.stationAddresses()[4] + ",1\n");
    const CliResult reports = runCli({"report", dir.filePath("{station}").toStdString(),
                                      "--stations", two, "--jobs", "2", "--quiet"});
    EXPECT_EQ(reports.status, 0) << reports.err;
    // With --quiet and two good reports, no message under the program's name may appear, such as a
    // warning raised while the pages are laid out off the main thread.
    EXPECT_EQ(reports.err.find("tarvolin-cli:"), std::string::npos) << reports.err;
    for (const char* name : {"a.html", "a.pdf", "b.html", "b.pdf"})
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name;
}

} // namespace
