/*
 * Tests planRequests and minimumRequestCount from two sides. A table of worked cases fixes the
 * exact requests, the place of each row in them and the refused rows, and a test on random rows
 * compares the number of requests with an independent search. Rows are named by their index in the
 * item list throughout, both in a request's places and in the refused list. The search keeps sets
 * of rows as bits of a 32-bit mask and a table entry for each set, so it suits short lists.
 */
#include "workbench/request_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace tarvolin {

// Found by argument-dependent lookup, so beside the type rather than in the file's own namespace.
void PrintTo(const PlannedRequest& r, std::ostream* out) {
    *out << "{" << tableInfo(r.table).name << " " << r.start << "+" << r.count << ":";
    // A place reads as #index@offset: the row at index 1 that begins 5 registers into its request
    // prints as #1@5.
    for (const RowPlace& p : r.rows) *out << " #" << p.item << "@" << p.offset;
    *out << "}";
}

namespace {

constexpr RegisterTable HR = RegisterTable::holdingRegister;
constexpr RegisterTable IR = RegisterTable::inputRegister;
constexpr RegisterTable CO = RegisterTable::coil;
constexpr RegisterTable DI = RegisterTable::discreteInput;

// The expected requests are compared whole and in order, so a case also fixes the order of the
// requests and of the rows inside each one. Refused rows are indexes into items.
struct PlanCase {
    const char* what;
    std::vector<PlanItem> items;
    PlanSettings settings;
    std::vector<PlannedRequest> requests;
    std::vector<std::size_t> refused;
};

// A gap is the number of registers between two rows that no row covers: one-register rows at 0 and
// 5 leave 1 to 4, a gap of 4.
PlanSettings across(int gaps) {
    PlanSettings s;
    s.readAcrossGaps = gaps;
    return s;
}

PlanSettings limits(uint16_t registers, uint16_t bits) {
    PlanSettings s;
    s.maxRegisters = registers;
    s.maxBits = bits;
    return s;
}

// One item for each address, so the row's index and its distance from the start are the same
// number. An address past 65535 would wrap to 0; the callers stay well below.
std::vector<PlanItem> consecutive(RegisterTable table, uint16_t from, int n) {
    std::vector<PlanItem> items;
    for (int i = 0; i < n; ++i) items.push_back({table, uint16_t(from + i), 1});
    return items;
}

// The places expected for rows made by consecutive(): item first + i lies i registers into the
// request, so places(0, 10) is {0, 0} to {9, 9}.
std::vector<RowPlace> places(std::size_t first, int n) {
    std::vector<RowPlace> rows;
    for (int i = 0; i < n; ++i) rows.push_back({first + std::size_t(i), uint16_t(i)});
    return rows;
}

const std::vector<PlanCase>& planCases() {
    // Two cases in numbers. The row at 65534 with 4 registers would end at 65537 and is refused,
    // while the one at 65532 ends exactly at 65535 and stays. In the last case a request from 0
    // reaches register 124 at most: the row at 100 ends at 200 and must wait, the row at 101 ends
    // at 102 and still joins, giving 103 registers.
    static const std::vector<PlanCase> cases = {
        {"nothing", {}, {}, {}, {}},
        {"rows side by side", {{HR, 0, 1}, {HR, 1, 1}, {HR, 2, 2}}, {},
         {{HR, 0, 4, {{0, 0}, {1, 1}, {2, 2}}}}, {}},
        {"a gap is not read by default", {{HR, 0, 1}, {HR, 5, 1}}, {},
         {{HR, 0, 1, {{0, 0}}}, {HR, 5, 1, {{1, 0}}}}, {}},
        {"a gap of 4 read across", {{HR, 0, 1}, {HR, 5, 1}}, across(4),
         {{HR, 0, 6, {{0, 0}, {1, 5}}}}, {}},
        {"a gap of 4 is more than 3", {{HR, 0, 1}, {HR, 5, 1}}, across(3),
         {{HR, 0, 1, {{0, 0}}}, {HR, 5, 1, {{1, 0}}}}, {}},
        {"gaps always read across", {{HR, 0, 1}, {HR, 100, 4}}, across(kReadAcrossAlways),
         {{HR, 0, 104, {{0, 0}, {1, 100}}}}, {}},
        {"overlapping and repeated rows share", {{HR, 10, 2}, {HR, 11, 1}, {HR, 11, 1}, {HR, 10, 4}}, {},
         {{HR, 10, 4, {{0, 0}, {3, 0}, {1, 1}, {2, 1}}}}, {}},
        {"rows given in any order", {{IR, 7, 2}, {IR, 3, 4}, {IR, 9, 1}}, {},
         {{IR, 3, 7, {{1, 0}, {0, 4}, {2, 6}}}}, {}},
        {"one request a table, coils first", {{HR, 0, 1}, {IR, 0, 1}, {DI, 0, 1}, {CO, 0, 1}}, {},
         {{CO, 0, 1, {{3, 0}}}, {DI, 0, 1, {{2, 0}}}, {IR, 0, 1, {{1, 0}}}, {HR, 0, 1, {{0, 0}}}}, {}},
        {"126 registers take two requests", consecutive(HR, 0, 126), {},
         {{HR, 0, 125, places(0, 125)}, {HR, 125, 1, {{125, 0}}}}, {}},
        {"2000 coils in one request, the next in another", {{CO, 0, 2000}, {CO, 2000, 1}}, {},
         {{CO, 0, 2000, {{0, 0}}}, {CO, 2000, 1, {{1, 0}}}}, {}},
        {"the device's own limits", consecutive(HR, 0, 12), limits(10, 2000),
         {{HR, 0, 10, places(0, 10)}, {HR, 10, 2, {{10, 0}, {11, 1}}}}, {}},
        {"a row larger than a request is refused, not split", {{HR, 0, 130}, {HR, 200, 125}, {CO, 0, 2001}}, {},
         {{HR, 200, 125, {{1, 0}}}}, {0, 2}},
        {"a row past register 65535 is refused", {{HR, 65534, 4}, {HR, 65532, 4}}, {},
         {{HR, 65532, 4, {{1, 0}}}}, {0}},
        {"a row of no registers is refused", {{IR, 4, 0}}, {}, {}, {0}},
        // Within the first request's reach the long row does not fit, the short one after it
        // does; the long row starts the next request.
        {"a row that does not fit leaves the ones that do", {{HR, 0, 1}, {HR, 100, 101}, {HR, 101, 2}},
         across(kReadAcrossAlways),
         {{HR, 0, 103, {{0, 0}, {2, 101}}}, {HR, 100, 101, {{1, 0}}}}, {}},
    };
    return cases;
}

TEST(RequestPlan, Table) {
    for (const PlanCase& c : planCases()) {
        const RequestPlan plan = planRequests(c.items, c.settings);
        EXPECT_EQ(plan.requests, c.requests) << c.what;
        EXPECT_EQ(plan.refused, c.refused) << c.what;
    }
}

TEST(RequestPlan, FunctionsOfTheTables) {
    const PlanItem items[] = {{CO, 0, 1}, {DI, 0, 1}, {IR, 0, 1}, {HR, 0, 1}};
    std::vector<int> functions;
    for (const PlannedRequest& r : planRequests(items).requests) functions.push_back(r.function());
    // Modbus reads input registers with function 4 and holding registers with function 3, so the
    // plan's table order puts 4 before 3.
    EXPECT_EQ(functions, (std::vector<int>{1, 2, 4, 3}));
}

// An item's count follows from the row's type: a string of 8 takes 8 registers, a bit one coil, an
// f64 four registers.
TEST(RequestPlan, ItemsOfRows) {
    DeviceRow text;
    text.table = IR;
    text.address = 40;
    text.type = {ValueKind::string, 8};
    DeviceRow coil;
    coil.table = CO;
    coil.address = 3;
    coil.type = {ValueKind::bit};
    DeviceRow power;
    power.address = 7;
    power.type = {ValueKind::f64};
    const DeviceRow rows[] = {text, coil, power};
    const std::vector<PlanItem> items = planItemsOf(rows);
    // Stops the test here on a wrong size, since the lines below index the vector.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].table, IR);
    EXPECT_EQ(items[0].address, 40);
    EXPECT_EQ(items[0].count, 8);
    EXPECT_EQ(items[1].table, CO);
    EXPECT_EQ(items[1].count, 1);
    EXPECT_EQ(items[2].count, 4);
}

// The fewest requests, found the slow way: every request a plan could make (from a row's start
// to a row's end, within the limit, over no gap longer than allowed), and a breadth-first
// search for the fewest that serve every row.
std::size_t fewestBySearch(const std::vector<PlanItem>& items, uint32_t limit, int gaps) {
    // Needs fewer than 32 rows, since each is one bit of a mask, and at least one register in each
    // row, since the last register is worked out as start + count - 1.
    const std::size_t n = items.size();
    std::vector<bool> defined(65536 + 1, false);
    for (const PlanItem& it : items)
        for (uint32_t a = it.address; a < uint32_t{it.address} + it.count; ++a) defined[a] = true;
    // Counts the current run of registers no row covers and starts again at each covered one. With
    // gaps of 3 and rows at 0 and 5, the run reaches 4 at register 4 and the window is dropped.
    // kReadAcrossAlways has to be handled first because it is a marker, not a length to compare
    // with.
    const auto readable = [&](uint32_t from, uint32_t to) {
        if (gaps == kReadAcrossAlways) return true;
        int run = 0;
        for (uint32_t a = from; a <= to; ++a) {
            run = defined[a] ? 0 : run + 1;
            if (run > gaps) return false;
        }
        return true;
    };
    // Windows from a row's start to a row's end are enough: trimming a request to its first and
    // last row loses no row and only makes it shorter.
    std::vector<uint32_t> windows;
    for (const PlanItem& s : items)
        for (const PlanItem& e : items) {
            const uint32_t from = s.address, to = uint32_t{e.address} + e.count - 1;
            // The order matters: to < from goes first because the unsigned difference would wrap.
            if (to < from || to - from + 1 > limit || !readable(from, to)) continue;
            // A row counts as served when it lies wholly inside the window; one cut at either edge
            // does not.
            uint32_t mask = 0;
            for (std::size_t i = 0; i < n; ++i)
                if (items[i].address >= from && uint32_t{items[i].address} + items[i].count - 1 <= to)
                    mask |= 1u << i;
            windows.push_back(mask);
        }
    const uint32_t all = (1u << n) - 1;
    // For each set of served rows, the fewest requests that reach it; -1 marks a set not reached
    // yet.
    std::vector<int> steps(all + 1, -1);
    // Sets leave the queue in order of their request count, so the first time the full set comes
    // out, its count is the smallest. Rows may be served twice on the way, as the masks are joined
    // with OR.
    std::deque<uint32_t> queue{0};
    steps[0] = 0;
    while (!queue.empty()) {
        const uint32_t at = queue.front();
        queue.pop_front();
        if (at == all) return std::size_t(steps[at]);
        for (uint32_t w : windows)
            if (steps[at | w] < 0) {
                steps[at | w] = steps[at] + 1;
                queue.push_back(at | w);
            }
    }
    // Reached when some row fits no window, which happens when it is longer than the limit.
    return SIZE_MAX;
}

// Random rows of one table, small enough to search: the plan is as short as the search finds,
// serves each row exactly once at its place, keeps the limit and reads no longer gap than
// allowed.
TEST(RequestPlan, NoPlanIsShorterAndEveryRowIsInPlace) {
    // The standard fixes this generator's output for a seed, so a failing round comes back on
    // every run.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = 1 + random() % 8;
        const uint16_t limit = uint16_t(4 + random() % 12);
        const int gaps = int(random() % 5) - 1; // kReadAcrossAlways, 0 .. 3
        std::vector<PlanItem> items;
        // Counts stay within the limit, so no row may be refused. Starts below 40 keep the rows
        // close enough to overlap, touch and leave small gaps.
        for (std::size_t i = 0; i < n; ++i)
            items.push_back({HR, uint16_t(random() % 40), uint16_t(1 + random() % limit)});
        PlanSettings settings = limits(limit, 2000);
        settings.readAcrossGaps = gaps;
        const RequestPlan plan = planRequests(items, settings);
        ASSERT_TRUE(plan.refused.empty());
        ASSERT_EQ(plan.requests.size(), fewestBySearch(items, limit, gaps)) << "round " << round;
        std::vector<int> served(n, 0);
        for (const PlannedRequest& r : plan.requests) {
            ASSERT_LE(r.count, limit);
            ASSERT_LE(fewestBySearch({PlanItem{HR, r.start, r.count}}, limit, gaps), 1u);
            for (const RowPlace& p : r.rows) {
                ++served[p.item];
                ASSERT_EQ(r.start + p.offset, items[p.item].address);
                ASSERT_LE(p.offset + items[p.item].count, r.count);
            }
        }
        // Exactly one catches both a row left out and a row placed in two requests.
        ASSERT_TRUE(std::all_of(served.begin(), served.end(), [](int s) { return s == 1; }));
        // minimumRequestCount takes no gap setting, so its match is the search that reads across
        // every gap.
        ASSERT_EQ(minimumRequestCount(items, limit, 2000), fewestBySearch(items, limit, kReadAcrossAlways));
    }
}

TEST(RequestPlan, MinimumCountsWhatTheTablesAllow) {
    // Spread over the holding registers with gaps: read across, 100 registers fit in one
    // request; each table needs its own.
    std::vector<PlanItem> items;
    for (uint16_t a = 0; a < 100; a += 10) items.push_back({HR, a, 2});
    items.push_back({IR, 0, 1});
    // The ten holding rows lie 8 registers apart and each takes its own request by default; the
    // input row makes eleven. Read across, registers 0 to 91 are one request, so the minimum is
    // two.
    EXPECT_EQ(planRequests(items).requests.size(), 11u);
    EXPECT_EQ(minimumRequestCount(items), 2u);
    // 4001 coils are 2000 + 2000 + 1. Registers turn at 125: 250 fill two requests, and one more
    // needs a third.
    EXPECT_EQ(minimumRequestCount(consecutive(CO, 0, 4001)), 3u);
    EXPECT_EQ(minimumRequestCount(consecutive(HR, 0, 250)), 2u);
    EXPECT_EQ(minimumRequestCount(consecutive(HR, 0, 251)), 3u);
}

} // namespace
} // namespace tarvolin
