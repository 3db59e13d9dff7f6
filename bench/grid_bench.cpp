// Prints how long the register grids take to build and how much one poll step costs, for the
// model alone and with a table view showing it (offscreen unless a platform is chosen).
#include "regmap/block_plan.h"
#include "regmap/grid_model.h"
#include "regmap/tables.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tarvolin;

namespace {

struct Figures {
    double median;
    double worst;
};

// Median and worst of `runs` timings in microseconds; `prepare` runs untimed before each.
Figures measure(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> us;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.back()};
}

void print(const char* what, Figures f) {
    std::printf("%-52s median %9.1f us   worst %9.1f us\n", what, f.median, f.worst);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = 50;
    auto nothing = [] {};

    RegisterGridModel model(GroupKind::Main);
    QTableView view;
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(18);
    // Fixed row heights spare the view a size hint per row of a grid of thousands of rows.
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.resize(460, 600);

    for (bool klp4 : {false, true}) {
        const std::vector<GroupDef> groups = mainGroupsFor(klp4);
        char label[96];
        std::snprintf(label, sizeof label, "build Data 1, %s, model only",
                      klp4 ? "4127 rows" : "3127 rows");
        print(label, measure(runs, nothing, [&] { model.rebuild(groups); }));
    }
    RegisterGridModel virtualModel(GroupKind::Virtual);
    print("build Virtual, 39 rows, model only",
          measure(runs, nothing, [&] { virtualModel.rebuild(virtualGroups); }));

    view.setModel(&model);
    view.show();
    QApplication::processEvents();
    for (bool klp4 : {false, true}) {
        // Toggling KLP4 as the window does: rebuild, then let the view lay out and paint.
        const std::vector<GroupDef> groups = mainGroupsFor(klp4);
        char label[96];
        std::snprintf(label, sizeof label, "build Data 1, %s, with view painted",
                      klp4 ? "4127 rows" : "3127 rows");
        print(label, measure(runs, nothing, [&] {
                  model.rebuild(groups);
                  view.repaint();
              }));
    }

    // One poll step of the first block (registers 0-65, 58 rows): every value changes, or none.
    const std::optional<BlockPlan> plan = planData1Poll(model.rows(), 0, 0, 30);
    if (!plan) return 1;
    std::vector<uint8_t> answer(2 * plan->quantity());
    uint8_t fill = 0;
    auto changeAnswer = [&] { std::fill(answer.begin(), answer.end(), ++fill); };

    view.setModel(nullptr);
    print("poll step 0-65, all values change, model only",
          measure(runs * 20, changeAnswer, [&] { model.storeBlock(*plan, answer); }));
    print("poll step 0-65, no value changes, model only",
          measure(runs * 20, nothing, [&] { model.storeBlock(*plan, answer); }));

    view.setModel(&model);
    QApplication::processEvents();
    print("poll step 0-65, all values change, view painted", measure(runs, changeAnswer, [&] {
              model.storeBlock(*plan, answer);
              view.viewport()->repaint();
          }));
    print("poll step 0-65, no value changes, view painted", measure(runs, nothing, [&] {
              model.storeBlock(*plan, answer);
              QApplication::processEvents();
          }));
    return 0;
}
