/*
 * Turns the YAML text of a check file into a CheckFile, or into one error with its place.
 * readCheckFile reads the bytes and takes folder and default name from the path; parseCheck makes
 * a Parser for one run, which screens the text, loads it with yaml-cpp and walks the tree from
 * checkFile through step to the kind's own method, found in kKindRules. Each of these returns
 * false after fail has stored the fault, and its caller stops at once. The same table answers
 * stepKindWord and choosesRows, so a kind is described in one place.
 */
#include "check/check_parse.h"

#include "check/check_rules.h"
#include "services/console_send.h"
#include "services/remote_command.h"
#include "snapshot/snapshot.h"

#include <yaml-cpp/yaml.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace tarvolin {

namespace {

// A console record carries at most this many bytes (comm/link.h: a file-record write).
constexpr std::size_t kConsoleRecordMaxBytes = 244;

// Where something is in the file, from 1; 0 when the parser does not know.
struct Where {
    int line = 0;
    // May be 0 while the line is known; the message then names the line alone.
    int column = 0;
};

Where whereOf(const YAML::Mark& mark) {
    if (mark.is_null() || mark.line < 0) return {};
    return {mark.line + 1, mark.column + 1};
}

QString qText(const std::string& s) {
    return QString::fromStdString(s);
}

QString joinedWords(std::span<const char* const> words) {
    QStringList list;
    for (const char* w : words) list << QLatin1String(w);
    return list.join(QLatin1String(", "));
}

// What a node is, for the messages about a value of the wrong kind.
QString nodeKindText(const YAML::Node& node) {
    // A key with nothing after it, as in 'wait:', holds a null node and ends here; the tests below
    // are for nodes that do hold something.
    if (!node.IsDefined() || node.IsNull()) return QStringLiteral("nothing");
    if (node.IsSequence()) return QStringLiteral("a list");
    if (node.IsMap()) return QStringLiteral("keys");
    return QStringLiteral("'%1'").arg(qText(node.Scalar()));
}

// One key of a mapping with its value. The nodes are handles into the loaded tree, not copies of
// it.
struct Entry {
    YAML::Node key;
    YAML::Node value;
    Where at; // of the key: a value that is missing has no place of its own
};
using Entries = std::map<std::string, Entry, std::less<>>;

using KeyList = std::span<const char* const>;

// The first line of the text that is not UTF-8, from 1; 0 when all of it is.
int firstLineNotUtf8(std::string_view text) {
    // The text is decoded line by line so that a fault has a line number. Cutting at line ends is
    // harmless, because the byte 0x0A does not occur inside a longer UTF-8 sequence.
    int line = 1;
    std::size_t start = 0;
    // With no line end left, end becomes the size and start the size plus one, which ends the
    // loop: for "ab" end is 2 and start 3. An empty last line is still decoded, without error.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Stateless makes a sequence cut off at the end of the line an error at once, instead of
        // bytes kept for a next call that does not come.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder decodes when its answer becomes a string.
        const QString decoded = decoder(QByteArrayView(text.data() + start, qsizetype(end - start)));
        if (decoder.hasError()) return line;
        start = end + 1;
        ++line;
    }
    return 0;
}

// The line (from 1) of the last character before `pos` that is neither blank nor part of a
// line that holds only a comment.
int lineBefore(std::string_view text, std::size_t pos) {
    // The clamp keeps an offset beyond the text from reading past its end. Each round then strips
    // blanks and line ends backwards and steps over one comment line. For "- wait:", "# note", "-
    // read: 20" on three lines and pos at the last dash, the first round lands on the comment, the
    // second on "- wait:", and the answer is 1.
    std::size_t p = std::min(pos, text.size());
    for (;;) {
        while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t' || text[p - 1] == '\n' ||
                         text[p - 1] == '\r'))
            --p;
        // Nothing but blanks and comments stood before pos.
        if (p == 0) return 1;
        const std::size_t lineEnd = text.rfind('\n', p - 1);
        const std::size_t lineStart = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
        const std::size_t first = text.find_first_not_of(" \t", lineStart);
        // Only a line that starts with # is passed over. In 'read: # later' the first character is
        // r, so that line is the answer.
        if (first < p && text[first] == '#') {
            p = lineStart;
            continue;
        }
        // Counting the line ends before lineStart gives the line from 0; the 1 makes it count from
        // 1.
        return 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(lineStart), '\n'));
    }
}

// Lines that hold text: a line end at the very end starts none.
int lineCount(std::string_view text) {
    int lines = 0;
    // "a", line end, "b", line end: start goes 0, 2, 4, and 4 is the size, so the answer is 2.
    // Parser::run uses this to pull a mark behind the text back to the last line.
    for (std::size_t start = 0; start < text.size(); ++lines) {
        const std::size_t end = text.find('\n', start);
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

// The first line, from 1, whose indentation holds a tab; 0 when none does.
int firstTabIndented(std::string_view text) {
    int line = 1;
    bool indent = true;
    for (char c : text) {
        if (c == '\n') {
            ++line;
            indent = true;
        } else if (indent && c == '\t') {
            return line;
        } else if (c != ' ') {
            // Past the first character that is no blank, a tab is part of the content and no
            // longer counts until the next line.
            indent = false;
        }
    }
    return 0;
}

// Declared ahead because KindRule holds pointers to the methods of Parser, which is defined
// further down.
class Parser;
// `keys` are the value's keys when it is keys, each one the kind takes.
using StepParse = bool (Parser::*)(const YAML::Node& value, const Entries& keys, Where at,
                                   CheckStep& step);

// The step kinds: the word, whether the step chooses rows of a map (so that `map:` applies),
// the keys its value may have, and whether the step may be written as its word alone.
struct KindRule {
    StepKind kind;
    const char* word;
    // Also decides the grid: step() sets a kind without rows back to Main, whatever the file's own
    // map says.
    bool rows;
    // Empty when the kind takes no keys; step() then does not call entries, and the kind's method
    // judges the value by itself.
    KeyList keys;
    bool bare;
    // Called on the running Parser with the value after the kind's word; it fills the step's name
    // and action.
    StepParse parse;
};

constexpr std::array<const char*, 5> kTopKeys = {"name", "map", "virtual-unit", "stop-on-failure",
                                                 "steps"};
// The KeyList spans in kKindRules point into these arrays, which live as long as the program does;
// a span over a local array would dangle.
constexpr std::array<const char*, 2> kWriteKeys = {"row", "value"};
constexpr std::array<const char*, 5> kExpectKeys = {"row", "equals", "range", "matches", "changed"};
// A subset of kExpectKeys. entries admits a key by the longer list and expectStep finds the test
// by this one, so a new test belongs in both, and in the chain of expectStep, whose last branch
// takes what is left as changed.
constexpr std::array<const char*, 4> kExpectTests = {"equals", "range", "matches", "changed"};
constexpr std::array<const char*, 3> kConsoleKeys = {"send", "expect", "wait"};
constexpr std::array<const char*, 7> kRemoteKeys = {"command", "type",  "serial", "broadcast",
                                                    "byte",    "word", "expect"};
constexpr std::array<const char*, 3> kCompareKeys = {"file", "rows", "tolerance"};
constexpr std::array<const char*, 1> kFileKeys = {"file"};
// Allowed beside the kind's own key in a step of any kind, though step() still refuses map where
// no rows are chosen.
constexpr std::array<const char*, 2> kCommonStepKeys = {"name", "map"};

// How long the console may stay quiet before its reply is taken as whole (the command line's
// default too).
constexpr uint32_t kConsoleQuietMs = 1500;

// Serves one run: text_ and fault_ belong to the text being parsed. The methods share one
// contract: true with the out parameter filled, or false after fail has noted why. The maps, the
// place and the text are only referred to, so they must outlive the Parser.
class Parser {
public:
    Parser(const StationMap& data1, const StationMap& virtualMap, const CheckPlace& place)
        : data1_(data1), virtual_(virtualMap), place_(place) {}

    CheckParse run(std::string_view text);

    // The step methods are public because kKindRules, outside the class, takes their addresses.
    // All share one signature for that reason, even those that need no keys.
    bool readStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);
    bool writeStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);
    bool waitStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);
    bool expectStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);
    bool consoleStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);
    bool remoteStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);
    bool compareStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);
    bool downloadStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);
    bool setTimeStep(const YAML::Node& value, const Entries& keys, Where at, CheckStep& step);

private:
    // Returns false so that a caller can write return fail(...). The first fault is kept: a later
    // one on the way out would only blur the place where things went wrong.
    bool fail(Where at, const QString& text) {
        if (!fault_) fault_ = Fault{at, text};
        return false;
    }
    // The fallback is mostly the place of the key, used when the node itself has no mark.
    Where placeOf(const YAML::Node& node, Where fallback) const {
        const YAML::Mark mark = node.Mark();
        if (node.IsDefined() && !node.IsNull()) {
            const Where w = whereOf(mark);
            return w.line > 0 ? w : fallback;
        }
        // A value left out carries the mark of the token after it, which may be lines further
        // on: it is said of the line where what came before it ends.
        if (mark.is_null() || mark.pos < 0) return fallback;
        // Only the line is worked out, so the column stays 0.
        return {lineBefore(text_, std::size_t(mark.pos)), 0};
    }
    const StationMap& map(GroupKind grid) const {
        return grid == GroupKind::Main ? data1_ : virtual_;
    }

    bool checkFile(const YAML::Node& root, CheckFile& check);
    bool step(const YAML::Node& node, CheckStep& step);
    bool entries(const YAML::Node& node, Where at, const QString& what, KeyList allowed,
                 Entries& out);
    bool text(const Entry& entry, const QString& what, QString& out);
    bool word(const Entry& entry, std::string& out);
    bool boolean(const Entry& entry, bool& out);
    bool integer(const Entry& entry, long long low, long long high, long long& out);
    bool number(const YAML::Node& node, Where at, const QString& what, double& out);
    bool pattern(const Entry& entry, const QString& what, QString& out);
    bool rows(const YAML::Node& node, Where at, const QString& what, GroupKind grid,
              QStringList& words, RowList& out);
    bool tolerances(const YAML::Node& node, Where at, GroupKind grid,
                    std::vector<RowTolerance>& out);
    // With the folder /checks, ref.csv becomes /checks/ref.csv, so a check does not depend on the
    // working directory. An absolute path is kept as it is, and so is any path when no folder was
    // given.
    QString path(const QString& file) const {
        return place_.folder.isEmpty() || QDir::isAbsolutePath(file)
                   ? file
                   : QDir(place_.folder).filePath(file);
    }

    struct Fault {
        Where at;
        QString text;
    };
    const StationMap& data1_;
    const StationMap& virtual_;
    const CheckPlace& place_;
    // A view of the whole text, needed by placeOf to look backwards from a mark.
    std::string_view text_;
    std::optional<Fault> fault_;
};

// The columns are kind, word, whether it chooses rows, its keys, whether the bare word is enough,
// and the method. settime alone may stand bare. It stands after the class because the addresses of
// the methods need the complete type. Lookups compare the word or the kind, not the position.
const std::array<KindRule, 9> kKindRules = {{
    {StepKind::Read, "read", true, {}, false, &Parser::readStep},
    {StepKind::Write, "write", true, kWriteKeys, false, &Parser::writeStep},
    {StepKind::Wait, "wait", false, {}, false, &Parser::waitStep},
    {StepKind::Expect, "expect", true, kExpectKeys, false, &Parser::expectStep},
    {StepKind::Console, "console", false, kConsoleKeys, false, &Parser::consoleStep},
    {StepKind::Remote, "remote", false, kRemoteKeys, false, &Parser::remoteStep},
    {StepKind::Compare, "compare", true, kCompareKeys, false, &Parser::compareStep},
    {StepKind::Download, "download", false, kFileKeys, false, &Parser::downloadStep},
    {StepKind::SetTime, "settime", false, {}, true, &Parser::setTimeStep},
}};

// Null means that the word names no kind. step() relies on this to tell the key that names the
// kind from name and map. The comparison is exact, so 'Read' is not read.
const KindRule* kindRule(std::string_view word) {
    for (const KindRule& rule : kKindRules)
        if (word == rule.word) return &rule;
    return nullptr;
}

QString kindWords() {
    QStringList list;
    for (const KindRule& rule : kKindRules) list << QLatin1String(rule.word);
    return list.join(QLatin1String(", "));
}

bool isKey(KeyList keys, std::string_view key) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

// The result says whether the word was recognized, out which of the two it means. Words are
// compared exactly, so 'TRUE' or 'on' is neither, and out then keeps its value.
bool yesNo(std::string_view word, bool& out) {
    static constexpr std::array<std::string_view, 4> yes = {"true", "yes", "True", "Yes"};
    static constexpr std::array<std::string_view, 4> no = {"false", "no", "False", "No"};
    for (std::string_view y : yes)
        if (word == y) return out = true, true;
    for (std::string_view n : no)
        if (word == n) return out = false, true;
    return false;
}

// Decimal, or hexadecimal after "0x".
bool integerOf(const std::string& word, long long& out) {
    const QString text = qText(word);
    // Stays false for a bare "0x", whose 0 is therefore refused and not taken for a number.
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        out = text.size() > 2 ? text.mid(2).toLongLong(&ok, 16) : 0;
    else
        out = text.toLongLong(&ok, 10);
    // toLongLong would accept a leading plus, so "+5" is refused here. "0x1F" gives 31, and "010"
    // gives 10, because leading zeros do not mean octal.
    return ok && !text.startsWith(QLatin1Char('+')) && !text.startsWith(QLatin1String("0x-"));
}

QString wordsText(const QStringList& words) {
    return words.join(QLatin1String(", "));
}

} // namespace

QString CheckParse::message() const {
    if (line <= 0) return error;
    if (column <= 0) return QStringLiteral("line %1: %2").arg(line).arg(error);
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(error);
}

// Screens the raw text before yaml-cpp sees it, then loads it, then walks the tree. The result
// gets its check only after the whole walk has succeeded, so a refused file yields no half of one.
CheckParse Parser::run(std::string_view text) {
    text_ = text;
    CheckParse result;
    const auto refuse = [&](Where at, const QString& error) {
        result.line = at.line;
        result.column = at.column;
        result.error = error;
        return result;
    };
    // Comes first, so that the scans and the YAML load below work on a bounded text.
    if (qsizetype(text.size()) > kCheckFileMaxBytes)
        return refuse({}, QStringLiteral("the file is larger than %1 KiB: no check file")
                              .arg(kCheckFileMaxBytes / 1024));
    if (const int line = firstLineNotUtf8(text))
        return refuse({line, 0}, QStringLiteral("not UTF-8 text: save the file as UTF-8"));
    // A zero byte is valid UTF-8 and passes the test above, so it needs its own.
    if (text.find('\0') != std::string_view::npos)
        return refuse({}, QStringLiteral("the file holds zero bytes: no text file"));

    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception& e) {
        // What is found only at the end (a bracket or quote not closed) is said of the last
        // line, not of the line after it.
        Where at = whereOf(e.mark);
        if (const int lines = lineCount(text); at.line > lines) at = {lines, 0};
        // YAML's words for a tab where it wants blanks say nothing to most people.
        if (const int tab = firstTabIndented(text); tab > 0 && tab <= at.line)
            return refuse({tab, 0}, QStringLiteral("YAML: a tab in the indentation: indent with "
                                                   "blanks"));
        // Reached when no line up to the fault is indented with a tab. A tab further down cannot
        // have caused the fault, so the parser's own words are used.
        return refuse(at, QStringLiteral("YAML: %1").arg(qText(e.msg)));
    } catch (const std::exception& e) {
        // Other exceptions, such as memory running out, carry no mark, so the message goes without
        // a line.
        return refuse({}, QStringLiteral("YAML: %1").arg(QString::fromLocal8Bit(e.what())));
    }

    CheckFile check;
    bool ok = false;
    try {
        ok = checkFile(root, check);
    } catch (const std::exception& e) {
        // yaml-cpp throws on nodes it cannot give; nothing else here does.
        ok = fail({}, QStringLiteral("YAML: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    if (!ok) {
        // The fault says why the walk stopped; the default text only stands in should none have
        // been noted.
        const Fault f = fault_.value_or(Fault{{}, QStringLiteral("not a check file")});
        return refuse(f.at, f.text);
    }
    result.check = std::move(check);
    return result;
}

// Sets the defaults, lets the top keys replace them and only then reads the steps. That order
// matters: each step starts with the check's grid, so map must be settled before the loop,
// wherever it stands in the file.
bool Parser::checkFile(const YAML::Node& root, CheckFile& check) {
    if (!root.IsDefined() || root.IsNull())
        return fail({}, QStringLiteral("the file holds no check: it needs steps"));
    if (!root.IsMap())
        return fail(placeOf(root, {1, 0}),
                    QStringLiteral("a check file is keys (%1), not %2")
                        .arg(joinedWords(kTopKeys), nodeKindText(root)));
    Entries top;
    if (!entries(root, {1, 0}, QStringLiteral("the check"), kTopKeys, top)) return false;

    check.name = place_.defaultName.isEmpty() ? QStringLiteral("check") : place_.defaultName;
    check.grid = place_.defaultGrid;
    if (const auto it = top.find("name"); it != top.end()) {
        QString given;
        if (!text(it->second, "name", given)) return false;
        // A name of blanks only is treated as none and leaves the default in place.
        if (!given.trimmed().isEmpty()) check.name = given.trimmed();
    }
    if (const auto it = top.find("map"); it != top.end()) {
        std::string w;
        if (!word(it->second, w)) return false;
        if (!gridFromWord(w, check.grid))
            return fail(placeOf(it->second.value, it->second.at),
                        QStringLiteral("map is data1 or virtual, not '%1'").arg(qText(w)));
    }
    if (const auto it = top.find("virtual-unit"); it != top.end()) {
        long long unit = 0;
        // 1 to 247 are the unit addresses of single devices in Modbus; 0 is its broadcast and
        // names no unit to read from.
        if (!integer(it->second, 1, 247, unit)) return false;
        check.virtualUnit = static_cast<int>(unit);
    }
    // boolean runs only when the key is there; without it the run does not stop at a failure.
    if (const auto it = top.find("stop-on-failure"); it != top.end() &&
                                                     !boolean(it->second, check.stopOnFailure))
        return false;

    const auto steps = top.find("steps");
    if (steps == top.end())
        return fail({1, 0}, QStringLiteral("the check has no steps: add a list under steps:"));
    const YAML::Node& list = steps->second.value;
    const Where listAt = steps->second.at;
    // This also catches 'steps:' with nothing after it, which is a null node; the test below is
    // for a list written as [].
    if (!list.IsSequence())
        return fail(placeOf(list, listAt),
                    QStringLiteral("steps is a list of steps (each line '- read: …'), not %1")
                        .arg(nodeKindText(list)));
    if (list.size() == 0) return fail(listAt, QStringLiteral("the list of steps is empty"));
    if (list.size() > kCheckMaxSteps)
        return fail(listAt, QStringLiteral("more than %1 steps").arg(kCheckMaxSteps));
    // Stops at the first faulty step, so a file with several faults reports them one at a time.
    for (const YAML::Node& node : list) {
        CheckStep s;
        s.grid = check.grid;
        if (!step(node, s)) return false;
        check.steps.push_back(std::move(s));
    }
    return true;
}

// Takes the two forms a step may have: a word alone, as in '- settime', or keys of which exactly
// one names the kind. The caller has already put the check's grid into s.
bool Parser::step(const YAML::Node& node, CheckStep& s) {
    const Where at = placeOf(node, {});
    // For a step written as keys this is provisional: the line of the key that names the kind
    // replaces it below.
    s.line = at.line;
    if (node.IsScalar()) {
        const std::string w = node.Scalar();
        const KindRule* rule = kindRule(w);
        if (!rule)
            return fail(at, QStringLiteral("unknown step '%1': a step is one of %2")
                                .arg(qText(w), kindWords()));
        if (!rule->bare)
            return fail(at, QStringLiteral("%1 needs more: write '%1: …'").arg(qText(w)));
        s.name = QLatin1String(rule->word);
        s.grid = GroupKind::Main;
        // There is no value and there are no keys: the empty Node counts as null, which the method
        // of a bare kind has to accept.
        return (this->*rule->parse)(YAML::Node(), {}, at, s);
    }
    if (!node.IsMap())
        return fail(at, QStringLiteral("a step is keys such as 'read: …' or 'expect: …', not %1")
                            .arg(nodeKindText(node)));

    // Which kind: the one key that names one.
    const KindRule* rule = nullptr;
    Entry kindEntry;
    // Collects the keys before the kind's method runs, so that name and map may stand before or
    // after the key that names the kind.
    Entries all;
    for (const auto& item : node) {
        const Where keyAt = placeOf(item.first, at);
        if (!item.first.IsScalar())
            return fail(keyAt, QStringLiteral("a key is a word, not %1").arg(nodeKindText(item.first)));
        const std::string key = item.first.Scalar();
        // A key written twice arrives as two items, and the second would otherwise be dropped by
        // emplace without a word.
        if (all.count(key))
            return fail(keyAt, QStringLiteral("%1 is given twice").arg(qText(key)));
        all.emplace(key, Entry{item.first, item.second, keyAt});
        if (const KindRule* r = kindRule(key)) {
            if (rule)
                return fail(keyAt, QStringLiteral("a step does one thing: %1 and %2 are two steps")
                                       .arg(QLatin1String(rule->word), qText(key)));
            rule = r;
            // Assigned at most once, because a second kind has failed above. That matters, since
            // assigning to a yaml-cpp node already bound to a tree changes the tree instead of
            // only the handle.
            kindEntry = all[key];
        } else if (!isKey(kCommonStepKeys, key)) {
            return fail(keyAt, QStringLiteral("unknown step '%1': a step is one of %2")
                                   .arg(qText(key), kindWords()));
        }
    }
    if (!rule)
        return fail(at, QStringLiteral("the step says not what to do: it needs one of %1")
                            .arg(kindWords()));
    s.line = kindEntry.at.line > 0 ? kindEntry.at.line : at.line;
    // The console, remote commands, the clock and the download talk to the station itself.
    if (!rule->rows) s.grid = GroupKind::Main;

    if (const auto it = all.find("map"); it != all.end()) {
        if (!rule->rows)
            return fail(it->second.at,
                        QStringLiteral("%1 chooses no rows: map does not apply")
                            .arg(QLatin1String(rule->word)));
        std::string w;
        if (!word(it->second, w)) return false;
        if (!gridFromWord(w, s.grid))
            return fail(placeOf(it->second.value, it->second.at),
                        QStringLiteral("map is data1 or virtual, not '%1'").arg(qText(w)));
    }
    // Stays empty for a short form such as 'compare: ref.csv'. The methods therefore look at what
    // the value is before they ask for a key.
    Entries keys;
    if (kindEntry.value.IsMap() && !rule->keys.empty() &&
        !entries(kindEntry.value, kindEntry.at, QLatin1String(rule->word), rule->keys, keys))
        return false;
    // Runs after map, because rows are looked up in the map of s.grid, and before name, because
    // the method sets a name of its own that a given one replaces.
    if (!(this->*rule->parse)(kindEntry.value, keys, kindEntry.at, s)) return false;
    // A name left empty keeps the one made of what the step does.
    if (const auto it = all.find("name"); it != all.end()) {
        QString given;
        if (!text(it->second, "name", given)) return false;
        if (!given.trimmed().isEmpty()) s.name = given.trimmed();
    }
    return true;
}

// Checks a mapping's keys against the allowed list and files them by name. A misspelt key such as
// 'equal' is an error with its place here, not something passed over. The values are left to the
// caller.
bool Parser::entries(const YAML::Node& node, Where at, const QString& what, KeyList allowed,
                     Entries& out) {
    for (const auto& item : node) {
        const Where keyAt = placeOf(item.first, at);
        if (!item.first.IsScalar())
            return fail(keyAt, QStringLiteral("a key is a word, not %1").arg(nodeKindText(item.first)));
        const std::string key = item.first.Scalar();
        if (!isKey(allowed, key))
            return fail(keyAt, QStringLiteral("unknown key '%1' in %2: it takes %3")
                                   .arg(qText(key), what, joinedWords(allowed)));
        if (out.count(key)) return fail(keyAt, QStringLiteral("%1 is given twice").arg(qText(key)));
        out.emplace(key, Entry{item.first, item.second, keyAt});
    }
    return true;
}

// Gives the scalar as written in the file, so 007 or 1.50 keeps its digits. An empty pair of
// quotes is an empty text and passes; a key with nothing after it is null and fails.
bool Parser::text(const Entry& entry, const QString& what, QString& out) {
    if (!entry.value.IsScalar())
        return fail(placeOf(entry.value, entry.at),
                    QStringLiteral("%1 needs a text, not %2").arg(what, nodeKindText(entry.value)));
    out = qText(entry.value.Scalar());
    return true;
}

bool Parser::word(const Entry& entry, std::string& out) {
    if (!entry.value.IsScalar())
        return fail(placeOf(entry.value, entry.at),
                    QStringLiteral("%1 needs a word, not %2")
                        .arg(qText(entry.key.Scalar()), nodeKindText(entry.value)));
    out = entry.value.Scalar();
    return true;
}

bool Parser::boolean(const Entry& entry, bool& out) {
    if (!entry.value.IsScalar() || !yesNo(entry.value.Scalar(), out))
        return fail(placeOf(entry.value, entry.at),
                    QStringLiteral("%1 is true or false, not %2")
                        .arg(qText(entry.key.Scalar()), nodeKindText(entry.value)));
    return true;
}

// Both bounds are included: with 1 to 247, 247 passes and 248 fails. After a failure out may
// already hold the number refused, so callers must not go on with it.
bool Parser::integer(const Entry& entry, long long low, long long high, long long& out) {
    const QString key = qText(entry.key.Scalar());
    if (!entry.value.IsScalar() || !integerOf(entry.value.Scalar(), out) || out < low || out > high)
        return fail(placeOf(entry.value, entry.at),
                    QStringLiteral("%1 needs a whole number from %2 to %3, not %4")
                        .arg(key)
                        .arg(low)
                        .arg(high)
                        .arg(nodeKindText(entry.value)));
    return true;
}

// Takes the node and its place instead of an Entry, because the numbers of a range and of a
// tolerance have no key of their own in the list of allowed ones.
bool Parser::number(const YAML::Node& node, Where at, const QString& what, double& out) {
    const std::optional<double> value =
        node.IsScalar() ? shownNumber(qText(node.Scalar())) : std::nullopt;
    if (!value)
        return fail(placeOf(node, at),
                    QStringLiteral("%1 needs a number such as 12 or 0.5, not %2")
                        .arg(what, nodeKindText(node)));
    out = *value;
    return true;
}

bool Parser::pattern(const Entry& entry, const QString& what, QString& out) {
    if (!text(entry, what, out)) return false;
    // Compiled only to test it; the step keeps the pattern's text.
    const QRegularExpression re(out);
    if (re.isValid()) return true;
    const qsizetype offset = re.patternErrorOffset();
    // The offset counts from 0 and may equal the length: 'a(b' fails at offset 3, behind its last
    // character, and is reported as at its end. Offset 0 is shown as character 1.
    const QString where = offset >= 0 && offset < out.size()
                              ? QStringLiteral("at character %1").arg(offset + 1)
                              : QStringLiteral("at its end");
    return fail(placeOf(entry.value, entry.at),
                QStringLiteral("%1: '%2' is no regular expression: %3 %4")
                    .arg(what, out, re.errorString(), where));
}

// Turns one word or a list of words into row indices of the grid's map. The words are handed back
// too, since the callers build the step's name or a message from them; they are filled in even if
// the choice then fails.
bool Parser::rows(const YAML::Node& node, Where at, const QString& what, GroupKind grid,
                  QStringList& words, RowList& out) {
    const Where nodeAt = placeOf(node, at);
    const QString wrong = QStringLiteral("%1 needs a row or a list of rows (addresses such as 20, "
                                         "ranges such as 20-25, names), not %2")
                              .arg(what, nodeKindText(node));
    if (node.IsScalar()) {
        words << qText(node.Scalar());
    } else if (node.IsSequence() && node.size() > 0) {
        for (const YAML::Node& item : node) {
            if (!item.IsScalar()) return fail(placeOf(item, nodeAt), wrong);
            words << qText(item.Scalar());
        }
    } else {
        return fail(nodeAt, wrong);
    }
    // The whole list is chosen in one call, so out holds one joint selection. Only if that fails
    // are the words tried one by one to find the place.
    const RowSelection selection = selectRows(map(grid), words);
    if (!selection.ok()) {
        // Point at the word of a list that chose nothing, which may be on a line of its own.
        Where wordAt = nodeAt;
        if (node.IsSequence())
            for (const YAML::Node& item : node)
                if (!selectRows(map(grid), {qText(item.Scalar())}).ok()) {
                    wordAt = placeOf(item, nodeAt);
                    break;
                }
        return fail(wordAt, QStringLiteral("%1 in the %2 map").arg(selection.error, gridName(grid)));
    }
    out = selection.rows;
    return true;
}

bool Parser::tolerances(const YAML::Node& node, Where at, GroupKind grid,
                        std::vector<RowTolerance>& out) {
    // Keyed by row index, so the result holds each row once and comes out in map order, whatever
    // the order in the file.
    std::map<std::size_t, double> byRow;
    if (node.IsScalar()) {
        double tolerance = 0;
        if (!number(node, at, QStringLiteral("tolerance"), tolerance)) return false;
        if (tolerance < 0) return fail(placeOf(node, at), QStringLiteral("a tolerance is not below 0"));
        // A single number applies to each row of the grid's map, also when the step compares only
        // some of them.
        for (std::size_t i = 0; i < map(grid).size(); ++i) byRow[i] = tolerance;
    } else if (node.IsMap()) {
        for (const auto& item : node) {
            const Where keyAt = placeOf(item.first, at);
            QStringList words;
            RowList chosen;
            if (!rows(item.first, keyAt, QStringLiteral("a tolerance"), grid, words, chosen))
                return false;
            double tolerance = 0;
            if (!number(item.second, keyAt, QStringLiteral("the tolerance of %1").arg(words.join(", ")),
                        tolerance))
                return false;
            // Has to come before the max below: a row not yet in byRow starts at 0, so -1 would
            // quietly turn into 0. With {"Messwert*": 0.5, 100: 2}, a row 100 whose name matches
            // too ends with 2.
            if (tolerance < 0)
                return fail(placeOf(item.second, keyAt), QStringLiteral("a tolerance is not below 0"));
            // A row named twice keeps the larger one: the more specific word does not win.
            for (std::size_t row : chosen) byRow[row] = std::max(byRow[row], tolerance);
        }
    } else {
        return fail(placeOf(node, at),
                    QStringLiteral("tolerance is a number or rows with numbers "
                                   "({\"Messwert*\": 0.5, 100: 2}), not %1")
                        .arg(nodeKindText(node)));
    }
    for (const auto& [row, tolerance] : byRow) out.push_back({row, tolerance});
    return true;
}

// ---- The steps ------------------------------------------------------------------------------

bool Parser::readStep(const YAML::Node& value, const Entries&, Where at, CheckStep& s) {
    ReadStep step;
    QStringList words;
    if (!rows(value, at, QStringLiteral("read"), s.grid, words, step.rows)) return false;
    s.name = QStringLiteral("read %1").arg(wordsText(words));
    s.action = std::move(step);
    return true;
}

bool Parser::writeStep(const YAML::Node& value, const Entries& e, Where at, CheckStep& s) {
    if (!value.IsMap())
        return fail(placeOf(value, at),
                    QStringLiteral("write needs row and value: write: {row: 84, value: 1}, not %1")
                        .arg(nodeKindText(value)));
    // Tested before the at() calls below, which throw on a key that is not there.
    if (!e.count("row") || !e.count("value"))
        return fail(at, QStringLiteral("write needs row and value"));
    QStringList words;
    RowList chosen;
    const Entry& row = e.at("row");
    if (!rows(row.value, row.at, QStringLiteral("row"), s.grid, words, chosen)) return false;
    const Where rowAt = placeOf(row.value, row.at);
    const StationMap& m = map(s.grid);
    // chosen[0] is used from here on, so the count must be settled first. A range or a name
    // pattern that happens to hit a single row is accepted.
    if (chosen.size() != 1)
        return fail(rowAt, QStringLiteral("write goes to one row; %1 chooses %2")
                               .arg(wordsText(words))
                               .arg(chosen.size()));
    // Refused while the file is read, so a check that writes to a read-only row does not start at
    // all.
    if (!isWritable(m.rows[chosen[0]]))
        return fail(rowAt, QStringLiteral("row %1 %2 is not writable")
                               .arg(m.rows[chosen[0]].address)
                               .arg(m.names[chosen[0]]));
    WriteStep step;
    step.row = chosen[0];
    // Kept as text and as written: 1.50 is not shortened to 1.5 on its way into the step.
    if (!text(e.at("value"), QStringLiteral("value"), step.value)) return false;
    s.name = QStringLiteral("write %1 = %2").arg(wordsText(words), step.value);
    s.action = std::move(step);
    return true;
}

bool Parser::waitStep(const YAML::Node& value, const Entries&, Where at, CheckStep& s) {
    const std::optional<uint32_t> ms =
        value.IsScalar() ? parseDuration(value.Scalar()) : std::nullopt;
    // Covers both a value that is no scalar and a text parseDuration does not take.
    if (!ms)
        return fail(placeOf(value, at),
                    QStringLiteral("wait needs a duration such as 500ms, 2s or 1min (at most a "
                                   "day), not %1")
                        .arg(nodeKindText(value)));
    // Named from the parsed milliseconds, not from the text in the file.
    s.name = QStringLiteral("wait %1").arg(durationText(*ms));
    s.action = WaitStep{*ms};
    return true;
}

bool Parser::expectStep(const YAML::Node& value, const Entries& e, Where at, CheckStep& s) {
    if (!value.IsMap())
        return fail(placeOf(value, at),
                    QStringLiteral("expect needs a row and a test: expect: {row: 20, equals: 5}, "
                                   "not %1")
                        .arg(nodeKindText(value)));
    if (!e.count("row")) return fail(at, QStringLiteral("expect needs a row"));
    const Entry* test = nullptr;
    // Goes through all tests instead of stopping at the first hit, so that a second one in the
    // same step is found and refused.
    for (const char* t : kExpectTests) {
        const auto it = e.find(t);
        if (it == e.end()) continue;
        // The place is that of the test found second in the order of kExpectTests, which need not
        // be the second one in the file.
        if (test)
            return fail(it->second.at, QStringLiteral("expect tests one thing: %1 and %2 are two "
                                                      "steps")
                                           .arg(qText(test->key.Scalar()), QLatin1String(t)));
        test = &it->second;
    }
    if (!test)
        return fail(at, QStringLiteral("expect needs one of %1").arg(joinedWords(kExpectTests)));

    ExpectStep step;
    QStringList words;
    const Entry& row = e.at("row");
    // The rows come before the test's own value, so with both wrong the row is reported.
    if (!rows(row.value, row.at, QStringLiteral("row"), s.grid, words, step.rows)) return false;
    const std::string testWord = test->key.Scalar();
    const Where testAt = placeOf(test->value, test->at);
    QString what;
    if (testWord == "equals") {
        step.test = ExpectTest::Equals;
        if (!text(*test, QStringLiteral("equals"), step.text)) return false;
        what = QStringLiteral("equals %1").arg(step.text);
    } else if (testWord == "range") {
        step.test = ExpectTest::Range;
        // The size test guards the two index accesses below.
        if (!test->value.IsSequence() || test->value.size() != 2)
            return fail(testAt, QStringLiteral("range needs two numbers, [low, high], not %1")
                                    .arg(nodeKindText(test->value)));
        if (!number(test->value[0], testAt, QStringLiteral("range"), step.low) ||
            !number(test->value[1], testAt, QStringLiteral("range"), step.high))
            return false;
        // Equal bounds are allowed: [5, 5] accepts exactly 5, because both ends belong to the
        // range. [10, 2] is refused, as no value could pass it.
        if (step.low > step.high)
            return fail(testAt, QStringLiteral("range goes from the low to the high number: %1 is "
                                               "above %2")
                                    .arg(step.low)
                                    .arg(step.high));
        what = QStringLiteral("in %1 to %2").arg(step.low).arg(step.high);
    } else if (testWord == "matches") {
        step.test = ExpectTest::Matches;
        if (!pattern(*test, QStringLiteral("matches"), step.text)) return false;
        what = QStringLiteral("matches %1").arg(step.text);
    } else {
        // Only changed is left here, since test was found through kExpectTests. 'changed: false'
        // turns the test round: the value must have stayed the same.
        step.test = ExpectTest::Changed;
        if (!boolean(*test, step.changed)) return false;
        what = step.changed ? QStringLiteral("changed") : QStringLiteral("unchanged");
    }
    s.name = QStringLiteral("expect %1 %2").arg(wordsText(words), what);
    s.action = std::move(step);
    return true;
}

bool Parser::consoleStep(const YAML::Node& value, const Entries& e, Where at, CheckStep& s) {
    ConsoleStep step;
    // Set before the keys are read, so that a wait in the file replaces it and the short form
    // 'console: ver' keeps it.
    step.quietMs = kConsoleQuietMs;
    if (value.IsScalar()) {
        step.send = qText(value.Scalar());
    } else if (value.IsMap()) {
        if (!e.count("send")) return fail(at, QStringLiteral("console needs the line to send"));
        if (!text(e.at("send"), QStringLiteral("send"), step.send)) return false;
        // Left out, expect stays empty, which stands for any reply, even none.
        if (e.count("expect") && !pattern(e.at("expect"), QStringLiteral("expect"), step.expect))
            return false;
        if (const auto it = e.find("wait"); it != e.end()) {
            const std::optional<uint32_t> ms = it->second.value.IsScalar()
                                                   ? parseDuration(it->second.value.Scalar())
                                                   : std::nullopt;
            if (!ms)
                return fail(placeOf(it->second.value, it->second.at),
                            QStringLiteral("wait needs a duration such as 500ms or 2s, not %1")
                                .arg(nodeKindText(it->second.value)));
            step.quietMs = *ms;
        }
    } else {
        return fail(placeOf(value, at),
                    QStringLiteral("console needs a line to send: console: {send: ver, expect: "
                                   "\"Firmware\"}, not %1")
                        .arg(nodeKindText(value)));
    }
    // Checked after both forms have come together, so a line of blanks is refused in either.
    if (step.send.trimmed().isEmpty())
        return fail(placeOf(value, at), QStringLiteral("console: the line to send is empty"));
    // Measured on the bytes consolePayload makes of the line, not on its characters, because the
    // record's limit is one of bytes: 244 pass, 245 do not.
    if (consolePayload(step.send).data.size() > kConsoleRecordMaxBytes)
        return fail(placeOf(value, at), QStringLiteral("console: the line is longer than one "
                                                       "record carries"));
    s.name = QStringLiteral("console %1").arg(step.send.trimmed());
    s.action = std::move(step);
    return true;
}

bool Parser::remoteStep(const YAML::Node& value, const Entries& e, Where at, CheckStep& s) {
    if (!value.IsMap())
        return fail(placeOf(value, at),
                    QStringLiteral("remote needs a command and a device: remote: {command: INF, "
                                   "type: 3, serial: 1234}, not %1")
                        .arg(nodeKindText(value)));
    QStringList commands;
    // Filled in the order of kRemoteCommands, so a position in this list is also the index the
    // step stores.
    for (const RemoteCommandItem& item : kRemoteCommands) commands << QLatin1String(item.name);
    if (!e.count("command"))
        return fail(at, QStringLiteral("remote needs a command: one of %1").arg(commands.join(", ")));
    RemoteStep step;
    std::string command;
    if (!word(e.at("command"), command)) return false;
    // The default 0 is a real command, the first one; -1 marks that none has matched yet. Case
    // does not matter: inf finds INF.
    step.commandIndex = -1;
    for (qsizetype i = 0; i < commands.size(); ++i)
        if (commands[i].compare(qText(command), Qt::CaseInsensitive) == 0) step.commandIndex = int(i);
    if (step.commandIndex < 0)
        return fail(placeOf(e.at("command").value, e.at("command").at),
                    QStringLiteral("unknown remote command '%1': one of %2")
                        .arg(qText(command), commands.join(", ")));
    // Read before the two tests below, which depend on it. 'broadcast: false' is the same as
    // leaving it out, so type and serial are then required.
    if (e.count("broadcast") && !boolean(e.at("broadcast"), step.broadcast)) return false;
    if (step.broadcast && (e.count("type") || e.count("serial")))
        return fail(e.at(e.count("type") ? "type" : "serial").at,
                    QStringLiteral("broadcast goes to every device: leave out type and serial"));
    if (!step.broadcast && (!e.count("type") || !e.count("serial")))
        return fail(at, QStringLiteral("remote needs the device's type and serial, or "
                                       "broadcast: true"));
    // Shared by the four numbers below. Each cast narrows without loss because integer has already
    // held the value to a range its field can hold: 15, 0x0FFFFFFF, 255 and 65535 at most.
    long long n = 0;
    if (e.count("type")) {
        if (!integer(e.at("type"), 0, 15, n)) return false;
        step.deviceType = uint8_t(n);
    }
    if (e.count("serial")) {
        if (!integer(e.at("serial"), 0, 0x0FFFFFFF, n)) return false;
        step.serialNumber = uint32_t(n);
    }
    if (e.count("byte")) {
        if (!integer(e.at("byte"), 0, 255, n)) return false;
        step.bytePar = uint8_t(n);
    }
    if (e.count("word")) {
        if (!integer(e.at("word"), 0, 65535, n)) return false;
        step.wordPar = uint16_t(n);
    }
    if (e.count("expect") && !pattern(e.at("expect"), QStringLiteral("expect"), step.expect))
        return false;
    // Type 3 with serial 1234 reads 3.000001234. Nine digits are enough for the largest serial
    // allowed, 268435455.
    const QString device =
        step.broadcast ? QStringLiteral("every device")
                       : QString::asprintf("%u.%09u", unsigned(step.deviceType), step.serialNumber);
    s.name = QStringLiteral("remote %1 %2")
                 .arg(QLatin1String(kRemoteCommands[std::size_t(step.commandIndex)].name), device);
    s.action = std::move(step);
    return true;
}

// Accepts 'compare: ref.csv' for all rows without tolerances, or keys that narrow the rows and
// loosen the comparison. The file is not opened here, so whether it exists does not show at this
// point.
bool Parser::compareStep(const YAML::Node& value, const Entries& e, Where at, CheckStep& s) {
    CompareStep step;
    QString file;
    if (value.IsScalar()) {
        file = qText(value.Scalar());
    } else if (value.IsMap()) {
        if (!e.count("file")) return fail(at, QStringLiteral("compare needs the snapshot file"));
        if (!text(e.at("file"), QStringLiteral("file"), file)) return false;
        if (const auto it = e.find("rows"); it != e.end()) {
            QStringList words;
            if (!rows(it->second.value, it->second.at, QStringLiteral("rows"), s.grid, words,
                      step.rows))
                return false;
            // Must go with a filled step.rows: it turns a row the file has no value for from one
            // passed over into a difference.
            step.allRows = false;
        }
        // The rows of a tolerance are looked up in the same grid as those of the step, and it may
        // be given without rows.
        if (const auto it = e.find("tolerance"); it != e.end() &&
                                                 !tolerances(it->second.value, it->second.at,
                                                             s.grid, step.tolerances))
            return false;
    } else {
        return fail(placeOf(value, at),
                    QStringLiteral("compare needs a snapshot file: compare: {file: "
                                   "reference.csv}, not %1")
                        .arg(nodeKindText(value)));
    }
    if (file.isEmpty()) return fail(placeOf(value, at), QStringLiteral("compare: the file name is empty"));
    // The action gets the path resolved against the check's folder, while the name keeps what the
    // file says and stays short.
    step.file = path(file);
    s.name = QStringLiteral("compare %1").arg(file);
    s.action = std::move(step);
    return true;
}

// Takes the file's name directly or under file; 'download:' with nothing after it is neither and
// is refused.
bool Parser::downloadStep(const YAML::Node& value, const Entries& e, Where at, CheckStep& s) {
    QString file;
    if (value.IsScalar()) {
        file = qText(value.Scalar());
    } else if (value.IsMap()) {
        if (!e.count("file")) return fail(at, QStringLiteral("download needs the file"));
        if (!text(e.at("file"), QStringLiteral("file"), file)) return false;
    } else {
        return fail(placeOf(value, at),
                    QStringLiteral("download needs a file: download: {file: firmware.bin}, not %1")
                        .arg(nodeKindText(value)));
    }
    // Tested before path() joins it to the folder: an empty name would otherwise come out as the
    // folder and look like a path.
    if (file.isEmpty()) return fail(placeOf(value, at), QStringLiteral("download: the file name is empty"));
    s.name = QStringLiteral("download %1").arg(file);
    s.action = DownloadStep{path(file)};
    return true;
}

bool Parser::setTimeStep(const YAML::Node& value, const Entries&, Where at, CheckStep& s) {
    // Three spellings count as empty: the bare word, 'settime:' with nothing after it, and
    // 'settime: {}'. A mapping with keys gets as far as this, because the kind lists none and
    // step() skips entries for it.
    const bool empty = !value.IsDefined() || value.IsNull() || (value.IsMap() && value.size() == 0);
    if (!empty)
        return fail(placeOf(value, at),
                    QStringLiteral("settime takes nothing (settime: {}), not %1")
                        .arg(nodeKindText(value)));
    s.name = QStringLiteral("settime");
    s.action = SetTimeStep{};
    return true;
}

// Nothing derived from std::exception leaves this function; what run does not catch itself becomes
// an error without a line. The text need only stay valid during the call.
CheckParse parseCheck(std::string_view text, const StationMap& data1,
                      const StationMap& virtualMap, const CheckPlace& place) {
    try {
        return Parser(data1, virtualMap, place).run(text);
    } catch (const std::exception& e) {
        CheckParse result;
        result.error = QStringLiteral("cannot read the check: %1").arg(QString::fromLocal8Bit(e.what()));
        return result;
    }
}

CheckParse readCheckFile(const QString& path, const StationMap& data1,
                         const StationMap& virtualMap, GroupKind defaultGrid) {
    CheckParse refused;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refused.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return refused;
    }
    // One byte more than allowed tells a file that is too large without reading all of it.
    const QByteArray bytes = file.read(kCheckFileMaxBytes + 1);
    // Opening can succeed and reading still fail, and a part of the file must not be parsed as if
    // it were the whole.
    if (file.error() != QFileDevice::NoError) {
        refused.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return refused;
    }
    const QFileInfo info(path);
    CheckPlace place;
    // Absolute, so the files a check names are found beside it even when the check was given by a
    // relative path.
    place.folder = info.absolutePath();
    // Only the last ending is cut off: boot.v2.yaml gives boot.v2, the check's name unless the
    // file sets one.
    place.defaultName = info.completeBaseName();
    place.defaultGrid = defaultGrid;
    // A file with the one byte too many is turned away by the size test at the start of run.
    return parseCheck(std::string_view(bytes.constData(), std::size_t(bytes.size())), data1,
                      virtualMap, place);
}

// StepKind follows the order of the alternatives of StepAction.
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(StepKind::Compare), StepAction>,
                             CompareStep>);
// CheckStep::kind() casts the variant's index to StepKind, so both lists must keep the same order.
// SetTime is 8 and has to be the ninth alternative; a kind added to only one of the lists before
// it stops the build here.
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(StepKind::SetTime), StepAction>,
                             SetTimeStep>);

// Used for the file's words and for the reports, so renaming a word in the table changes both. The
// pointer is to a literal and stays valid; a kind the table does not hold gives "?".
const char* stepKindWord(StepKind kind) {
    for (const KindRule& rule : kKindRules)
        if (rule.kind == kind) return rule.word;
    return "?";
}

// Reads the same column that step() uses to allow map, so a report names a map for just those
// kinds that may choose one.
bool choosesRows(StepKind kind) {
    for (const KindRule& rule : kKindRules)
        if (rule.kind == kind) return rule.rows;
    return false;
}

} // namespace tarvolin
