// The Traffic tab's filter, driven through its own controls over a monitor that holds the four
// functions the program sends, from two units, with an answer that failed.
#include "app/pages/traffic_model.h"
#include "app/pages/traffic_page.h"
#include "comm/result_codes.h"
#include "monitor/traffic_log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <vector>

namespace tarvolin {
namespace {

struct Sent {
    uint8_t unit;
    uint8_t function;
    ResultCode result;
};

// One request and its answer for each, as the link reports them.
void record(TrafficLog& log, const std::vector<Sent>& sent) {
    for (const Sent& s : sent) {
        // Unit, function, then enough of a PDU for each function to be described.
        const std::vector<uint8_t> request{s.unit, s.function, 7, 6, 0, 4, 0, 0, 0, 10};
        for (const auto direction : {TrafficEvent::Direction::request,
                                     TrafficEvent::Direction::answer}) {
            TrafficEvent e;
            e.direction = direction;
            e.request = request;
            e.bytes = request;
            e.wallUs = 1;
            e.result = direction == TrafficEvent::Direction::answer ? s.result : rcOk;
            e.lastOfTransaction = direction == TrafficEvent::Direction::answer;
            log.record(e);
        }
    }
}

TEST(TrafficFilter, EachFunctionUnitAndErrorsOnlyKeepTheirFramesOnly) {
    TrafficLog log;
    record(log, {{1, 4, rcOk},
                 {1, 16, rcOk},
                 {1, 20, rcTimeout},
                 {1, 21, rcOk},
                 {2, 4, rcOk},
                 {2, 16, rcException}});
    TrafficPage page(log);
    page.ensureBuilt();
    page.refresh();
    TrafficModel* model = page.model();
    auto* function = page.findChild<QComboBox*>(QStringLiteral("TrafficFunction"));
    auto* unit = page.findChild<QLineEdit*>(QStringLiteral("TrafficUnit"));
    auto* errorsOnly = page.findChild<QCheckBox*>(QStringLiteral("TrafficErrorsOnly"));
    ASSERT_TRUE(function && unit && errorsOnly);
    ASSERT_EQ(model->rowCount(), 12);

    const struct {
        const char* function; // the item's text, "all" for none
        const char* unit;
        bool errorsOnly;
        int rows;
    } cases[] = {
        {"Read Input Registers", "", false, 4},
        {"Write Multiple Registers", "", false, 4},
        {"Read File Record", "", false, 2},
        {"Write File Record", "", false, 2},
        {"Write Multiple Registers", "2", false, 2},
        {"Write Multiple Registers", "2", true, 1},
        {"all", "1", true, 1},
        {"all", "", true, 2},
        {"Read Input Registers", "", true, 0},
        {"all", "", false, 12},
    };
    for (const auto& c : cases) {
        const int item = function->findText(QString::fromLatin1(c.function));
        ASSERT_GE(item, 0) << c.function;
        function->setCurrentIndex(item);
        unit->setText(QString::fromLatin1(c.unit));
        errorsOnly->setChecked(c.errorsOnly);
        EXPECT_EQ(model->rowCount(), c.rows) << c.function << " unit '" << c.unit << "' "
                                             << (c.errorsOnly ? "errors only" : "");
        for (int r = 0; r < model->rowCount() && item > 0; ++r)
            EXPECT_EQ(model->data(model->index(r, TrafficModel::Function)).toString(),
                      QString::fromLatin1(c.function));
    }
}

} // namespace
} // namespace tarvolin
